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
// 14h (serial: 0 init, 1 send, 3 status), 17h (printer: 0 print, 2 status), 1Ah (timer: 0 ticks).
void int86(int number, Regs& regs);

// The video BIOS's own state, for the display and for tests.
struct VideoState {
  int mode = 3;
  int cursor_row = 0, cursor_col = 0;
};
const VideoState& video_state();

// Back ends of INT 14h and INT 17h (one file each).
void bios_serial(Regs& regs);
void bios_printer(Regs& regs);

}  // namespace pc
