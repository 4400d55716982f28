// libFuzzer target: the Epson ESC/P interpreter on arbitrary bytes.
#include <cstdlib>
#include <string>

#include "check_epson.h"
#include "scratch.h"

namespace {
// Set once, before the first input; each check_epson call then gets the same folder.
std::string dir;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = fuzzcheck::scratch_dir("epson");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = fuzzcheck::check_epson(data, size, dir);
  if (!fault.empty()) {
    std::fprintf(stderr, "epson: %s\n", fault.c_str());
    // libFuzzer records an input when the process crashes on it, so a fault has to end in abort.
    std::abort();
  }
  return 0;
}
