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
} piece;

// For another segment than the last run's, or a map changed since.
[[gnu::noinline]] void find_piece(std::uint16_t seg) {
  power_on();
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

// Where a store goes, and its mask.
struct Target {
  std::uint16_t offset;
  std::uint8_t mask;
};
constexpr std::uint8_t bit_mask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// The stores of a run, one after the other: a list of them, or the points of
// a path, each a bit of the page or a pixel of a row.
struct List {
  const Store* run;
  Target next() { return {run->offset, (run++)->mask}; }
};
// Both next points are made at once and the sign picks one: the walk's chain
// is an add and a move a point, not a shift, an and and two adds.
template <class Point>
struct Walk {
  Walk(std::uint64_t at, std::uint64_t step, std::uint64_t turn, Point point)
      : at(at), step(step), both(step + turn), point(point) {}
  std::uint64_t at, step, both;
  Point point;
  Target next() {
    const Target t = point(std::uint32_t(at));
    const std::uint64_t plain = at + step, turned = at + both;
    at = std::int64_t(at) < 0 ? turned : plain;
    return t;
  }
};
struct Bit {
  Target operator()(std::uint32_t b) const { return {std::uint16_t(b >> 3), bit_mask[b & 7]}; }
};
struct RowPixel {
  std::uint16_t base;
  const std::int16_t* rows;
  Target operator()(std::uint32_t p) const {
    const std::uint32_t x = p & 0xFFFF;
    return {std::uint16_t(base + rows[p >> 16] + (x >> 3)), bit_mask[x & 7]};
  }
};

// Stored into video memory (a mark too many costs a look at the page, no more).
inline void mark_stored(std::uint16_t seg) {
  if (seg >= 0x9001) video_dirty = true;
}

// The segment's 64 KB all in the piece: no offset to test.
template <Combine How, class Run>
void combine_in_piece(std::uint8_t* host, Run& run, std::size_t n) {
  for (; n; --n) {
    const Target t = run.next();
    put<How>(host[t.offset], t.mask);
  }
}

// Part of the segment in the piece: each offset tested, one past it through
// the map.
template <Combine How, class Run>
void combine_in_part(std::uint16_t seg, std::uint8_t* host, std::uint32_t length, Run& run,
                     std::size_t n) {
  for (; n; --n) {
    const Target t = run.next();
    if (t.offset < length) [[likely]]
      put<How>(host[t.offset], t.mask);
    else
      put_far<How>(seg, t.offset, t.mask);
  }
}

// The usual run without a further call: the segment the last one's, found
// since the map last changed (so the machine is on), and all of it one piece
// on the cards whose page is one piece of 64 KB.
template <Combine How, class Run>
void combine_as(std::uint16_t seg, Run& run, std::size_t n) {
  if (piece.seg != seg || piece.generation != map_generation) [[unlikely]]
    find_piece(seg);
  if (piece.length == 0x10000)
    combine_in_piece<How>(piece.host, run, n);
  else
    combine_in_part<How>(seg, piece.host, piece.length, run, n);
  mark_stored(seg);
}

template <class Run>
void combine_run(std::uint16_t seg, Combine how, Run&& run, std::size_t n) {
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
  detail::combine_run(seg, how, detail::List{run}, n);
}

void combine_path(std::uint16_t seg, Combine how, std::uint64_t at, std::uint64_t step,
                  std::uint64_t turn, std::size_t n) {
  detail::combine_run(seg, how, detail::Walk<detail::Bit>(at, step, turn, {}), n);
}

void combine_path_rows(std::uint16_t seg, Combine how, std::uint64_t at, std::uint64_t step,
                       std::uint64_t turn, std::uint16_t base, const std::int16_t* rows,
                       std::size_t n) {
  detail::combine_run(seg, how, detail::Walk<detail::RowPixel>(at, step, turn, {base, rows}), n);
}

}  // namespace pc
