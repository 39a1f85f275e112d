// The header strings: five NUL-terminated single-byte strings that open the
// payload section, straight before the archive. The bytes are taken as given
// (no code page conversion); only lengths are checked here.
#pragma once

#include <string>

#include "bytes.hpp"

namespace mksfx {

struct HeaderTexts {
  std::string folder;   // default unzip folder
  std::string message;  // start-up message
  std::string caption;
  std::string info;     // information text
  // The after-unzip command and its parameters. A command replaces the
  // maker text in the second string, which the stub then reads only because
  // SFX_RUN_COMMAND is set with it.
  std::string run_command;
  std::string run_params;
};

// The text the stub steps over, in the second string.
constexpr const char* kMakerText = "Ostrel mksfx";

constexpr std::size_t kMaxFolder = 260;
constexpr std::size_t kMaxMessage = 513;
constexpr std::size_t kMaxCaption = 64;
constexpr std::size_t kMaxInfo = 511;
constexpr std::size_t kMaxRunText = 256;  // the command, and its parameters
// Between the command and its parameters: a byte no path holds.
constexpr char kRunParamsSeparator = '\x1f';
// The stub reads the block into a fixed buffer: the five strings and their
// NULs together. The single limits above add up to more than this.
constexpr std::size_t kMaxHeaderStrings = 1256;

// Refuses, with Error, a string over its limit, one holding a NUL, or a
// block over kMaxHeaderStrings.
Bytes build_header_strings(const HeaderTexts& texts);

}  // namespace mksfx
