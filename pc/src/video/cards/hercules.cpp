// The Hercules Graphics Card: 64 KB in two pages of 32 KB at B0000h and
// B8000h, a 6845 CRTC at 3B4h/3B5h, mode control at 3B8h, the configuration
// switch at 3BFh and the status at 3BAh. What it shows comes from its
// registers alone; the BIOS knows it as a monochrome card in mode 7.
#include "board/bus.h"
#include "pc/memory.h"
#include "video/cards/card.h"

namespace pc::video {

namespace {

class Hercules final : public Card, public bus::Ports {
 public:
  void plug_in() override {
    bus::map_memory(0xB0000, 0xB8000, ram, 0x8000);
    map_second_page();
    bus::claim_ports(0x3B0, 0x3BF, *this);
  }

  void out(std::uint16_t port, std::uint8_t value) override {
    switch (port) {
      case 0x3B4:
        index = value;
        break;
      case 0x3B5:
        if (index < sizeof crtc) write_crtc(index, value);
        break;
      case 0x3B8:
        reprogram([&] { mode = value; });
        break;
      case 0x3BF:
        reprogram([&] {
          config = value;
          map_second_page();
        });
        break;
      default:
        break;
    }
  }

  std::uint8_t in(std::uint16_t port) override {
    switch (port) {
      case 0x3B5:
        return index < sizeof crtc ? crtc[index] : 0xFF;
      case 0x3BA:
        return 0x80;  // status: vertical retrace bit toggles on a real card
      default:
        return 0xFF;
    }
  }

  int boot_mode() const override { return 7; }
  std::uint16_t equipment_bits() const override { return 0x30; }  // 11: 80 x 25 mono
  bool supports(int m) const override { return m == 7; }

  // In graphics the CRTC counts characters of 16 pixels and scan lines per
  // character row; the scan line within the row selects one of four 8 KB banks.
  Layout layout() const override {
    if (!(mode & 0x08)) return {};  // display off
    const bool page1 = (mode & 0x80) && (config & 0x02);
    const std::uint16_t seg = page1 ? 0xB800 : 0xB000;
    if (!((mode & 0x02) && (config & 0x01))) return Layout::text_screen(seg, 80);
    const int banks = crtc[9] + 1;
    const Layout l =
        Layout::graphics_page(seg, crtc[1] * 16, crtc[6] * banks, crtc[1] * 2, banks, 0x2000);
    if (l.width == 0 || l.height == 0) return {};
    return l;
  }

 private:
  // The second page answers only while the configuration switch enables it.
  void map_second_page() {
    if (config & 0x02)
      bus::map_memory(0xB8000, 0xC0000, ram + 0x8000, 0x8000);
    else
      bus::unmap_memory(0xB8000, 0xC0000);
  }

  void power_on() override { fill(ram, 0x1000, 0x20, 0x07); }
  // The BIOS of a monochrome card clears its text screen; the registers stay.
  void program(int) override { fill(ram, 0x1000, 0x20, 0x07); }

  // A CRTC register can give the page shown another shape: the display shows
  // it at once. No page counts as left, so PC_SCREEN is not written.
  void write_crtc(std::uint8_t r, std::uint8_t value) {
    const Layout before = layout();
    crtc[r] = value;
    if (layout() != before) display::changed(layout());
  }

  // As the BIOS leaves the card at boot: 80 x 25 text shown, blinking on.
  std::uint8_t mode = 0x29;  // 3B8h
  std::uint8_t config = 0;   // 3BFh
  std::uint8_t index = 0;    // 3B4h
  std::uint8_t crtc[18] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};
  std::uint8_t ram[0x10000] = {};
};

}  // namespace

Card& hercules_card() {
  static Hercules card;
  return card;
}

}  // namespace pc::video
