// libFuzzer target: plotout's plot-file reader against the record rule.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "check_plotfile.h"
#include "scratch.h"

namespace {
// Both are set once; every input then reuses the one file, which check_plotfile writes anew, reads
// back and removes.
std::string dir, path;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = fuzzcheck::scratch_dir("plot");
  path = dir + "/plot.plt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = fuzzcheck::check_plotfile(data, size, path);
  if (!fault.empty()) {
    std::fprintf(stderr, "plotfile: %s\n", fault.c_str());
    // Returning 0 would count as a pass; the abort makes libFuzzer keep this input.
    std::abort();
  }
  return 0;
}
