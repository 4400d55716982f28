// The EGA with its own BIOS: 64 KB of graphics memory at A0000h (one plane
// modelled, for mode 10h), 32 KB of text memory at B8000h, and the colour
// card's modes besides. No registers of its own are modelled: the BIOS mode
// says what it shows.
#include <cstring>

#include "board/bus.h"
#include "pc/memory.h"
#include "video/cards/card.h"

namespace pc::video {

namespace {

class Ega final : public Card {
 public:
  void plug_in() override {
    bus::map_memory(0xA0000, 0xB0000, planes, sizeof planes);
    bus::map_memory(0xB8000, 0xC0000, text, sizeof text);
  }
  int boot_mode() const override { return 3; }
  std::uint16_t equipment_bits() const override { return 0x00; }  // 00: a card with its own BIOS
  bool supports(int m) const override { return m <= 3 || m == 6 || m == 0x10; }

  Layout layout() const override {
    if (mode != 0x10) return cga_mode_layout(mode);
    return Layout::graphics_page(0xA000, 640, 350, 80);  // one plane
  }

 private:
  void power_on() override {
    fill(text, sizeof text, 0x20, 0x07);
    // The EGA BIOS's information byte: 256 KB on the card, the card active.
    poke(0x0040, 0x0087, 0x60);
  }

  void program(int m) override {
    mode = m;
    if (m == 0x10)
      std::memset(planes, 0, sizeof planes);
    else if (m == 6)
      std::memset(text, 0, 0x4000);
    else
      fill(text, sizeof text, 0x20, 0x07);
  }

  int mode = 3;
  std::uint8_t planes[0x10000] = {};  // A0000h-AFFFFh
  std::uint8_t text[0x8000] = {};     // B8000h-BFFFFh
};

}  // namespace

Card& ega_card() {
  static Ega card;
  return card;
}

}  // namespace pc::video
