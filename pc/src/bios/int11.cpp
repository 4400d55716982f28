// INT 11h: the equipment word.
#include "bios/services.h"
#include "video/cards/card.h"

namespace pc {

std::uint16_t equipment_word() {
  // One diskette drive, two serial ports, one printer; bits 4-5 the card's initial video mode.
  return std::uint16_t(0x0001 | (2 << 9) | (1 << 14) | video::card().equipment_bits());
}

void bios_equipment(Regs& r) { r.x.ax = equipment_word(); }

}  // namespace pc
