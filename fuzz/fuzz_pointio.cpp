// libFuzzer target: the text-file scanner and rotate3d's point-file records against glibc.
#include <cstdio>
#include <cstdlib>

#include "check_pointio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = fuzzcheck::check_pointio(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "pointio: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
