// BIOS services called with one register record, as with int86() on DOS.
#pragma once
#include <cstdint>

namespace pc {

struct WordRegs {
  std::uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct ByteRegs {
  std::uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union Regs {
  WordRegs x;
  ByteRegs h;
};

// INT 10h (video: 00h set mode, 0Fh get mode, 02h set cursor), 11h (equipment),
// 14h (serial: 0 init, 1 send, 2 receive, 3 status), 17h (printer: 0 print,
// 2 status), 1Ah (timer: 0 ticks).
void int86(int number, Regs& regs);

// INT 14h function 00h: the baud rates the initialisation byte (AL) sets,
// by their code in its bits 7-5.
inline constexpr int serial_baud_rates[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
// The code of a baud rate in that table; -1 for a rate the BIOS cannot set.
constexpr int serial_baud_code(int baud) {
  for (int code = 0; code < 8; ++code)
    if (serial_baud_rates[code] == baud) return code;
  return -1;
}

}  // namespace pc
