#include "dos/ctrl_break.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "board/power.h"
#include "host/signals.h"
#include "pc/console.h"

namespace pc::dos {

namespace {

volatile sig_atomic_t break_pending = 0;
// A Ctrl-C also lands in the keyboard buffer as key 03h, so a key read that
// starts after it returns that key instead of waiting.
volatile sig_atomic_t ctrl_c_key = 0;
std::atomic<BreakHandler> break_handler{nullptr};
int wake_pipe[2] = {-1, -1};

// In the SIGINT handler: without a handler Ctrl-C ends the program.
bool on_ctrl_c() {
  if (break_handler.load() == nullptr) return false;
  break_pending = 1;
  ctrl_c_key = 1;
  if (wake_pipe[1] >= 0) {
    [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], "!", 1);
  }
  return true;
}

}  // namespace

namespace ctrl_break {

void power_on() {
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    wake_pipe[0] = wake_pipe[1] = -1;
  host::on_ctrl_c(on_ctrl_c);
}

void drain() {
  char bytes[64];
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

void check() {
  if (!break_pending) return;
  drain();
  break_pending = 0;
  ctrl_c_key = 0;  // DOS takes the key out of the buffer as it acts on it
  BreakHandler h = break_handler.load();
  if (h && h() == 0) dos::exit_now(0);
}

bool pending() { return break_pending; }
bool key_waiting() { return ctrl_c_key; }
void take_key() { ctrl_c_key = 0; }
int wake_fd() { return wake_pipe[0]; }

}  // namespace ctrl_break

BreakHandler get_break_handler() {
  power_on();
  return break_handler.load();
}

void set_break_handler(BreakHandler handler) {
  power_on();
  break_handler.store(handler);
}

}  // namespace pc::dos
