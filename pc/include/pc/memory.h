// The real-mode memory map: BIOS data area and the video segments.
// Only the parts the fitted adapter has answer; other reads give FFh and
// writes are lost, as on an empty bus.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

struct FarPtr {
  std::uint16_t seg = 0;
  std::uint16_t off = 0;
  bool null() const { return seg == 0 && off == 0; }
  friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

std::uint8_t peek(std::uint16_t seg, std::uint16_t off);
void poke(std::uint16_t seg, std::uint16_t off, std::uint8_t v);

inline std::uint8_t peek(FarPtr p, std::uint16_t add = 0) {
  return peek(p.seg, std::uint16_t(p.off + add));
}
inline void poke(FarPtr p, std::uint16_t add, std::uint8_t v) {
  poke(p.seg, std::uint16_t(p.off + add), v);
}

// Copies n bytes from the program's data to seg:off (the offset wraps in the segment).
void block_copy(std::uint16_t seg, std::uint16_t off, const void* src, std::size_t n);

// How a run of stores puts its mask into each byte: OR, AND NOT, XOR.
enum class Combine : std::uint8_t { set, clear, invert };

// One store of a run: the byte at an offset in the segment, and its mask.
struct Store {
  std::uint16_t offset;
  std::uint8_t mask;
};

// For each i < n, in order, the byte at seg:run[i].offset combined with
// run[i].mask: a loop of many stores (the rows of a line) in one call. What
// answers at an offset is as for peek and poke.
void combine(std::uint16_t seg, Combine how, const Store* run, std::size_t n);

// A run of single bits along a path of two steps, the points of a line as its
// stepping makes them, in one call: the first point is the low 32 bits of
// `at`; after each point `at` grows by `step`, and by `turn` as well where it
// is below zero (a running sum kept in its upper half decides). A point is a
// pixel of a page of one bit a pixel: bit b is 80h >> (b % 8) of the byte at
// seg:(b / 8), the offset wrapping at 64 KB. (The path's numbers are plain
// arguments: they stay in registers.)
void combine_path(std::uint16_t seg, Combine how, std::uint64_t at, std::uint64_t step,
                  std::uint64_t turn, std::size_t n);

// The same where a point is Y * 65536 + X: pixel X of the row whose first
// byte is at seg:(base + rows[Y]), as on a page whose rows are interleaved.
void combine_path_rows(std::uint16_t seg, Combine how, std::uint64_t at, std::uint64_t step,
                       std::uint64_t turn, std::uint16_t base, const std::int16_t* rows,
                       std::size_t n);

}  // namespace pc
