// INT 10h, video: 00h set mode, 02h set cursor, 0Fh get mode. The BIOS keeps
// its state in the BIOS data area, as on the PC, and asks the card the rest.
#include "bios/services.h"
#include "board/machine_internal.h"
#include "pc/memory.h"
#include "video/cards/card.h"

namespace pc {

namespace {

// Offsets in the BIOS data area at 0040h.
constexpr std::uint16_t equipment_at = 0x10, mode_at = 0x49, columns_at = 0x4A;
constexpr std::uint16_t cursor_col_at = 0x50, cursor_row_at = 0x51;  // page 0

bool video_ready = false;

void set_mode(int mode) {
  video::Card& card = video::card();
  if (!card.supports(mode)) return;
  card.set_mode(mode);
  poke(0x0040, mode_at, std::uint8_t(mode));
  poke(0x0040, cursor_col_at, 0);
  poke(0x0040, cursor_row_at, 0);
}

}  // namespace

void video_power_on() {
  if (video_ready) return;
  video_ready = true;
  video::Card& card = video::card();
  const std::uint16_t eq = equipment_word();
  poke(0x0040, equipment_at, std::uint8_t(eq));
  poke(0x0040, equipment_at + 1, std::uint8_t(eq >> 8));
  poke(0x0040, mode_at, std::uint8_t(card.boot_mode()));
  poke(0x0040, columns_at, 80);
  card.boot();  // the text screen the machine booted into: blank cells
}

void bios_video(Regs& r) {
  switch (r.h.ah) {
    case 0x00:
      set_mode(r.h.al & 0x7F);
      break;
    case 0x02:
      poke(0x0040, cursor_col_at, r.h.dl);
      poke(0x0040, cursor_row_at, r.h.dh);
      video::card().set_cursor(r.h.dh, r.h.dl);
      break;
    case 0x0F:
      r.h.al = peek(0x0040, mode_at);
      r.h.ah = 80;
      r.h.bh = 0;
      break;
    default:
      break;
  }
}

}  // namespace pc
