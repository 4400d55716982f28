// libFuzzer target: plotout's plot-file reader against the record rule.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "check_plotfile.h"

namespace {
std::string dir, path;
void remove_dir() { rmdir(dir.c_str()); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/fuzz-plot-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  dir = pattern;
  path = dir + "/plot.plt";
  std::atexit(remove_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = fuzzcheck::check_plotfile(data, size, path);
  if (!fault.empty()) {
    std::fprintf(stderr, "plotfile: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
