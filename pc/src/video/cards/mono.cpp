// The monochrome display card: 4 KB of text memory at B0000h, seen eight
// times up to B8000h, always showing its 80 x 25 text screen; no graphics.
#include "board/bus.h"
#include "video/cards/card.h"

namespace pc::video {

namespace {

class Mono final : public Card {
 public:
  void plug_in() override { bus::map_memory(0xB0000, 0xB8000, ram, sizeof ram); }
  int boot_mode() const override { return 7; }
  std::uint16_t equipment_bits() const override { return 0x30; }  // 11: 80 x 25 mono
  bool supports(int m) const override { return m == 7; }
  Layout layout() const override { return Layout::text_screen(0xB000, 80); }

 private:
  void power_on() override { fill(ram, sizeof ram, 0x20, 0x07); }
  void program(int) override { fill(ram, sizeof ram, 0x20, 0x07); }

  std::uint8_t ram[0x1000] = {};
};

}  // namespace

Card& mono_card() {
  static Mono card;
  return card;
}

}  // namespace pc::video
