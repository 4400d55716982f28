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

// The segment whose memory a run of stores last went to: how many of its bytes
// from offset 0 are one piece of host memory, and where. Made again when the
// segment or the map changes.
struct Piece {
  std::uint16_t seg = 0;
  std::uint32_t generation = ~0u;
  std::uint8_t* host = nullptr;
  std::uint32_t length = 0;
  // The generation again where all 64 KB are the piece, so that the usual
  // run asks two questions: the same segment, and this.
  std::uint32_t whole_generation = ~0u;
} piece;

[[gnu::noinline]] void find_piece(std::uint16_t seg) {
  piece.seg = seg;
  piece.generation = map_generation;
  piece.host = nullptr;
  piece.length = 0;
  piece.whole_generation = ~0u;
  const std::uint32_t base = std::uint32_t(seg) << 4;
  if (base % 0x1000 != 0 || !page_map[base >> 12]) return;
  std::uint8_t* first = page_map[base >> 12];
  unsigned pages = 1;
  while (pages < 16 && (base >> 12) + pages < 256 &&
         page_map[(base >> 12) + pages] == first + pages * 0x1000)
    ++pages;
  piece.host = first;
  piece.length = pages * 0x1000;
  if (pages == 16) piece.whole_generation = map_generation;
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

// An offset past the piece: through the map, as poke.
template <Combine How>
[[gnu::noinline, gnu::cold]] void put_far(std::uint16_t seg, std::uint16_t off, std::uint8_t mask) {
  const std::uint32_t a = linear(seg, off);
  if (std::uint8_t* p = page_map[a >> 12]) put<How>(p[a & 0xFFF], mask);
}

// A store of a run in either form: its offset and its mask.
constexpr std::uint8_t bit_mask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
inline std::uint16_t offset_of(const Store& s) { return s.offset; }
inline std::uint8_t mask_of(const Store& s) { return s.mask; }
inline std::uint16_t offset_of(std::uint32_t bit) { return std::uint16_t(bit >> 3); }
inline std::uint8_t mask_of(std::uint32_t bit) { return bit_mask[bit & 7]; }

// Stored into video memory (a mark too many costs a look at the page, no more).
inline void mark_stored(std::uint16_t seg) {
  if (seg >= 0x9001) video_dirty = true;
}

// The segment's 64 KB all in the piece: no offset to test.
template <Combine How, class Item>
void combine_in_piece(std::uint8_t* host, const Item* run, std::size_t n) {
#pragma GCC unroll 4
  for (std::size_t i = 0; i < n; ++i) put<How>(host[offset_of(run[i])], mask_of(run[i]));
}

template <Combine How, class Item>
[[gnu::noinline]] void combine_anywhere(std::uint16_t seg, const Item* run, std::size_t n) {
  power_on();
  if (piece.seg != seg || piece.generation != map_generation) find_piece(seg);
  std::uint8_t* const host = piece.host;
  const std::uint32_t length = piece.length;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t off = offset_of(run[i]);
    if (off < length) [[likely]]
      put<How>(host[off], mask_of(run[i]));
    else
      put_far<How>(seg, off, mask_of(run[i]));
  }
  mark_stored(seg);
}

// The usual run first, without a call: the segment the last one, all of it
// one piece (found since the map last changed, so the machine is on).
template <Combine How, class Item>
void combine_as(std::uint16_t seg, const Item* run, std::size_t n) {
  if (piece.seg == seg && piece.whole_generation == map_generation) [[likely]] {
    combine_in_piece<How>(piece.host, run, n);
    mark_stored(seg);
    return;
  }
  combine_anywhere<How>(seg, run, n);
}

template <class Item>
void combine_run(std::uint16_t seg, Combine how, const Item* run, std::size_t n) {
  switch (how) {
    [[likely]] case Combine::set : return combine_as<Combine::set>(seg, run, n);
    case Combine::clear:
      return combine_as<Combine::clear>(seg, run, n);
    case Combine::invert:
      return combine_as<Combine::invert>(seg, run, n);
  }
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

void combine(std::uint16_t seg, Combine how, const Store* run, std::size_t n) {
  detail::combine_run(seg, how, run, n);
}

void combine_bits(std::uint16_t seg, Combine how, const std::uint32_t* bits, std::size_t n) {
  detail::combine_run(seg, how, bits, n);
}

}  // namespace pc
