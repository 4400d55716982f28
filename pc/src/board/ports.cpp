// I/O ports: the only registers on the bus are the video card's.
#include "pc/ports.h"

#include "board/power.h"
#include "video/cards/card.h"

namespace pc {

void outb(std::uint16_t port, std::uint8_t value) {
  power_on();
  video::card().out(port, value);
}

std::uint8_t inb(std::uint16_t port) {
  power_on();
  return video::card().in(port);
}

}  // namespace pc
