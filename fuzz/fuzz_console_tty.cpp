// libFuzzer target: line input and key reads of the DOS console on a terminal
// (a new pseudo-terminal for each input) against glibc's scanf on the lines
// as the keys edit them. The console's input state is made fresh, and the
// terminal set up anew, for each input.
#include "board/machine_internal.h"
#include "board/power.h"
#include "check_console.h"
#include "dos/console_state.h"
#include "terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = fuzzcheck::console_terminal_fault(
      data, size, [](const std::string& keys, bool usual, auto body) {
        return fuzzcheck::on_terminal(
            keys, usual,
            [] {
              pc::power_on();  // once: the machine (first on this terminal)
              pc::detail::fresh_console_input();
              pc::console_power_on();  // this terminal in the console's mode
            },
            [&] {
              body();
              pc::console_power_off();
              pc::detail::forget_terminal();  // the terminal is gone; leave the fuzzer's own alone
            });
      });
  if (!fault.empty()) {
    std::fprintf(stderr, "console on a terminal: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
