// libFuzzer target: the DOS text-file layer against a plain reference.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "check_textfile.h"

namespace {
std::string dir, path;
void remove_dir() { rmdir(dir.c_str()); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/fuzz-text-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  dir = pattern;
  path = dir + "/file.txt";
  std::atexit(remove_dir);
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
