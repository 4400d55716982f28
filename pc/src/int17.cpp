// INT 17h: the printer on LPT1.
#include "machine_internal.h"
#include "pc/bios.h"

namespace pc {

void bios_printer(Regs& regs) { regs.h.ah = 0x08; }  // no printer: I/O error
void printer_power_off() {}

}  // namespace pc
