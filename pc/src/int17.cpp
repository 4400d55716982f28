// INT 17h: the printer on LPT1.
#include "pc/bios.h"

namespace pc {

void bios_printer(Regs& regs) { regs.h.ah = 0x08; }  // no printer: I/O error

}  // namespace pc
