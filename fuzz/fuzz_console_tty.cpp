// libFuzzer target: line input and key reads of the DOS console on a terminal
// (a new pseudo-terminal for each input) against glibc's scanf on the lines
// as the keys edit them. console.cpp is compiled into this file so that its
// input state can be made fresh, and the terminal set up anew, for each input.
#include "../pc/src/console.cpp"
#include "check_console.h"
#include "console_seam.h"
#include "terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = fuzzcheck::console_terminal_fault(
      data, size, [](const std::string& keys, bool usual, auto body) {
        return fuzzcheck::on_terminal(
            keys, usual,
            [] {
              pc::power_on();  // once: the machine (first on this terminal)
              pc::fresh_console_input();
              pc::console_power_on();  // this terminal in the console's mode
            },
            [&] {
              body();
              pc::console_power_off();
              pc::tio_saved = 0;  // the terminal is gone; leave the fuzzer's own alone
            });
      });
  if (!fault.empty()) {
    std::fprintf(stderr, "console on a terminal: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
