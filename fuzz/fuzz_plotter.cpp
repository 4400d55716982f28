// libFuzzer target: the HP-GL plotter interpreter and its SVG on arbitrary bytes.
#include <cstdio>
#include <cstdlib>

#include "check_plotter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = fuzzcheck::check_plotter(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "plotter: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
