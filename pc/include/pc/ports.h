// I/O ports. The Hercules card answers at 3B4h, 3B5h, 3B8h, 3BAh and 3BFh; a
// port no card answers at reads FFh and ignores writes, as on an empty bus.
#pragma once
#include <cstdint>

namespace pc {

void outb(std::uint16_t port, std::uint8_t value);
std::uint8_t inb(std::uint16_t port);

}  // namespace pc
