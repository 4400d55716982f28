// int86: the BIOS interrupts, each served in its own file.
#include "bios/services.h"
#include "board/machine_internal.h"
#include "board/power.h"

namespace pc {

namespace {

// The first call brings the machine up (the BIOS data area is set up with
// it), out of the way of the calls that follow: a sender makes two a byte.
[[gnu::cold, gnu::noinline]] void first_int86(int number, Regs& r) {
  detail::start_machine();
  int86(number, r);
}

}  // namespace

void int86(int number, Regs& r) {
  if (!detail::powered) [[unlikely]]
    return first_int86(number, r);
  r.x.cflag = 0;
  // The serial port's first: a sender calls it twice for every byte.
  if (number == 0x14) [[likely]]
    return bios_serial_fast(r);
  switch (number) {
    case 0x10:
      return bios_video(r);
    case 0x11:
      return bios_equipment(r);
    case 0x17:
      return bios_printer(r);
    case 0x1A:
      return bios_timer(r);
    default:
      return;
  }
}

}  // namespace pc
