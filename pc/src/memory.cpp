// The first megabyte: low RAM with the BIOS data area, and the video memory
// of the fitted card, which maps its own pages.
#include "pc/memory.h"

#include "machine_internal.h"
#include "video/card.h"

namespace pc {
namespace detail {

std::uint8_t* page_map[256];

namespace {
std::uint8_t low_ram[0x1000];  // 00000h-00FFFh: vectors and BIOS data area

// Programs may store into memory before their first call into the machine:
// the map and the boot screen are ready before main.
struct Init {
  Init() {
    page_map[0] = low_ram;
    video::card().map(page_map);
    video_power_on();
  }
} init;
}  // namespace

}  // namespace detail

void block_copy(std::uint16_t seg, std::uint16_t off, const void* src, std::size_t n) {
  auto* s = static_cast<const std::uint8_t*>(src);
  for (std::size_t i = 0; i < n; ++i) poke(seg, std::uint16_t(off + i), s[i]);
}

}  // namespace pc
