// The mksfx command: option parsing, reading the inputs, writing the output
// file. main.cpp only calls run(); tests drive run() and parse_options()
// directly.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "codepage.hpp"
#include "image.hpp"
#include "resources.hpp"
#include "span.hpp"
#include "zipin.hpp"

namespace mksfx {

// From the build: the version, and the folder of the installed stubs
// relative to the folder the installed mksfx is in.
constexpr const char* kVersion = OSTREL_VERSION;
constexpr const char* kInstalledStubFolder = OSTREL_STUB_FOLDER;
constexpr int kMaxThreads = 256;

struct Options {
  std::string output;
  std::string stub;  // empty: the stub beside the mksfx executable
  std::string zip;   // --zip ARCHIVE, instead of inputs
  std::vector<std::string> inputs;
  int level = 6;
  int threads = 0;  // 0: one per core
  // Of the header texts and the password, and, with --codepage, of the
  // entry names, which are otherwise written in UTF-8.
  int code_page = kDefaultCodePage;
  bool utf8_names = true;
  // --password or --password-file: encrypt every file. In the code page's
  // bytes once the options are parsed.
  std::string password;
  std::string password_file;
  ImageSettings settings;
  SpanOptions span;  // --span SIZE, --span-exe
  ResourceChanges resources;  // --icon, --version-info, --admin
  ZipNames zip_names = ZipNames::kGuessUtf8;
  bool quiet = false;  // no summary
  bool no_follow = false;  // --no-follow: links inside input folders are left out
  bool help = false;
  bool version = false;
};

// Throws Error for anything that cannot make a self-extractor.
Options parse_options(const std::vector<std::string>& args);

void print_usage(std::ostream& out);

// The i686 stub that goes with the running executable: in the build trees,
// ../win32/sfxstub.exe from its folder; installed, the stub in the data
// folder (kInstalledStubFolder from its folder).
std::string default_stub_path();

// Runs the whole command; returns the exit status. Errors and warnings go to
// `err` as one line each starting with "mksfx: ", and so do notes and,
// unless --quiet, the summary; progress is shown there for large inputs when
// `err` is a terminal. Without arguments the usage goes there, and the
// status is 1.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool err_is_terminal = false);

}  // namespace mksfx
