// Feeds files to a fuzz target without libFuzzer, so that the normal build
// and test run replay the committed inputs:
//   NAME_regress PATH...    every file of each folder (names starting with
//                           "." are skipped), or the file itself
// A failing input stops the program the way it would stop the fuzzer (an
// abort, a fault or a sanitizer report), and its name is printed then.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Present only in sanitized builds.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

char Current[4096];

void SayWhich() {
  const char head[] = "failing input: ";
  if (write(2, head, sizeof head - 1) < 0 || write(2, Current, strlen(Current)) < 0 ||
      write(2, "\n", 1) < 0)
    return;
}

void OnSignal(int sig) {
  SayWhich();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; i++) {
    std::error_code error;
    if (fs::is_directory(argv[i], error)) {
      for (const fs::directory_entry &e : fs::directory_iterator(argv[i]))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') inputs.push_back(e.path());
    } else if (fs::is_regular_file(argv[i], error)) {
      inputs.push_back(argv[i]);
    } else {
      fprintf(stderr, "%s: no such file or folder\n", argv[i]);
      return 2;
    }
  }
  std::sort(inputs.begin(), inputs.end());
  signal(SIGABRT, OnSignal);
  // A sanitizer reports faults itself, and then says which input it was.
  if (__sanitizer_set_death_callback)
    __sanitizer_set_death_callback(SayWhich);
  else
    signal(SIGSEGV, OnSignal);
  for (const fs::path &p : inputs) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    snprintf(Current, sizeof Current, "%s", p.string().c_str());
    LLVMFuzzerTestOneInput((const uint8_t *)bytes.data(), bytes.size());
  }
  printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
