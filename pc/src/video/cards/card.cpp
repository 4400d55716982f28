// What every card does alike.
#include "video/cards/card.h"

#include "board/machine_internal.h"

namespace pc::video {

void Card::boot() {
  power_on();
  display::booted(layout());
}

void Card::set_mode(int mode) {
  reprogram([&] { program(mode); });
}

void Card::set_cursor(int row, int col) { display::cursor_moved(row, col); }

Layout cga_mode_layout(int mode) {
  switch (mode) {
    case 0x00:
    case 0x01:
      return Layout::text_screen(0xB800, 40);
    case 0x02:
    case 0x03:
      return Layout::text_screen(0xB800, 80);
    case 0x06:  // 640 x 200, even rows in the first 8 KB bank, odd rows in the second
      return Layout::graphics_page(0xB800, 640, 200, 80, 2, 0x2000);
    default:
      return {};
  }
}

}  // namespace pc::video

namespace pc {
void card_power_on() { video::card().plug_in(); }
}  // namespace pc
