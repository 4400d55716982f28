// The one place that picks the card, and what every card does alike.
#include "video/cards/card.h"

#include "board/power.h"
#include "board/settings.h"

namespace pc::video {

namespace {
Card& chosen() {
  switch (settings().adapter) {
    case Adapter::ega:
      return ega_card();
    case Adapter::cga:
      return cga_card();
    case Adapter::hercules:
      return hercules_card();
    case Adapter::mono:
      return mono_card();
  }
  return mono_card();
}
}  // namespace

Card& card() {
  static Card& fitted = chosen();
  return fitted;
}

void Card::out(std::uint16_t, std::uint8_t) {}

std::uint8_t Card::in(std::uint16_t) { return 0xFF; }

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
