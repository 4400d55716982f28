// libFuzzer target: the DOS text-file layer against a plain reference.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "check_textfile.h"
#include "scratch.h"

namespace {
// Runs check_textfile on each fuzzer input, reusing one scratch file path for the whole process. A
// non-empty result describes the fault; it is printed, and abort makes libFuzzer report a crash.
std::string dir, path;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = fuzzcheck::scratch_dir("text");
  path = dir + "/file.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = fuzzcheck::check_textfile(data, size, path);
  if (!fault.empty()) {
    std::fprintf(stderr, "textfile: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
