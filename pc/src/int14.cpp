// INT 14h: the serial ports.
#include "pc/bios.h"

namespace pc {

void bios_serial(Regs& regs) { regs.x.ax = 0x8000; }  // no port: time-out

}  // namespace pc
