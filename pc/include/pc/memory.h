// The real-mode memory map: BIOS data area and the video segments.
// Only the parts the fitted adapter has answer; other reads give FFh and
// writes are lost, as on an empty bus.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// The host memory that answers from seg:0 on, as one piece: a loop of many
// stores (the points of a line) stores through it directly, as a DOS program
// does through a far pointer, and takes peek and poke for an offset at or past
// `length`. Taking it marks the video memory stored into. Valid until the
// program next calls into the machine for anything else.
struct Direct {
  std::uint8_t* host = nullptr;
  std::uint32_t length = 0;  // 0: seg:0 is not the start of such a piece
};
Direct direct(std::uint16_t seg);

// The program has drawn these characters (code page 866) into the graphics
// page with a font of its own, the first one's top left at pixel x, y. A view
// whose picture cannot carry letters (braille dots) shows them as text, in the
// screen's row and column where they stand.
void drawn_text(int x, int y, std::string_view text);

}  // namespace pc
