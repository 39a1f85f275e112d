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
};

// The text the stub steps over, in the second string.
constexpr const char* kMakerText = "Ostrel mksfx";

constexpr std::size_t kMaxFolder = 260;
constexpr std::size_t kMaxMessage = 513;
constexpr std::size_t kMaxCaption = 64;
constexpr std::size_t kMaxInfo = 511;
// The stub reads the block into a fixed buffer: the five strings and their
// NULs together. The single limits above add up to more than this.
constexpr std::size_t kMaxHeaderStrings = 1256;

// Refuses, with Error, a string over its limit, one holding a NUL, or a
// block over kMaxHeaderStrings.
Bytes build_header_strings(const HeaderTexts& texts);

}  // namespace mksfx
