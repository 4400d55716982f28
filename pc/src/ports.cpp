// I/O ports and the Hercules Graphics Card's registers.
#include "pc/ports.h"

#include "pc/display.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace pc {

namespace {
HerculesState herc;
}

const HerculesState& hercules() { return herc; }

void outb(std::uint16_t port, std::uint8_t value) {
  power_on();
  if (settings().adapter != Adapter::hercules) return;
  switch (port) {
    case 0x3B4:
      herc.index = value;
      break;
    case 0x3B5:
      if (herc.index < sizeof herc.crtc) herc.crtc[herc.index] = value;
      break;
    case 0x3B8:
    case 0x3BF:
      display::before_mode_change();
      (port == 0x3B8 ? herc.mode : herc.config) = value;
      if (port == 0x3BF) detail::map_pages();
      display::after_mode_change();
      break;
    default:
      break;
  }
}

std::uint8_t inb(std::uint16_t port) {
  power_on();
  if (settings().adapter == Adapter::hercules) {
    switch (port) {
      case 0x3B5:
        return herc.index < sizeof herc.crtc ? herc.crtc[herc.index] : 0xFF;
      case 0x3BA:
        return 0x80;  // status: vertical retrace bit toggles on a real card
      default:
        break;
    }
  }
  return 0xFF;
}

}  // namespace pc
