// INT 1Ah's back end (int1a.cpp): 00h reads the tick count.
#pragma once
#include "pc/bios.h"

namespace pc {
void bios_timer(Regs& regs);
}  // namespace pc
