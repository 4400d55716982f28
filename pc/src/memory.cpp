// The first megabyte: low RAM with the BIOS data area, and the video memory
// of the fitted card, which maps its own pages.
#include "pc/memory.h"

#include <cstring>

#include "machine.h"
#include "memory_map.h"
#include "video/card.h"

namespace pc {
namespace detail {

std::uint8_t* page_map[256];

namespace {
std::uint8_t low_ram[0x1000];  // 00000h-00FFFh: vectors and BIOS data area

// The host memory behind the first `pages` pages from linear address base when
// they are one piece of it, null otherwise.
std::uint8_t* one_piece(std::uint32_t base, unsigned pages) {
  if (base % 0x1000 != 0 || (base >> 12) + pages > 256) return nullptr;
  std::uint8_t* const* map = page_map + (base >> 12);
  std::uint8_t* first = map[0];
  if (!first) return nullptr;
  for (unsigned i = 1; i < pages; ++i)
    if (map[i] != first + i * 0x1000) return nullptr;
  return first;
}

template <Combine How>
inline void put(std::uint8_t& b, std::uint8_t mask) {
  if constexpr (How == Combine::set)
    b |= mask;
  else if constexpr (How == Combine::clear)
    b &= std::uint8_t(~mask);
  else
    b ^= mask;
}

template <Combine How>
void combine_all(std::uint32_t base, const std::uint16_t* offsets, const std::uint8_t* masks,
                 std::size_t n) {
  std::uint16_t last = 0;
  for (std::size_t i = 0; i < n; ++i) last = offsets[i] > last ? offsets[i] : last;
  if (std::uint8_t* flat = one_piece(base, (last >> 12) + 1u)) {
    for (std::size_t i = 0; i < n; ++i) put<How>(flat[offsets[i]], masks[i]);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t a = (base + offsets[i]) & 0xFFFFF;
    if (std::uint8_t* p = page_map[a >> 12]) put<How>(p[a & 0xFFF], masks[i]);
  }
}

}  // namespace

void memory_power_on() {
  page_map[0] = low_ram;
  video::card().map(page_map);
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

void combine(std::uint16_t seg, Combine how, const std::uint16_t* offsets,
             const std::uint8_t* masks, std::size_t n) {
  power_on();
  if (n == 0) return;
  const std::uint32_t base = std::uint32_t(seg) << 4;
  switch (how) {
    case Combine::set:
      detail::combine_all<Combine::set>(base, offsets, masks, n);
      break;
    case Combine::clear:
      detail::combine_all<Combine::clear>(base, offsets, masks, n);
      break;
    case Combine::invert:
      detail::combine_all<Combine::invert>(base, offsets, masks, n);
      break;
  }
  // Stored into video memory (a mark too many costs a look at the page, no more).
  if (base + 0xFFFF >= 0xA0000) detail::video_dirty = true;
}

}  // namespace pc
