// The BIOS's own services, each in its file; int86 (bios.cpp) dispatches to them.
#pragma once
#include <cstdint>

#include "pc/bios.h"

namespace pc {
void bios_video(Regs& regs);      // INT 10h (int10.cpp)
void bios_equipment(Regs& regs);  // INT 11h (int11.cpp)
std::uint16_t equipment_word();   // as INT 11h returns it, and as the BIOS data area holds it
void bios_serial(Regs& regs);     // INT 14h (int14.cpp)
void bios_printer(Regs& regs);    // INT 17h (int17.cpp)
void bios_timer(Regs& regs);      // INT 1Ah (int1a.cpp)
}  // namespace pc
