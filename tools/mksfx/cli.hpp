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

namespace mksfx {

struct Options {
  std::string output;
  std::string stub;  // empty: the stub beside the mksfx executable
  std::string zip;   // --zip ARCHIVE, instead of inputs
  std::vector<std::string> inputs;
  int level = 6;
  int code_page = kDefaultCodePage;  // of the entry names, as the stub reads them
  // --password or --password-file: encrypt every file. In the code page's
  // bytes once the options are parsed.
  std::string password;
  std::string password_file;
  ImageSettings settings;
  SpanOptions span;  // --span SIZE, --span-exe
  ResourceChanges resources;  // --icon, --version-info, --admin
  bool help = false;
};

// Throws Error for anything that cannot make a self-extractor.
Options parse_options(const std::vector<std::string>& args);

void print_usage(std::ostream& out);

// The i686 stub of the same build: ../win32/sfxstub.exe from the folder the
// running executable is in.
std::string default_stub_path();

// Throws Error when `path` is there and is not a regular file: a rename
// would replace a folder, a device or a FIFO.
void check_replaceable(const std::string& path);

// Writes to a temporary file beside `path` and renames it into place, so
// that `path` is either the complete image or left alone.
void write_output(const std::string& path, const Bytes& data);

// Runs the whole command; returns the exit status. Errors and warnings go to
// `err` as one line each starting with "mksfx: "; without arguments the
// usage goes there, and the status is 1.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace mksfx
