// Ctrl-C that comes before a key read (INT 21h 07h): the read returns the
// Ctrl-C key 03h at once instead of waiting, and the read after it takes the
// next key typed. Prints the two keys in hex.
#include <signal.h>

#include <cstdio>

#include "pc/console.h"

namespace {
int keep_running() { return 1; }
}  // namespace

int main() {
  pc::dos::set_break_handler(keep_running);
  raise(SIGINT);
  int first = pc::dos::read_key();
  int second = pc::dos::read_key();
  std::printf("%02X %02X\n", first, second);
  return 0;
}
