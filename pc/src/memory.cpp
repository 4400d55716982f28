// The first megabyte: low RAM with the BIOS data area, and the video memory
// of the fitted card.
#include "pc/memory.h"

#include <cstring>

#include "machine_internal.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace pc {
namespace detail {

std::uint8_t* page_map[256];

namespace {
std::uint8_t low_ram[0x1000];      // 00000h-00FFFh: vectors and BIOS data area
std::uint8_t ega_planes[0x10000];  // A0000h-AFFFFh (one plane modelled)
std::uint8_t card_ram[0x10000];    // B0000h-BFFFFh as the card decodes it

void map(std::uint32_t from, std::uint32_t to, std::uint8_t* base, std::uint32_t size) {
  for (std::uint32_t a = from; a < to; a += 0x1000) page_map[a >> 12] = base + ((a - from) % size);
}

struct Init {
  Init() {
    map_pages();
    video_power_on();
  }
} init;
}  // namespace

void map_pages() {
  for (auto& p : page_map) p = nullptr;
  map(0x00000, 0x01000, low_ram, sizeof low_ram);
  switch (settings().adapter) {
    case Adapter::ega:
      map(0xA0000, 0xB0000, ega_planes, 0x10000);
      map(0xB8000, 0xC0000, card_ram, 0x8000);
      break;
    case Adapter::cga:
      map(0xB8000, 0xC0000, card_ram, 0x4000);  // 16 KB, seen twice
      break;
    case Adapter::hercules:
      map(0xB0000, 0xB8000, card_ram, 0x8000);
      // The second 32 KB answer only while the configuration switch enables page 1.
      if (hercules().config & 0x02) map(0xB8000, 0xC0000, card_ram + 0x8000, 0x8000);
      break;
    case Adapter::mono:
      map(0xB0000, 0xB8000, card_ram, 0x1000);  // 4 KB, seen eight times
      break;
  }
}

}  // namespace detail

void block_copy(std::uint16_t seg, std::uint16_t off, const void* src, std::size_t n) {
  auto* s = static_cast<const std::uint8_t*>(src);
  for (std::size_t i = 0; i < n; ++i) poke(seg, std::uint16_t(off + i), s[i]);
}

}  // namespace pc
