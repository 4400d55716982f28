// int86: the BIOS interrupts, each served in its own file.
#include "bios/services.h"
#include "machine.h"
#include "machine_internal.h"

namespace pc {

void int86(int number, Regs& r) {
  power_on();  // the BIOS data area is set up with the machine
  r.x.cflag = 0;
  switch (number) {
    case 0x10:
      bios_video(r);
      break;
    case 0x11:
      bios_equipment(r);
      break;
    case 0x14:
      bios_serial(r);
      break;
    case 0x17:
      bios_printer(r);
      break;
    case 0x1A:
      bios_timer(r);
      break;
    default:
      break;
  }
}

}  // namespace pc
