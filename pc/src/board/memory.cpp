// The first megabyte: low RAM with the BIOS data area, and whatever memory the
// cards map on the bus.
#include "pc/memory.h"

#include <cstring>

#include "board/bus.h"
#include "board/memory_map.h"
#include "board/power.h"

namespace pc {
namespace detail {

std::uint8_t* page_map[256];

namespace {
std::uint8_t low_ram[0x1000];  // 00000h-00FFFh: vectors and BIOS data area

// The segment whose memory a loop of stores last went to: how many of its bytes
// from offset 0 are one piece of host memory, and where. Made again when the
// segment or the map changes.
struct Piece {
  std::uint16_t seg = 0;
  std::uint32_t generation = ~0u;
  std::uint8_t* host = nullptr;
  std::uint32_t length = 0;
} piece;

void find_piece(std::uint16_t seg) {
  piece.seg = seg;
  piece.generation = map_generation;
  piece.host = nullptr;
  piece.length = 0;
  const std::uint32_t base = std::uint32_t(seg) << 4;
  if (base % 0x1000 != 0 || !page_map[base >> 12]) return;
  std::uint8_t* first = page_map[base >> 12];
  unsigned pages = 1;
  while (pages < 16 && (base >> 12) + pages < 256 &&
         page_map[(base >> 12) + pages] == first + pages * 0x1000)
    ++pages;
  piece.host = first;
  piece.length = pages * 0x1000;
}

}  // namespace

void memory_power_on() {
  page_map[0] = low_ram;
  ++map_generation;
}

void copy_segment(std::uint16_t seg, std::uint8_t* out) {
  const std::uint32_t base = std::uint32_t(seg) << 4;
  if (base % 0x1000 != 0) {
    for (std::size_t i = 0; i < 0x10000; ++i) out[i] = peek_now(seg, std::uint16_t(i));
    return;
  }
  for (std::uint32_t page = 0; page < 16; ++page) {
    const std::uint8_t* p = page_map[((base + page * 0x1000) & 0xFFFFF) >> 12];
    std::uint8_t* to = out + page * 0x1000;
    if (p)
      std::memcpy(to, p, 0x1000);
    else
      std::memset(to, 0xFF, 0x1000);
  }
}

}  // namespace detail

namespace bus {

void map_memory(std::uint32_t from, std::uint32_t to, std::uint8_t* base, std::uint32_t size) {
  for (std::uint32_t a = from; a < to; a += 0x1000)
    detail::page_map[a >> 12] = base + (a - from) % size;
  ++detail::map_generation;
}

void unmap_memory(std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t a = from; a < to; a += 0x1000) detail::page_map[a >> 12] = nullptr;
  ++detail::map_generation;
}

}  // namespace bus

std::uint8_t peek(std::uint16_t seg, std::uint16_t off) {
  power_on();
  return detail::peek_now(seg, off);
}

void poke(std::uint16_t seg, std::uint16_t off, std::uint8_t v) {
  power_on();
  std::uint32_t a = detail::linear(seg, off);
  std::uint8_t* p = detail::page_map[a >> 12];
  if (p) {
    p[a & 0xFFF] = v;
    if (a >= 0xA0000) detail::video_dirty = true;
  }
}

void block_copy(std::uint16_t seg, std::uint16_t off, const void* src, std::size_t n) {
  auto* s = static_cast<const std::uint8_t*>(src);
  for (std::size_t i = 0; i < n; ++i) poke(seg, std::uint16_t(off + i), s[i]);
}

Direct direct(std::uint16_t seg) {
  power_on();
  using detail::piece;
  if (piece.seg != seg || piece.generation != detail::map_generation) detail::find_piece(seg);
  // Stored into video memory (a mark too many costs a look at the page, no more).
  if (seg >= 0x9001) detail::video_dirty = true;
  return {piece.host, piece.length};
}

}  // namespace pc
