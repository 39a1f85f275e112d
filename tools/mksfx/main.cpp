// mksfx: builds a self-extracting archive from the stub and files, folders
// or an existing ZIP archive. All the work is in the mksfx library.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return mksfx::run(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
