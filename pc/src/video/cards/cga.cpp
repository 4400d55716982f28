// The colour graphics card: 16 KB at B8000h, seen twice up to C0000h. No
// registers of its own are modelled: the BIOS mode says what it shows.
#include <cstring>

#include "board/bus.h"
#include "video/cards/card.h"

namespace pc::video {

namespace {

class Cga final : public Card {
 public:
  void plug_in() override { bus::map_memory(0xB8000, 0xC0000, ram, sizeof ram); }
  int boot_mode() const override { return 3; }
  std::uint16_t equipment_bits() const override { return 0x20; }  // 10: 80 x 25 colour
  bool supports(int m) const override { return m <= 3 || m == 6; }
  Layout layout() const override { return cga_mode_layout(mode); }

 private:
  void power_on() override { fill(ram, sizeof ram, 0x20, 0x07); }

  void program(int m) override {
    mode = m;
    if (m == 6)
      std::memset(ram, 0, sizeof ram);
    else
      fill(ram, sizeof ram, 0x20, 0x07);
  }

  int mode = 3;
  std::uint8_t ram[0x4000] = {};
};

}  // namespace

Card& cga_card() {
  static Cga card;
  return card;
}

}  // namespace pc::video
