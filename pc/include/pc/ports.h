// I/O ports. The Hercules card answers at 3B4h, 3B5h, 3B8h and 3BFh.
#pragma once
#include <cstdint>

namespace pc {

void outb(std::uint16_t port, std::uint8_t value);
std::uint8_t inb(std::uint16_t port);

// What the Hercules card holds in its registers.
struct HerculesState {
  // As the BIOS leaves the card at boot: 80 x 25 text shown, blinking on.
  std::uint8_t mode = 0x29;  // 3B8h
  std::uint8_t config = 0;   // 3BFh
  std::uint8_t index = 0;    // 3B4h
  std::uint8_t crtc[18] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};
  bool graphics() const { return (mode & 0x02) && (config & 0x01); }
  int page() const { return (mode & 0x80) && (config & 0x02) ? 1 : 0; }
  bool display_on() const { return mode & 0x08; }
};
const HerculesState& hercules();

}  // namespace pc
