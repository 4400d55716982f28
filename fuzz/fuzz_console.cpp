// libFuzzer target: line input and key reads of the DOS console against
// glibc's scanf and the keyboard's rules. The console's input state (bytes
// read ahead, the line buffer and its stream, the end flag) is made fresh for
// every input; standard input and standard output are memory files, rewritten
// and read each time.
#include "board/machine_internal.h"
#include "board/power.h"
#include "check_console.h"
#include "dos/console_state.h"
#include "scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzcheck::memory_stdio();
  pc::power_on();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzcheck::fill_fd(0, fuzzcheck::console_input(data, size));
  fuzzcheck::fill_fd(1, "");
  pc::detail::fresh_console_input();
  std::string fault = fuzzcheck::console_fault(data, size, [] { return fuzzcheck::read_fd(1); });
  if (!fault.empty()) {
    std::fprintf(stderr, "console: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
