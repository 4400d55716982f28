// The BIOS's own services, each in its file; int86 (bios.cpp) dispatches to them.
#pragma once
#include <cstdint>

#include "com/serial_port.h"
#include "pc/bios.h"

namespace pc {
void bios_video(Regs& regs);      // INT 10h (int10.cpp)
void bios_equipment(Regs& regs);  // INT 11h (int11.cpp)
std::uint16_t equipment_word();   // as INT 11h returns it, and as the BIOS data area holds it
void bios_serial(Regs& regs);     // INT 14h (int14.cpp)
void bios_printer(Regs& regs);    // INT 17h (int17.cpp)
void bios_timer(Regs& regs);      // INT 1Ah (int1a.cpp)

namespace detail {
// Each port's far end once its first call has opened it, else null (int14.cpp).
extern SerialPort* serial_ports[2];
}  // namespace detail
// INT 14h's status and send on a port already open, in line in int86: a
// sender makes both for every byte. Everything else goes to bios_serial.
inline void bios_serial_fast(Regs& regs) {
  const unsigned index = regs.x.dx;
  SerialPort* p = index <= 1 ? detail::serial_ports[index] : nullptr;
  if (p) [[likely]] {
    if (regs.h.ah == 0x03) {
      regs.x.ax = p->status();
      return;
    }
    if (regs.h.ah == 0x01) {
      regs.x.ax = p->send(regs.h.al);
      return;
    }
  }
  bios_serial(regs);
}
}  // namespace pc
