// libFuzzer target: the Epson ESC/P interpreter on arbitrary bytes.
#include <cstdlib>
#include <string>

#include "check_epson.h"

namespace {
std::string dir;
void remove_dir() { rmdir(dir.c_str()); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/fuzz-epson-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  dir = pattern;
  std::atexit(remove_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = fuzzcheck::check_epson(data, size, dir);
  if (!fault.empty()) {
    std::fprintf(stderr, "epson: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
