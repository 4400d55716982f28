// The machine's side of the memory map: which host memory answers at each
// 4 KB of the first megabyte, and the mark that video memory was stored into.
// Inside the machine only; programs use peek, poke and the runs of stores.
#pragma once
#include <cstdint>

namespace pc::detail {

// One entry per 4 KB of the first megabyte; null where nothing answers. Low RAM
// is the board's; the cards map the rest through the bus (bus.h).
extern std::uint8_t* page_map[256];
// Counted up each time entries of the map change (a card that maps other pages).
inline std::uint32_t map_generation = 0;
// Set by every store into video memory; the display looks at what changed then.
inline bool video_dirty = false;

inline std::uint32_t linear(std::uint16_t seg, std::uint16_t off) {
  return ((std::uint32_t(seg) << 4) + off) & 0xFFFFF;
}

// peek without powering the machine on (it is on: for the machine's own parts).
inline std::uint8_t peek_now(std::uint16_t seg, std::uint16_t off) {
  std::uint32_t a = linear(seg, off);
  std::uint8_t* p = page_map[a >> 12];
  return p ? p[a & 0xFFF] : 0xFF;
}

// Low RAM mapped; the cards map theirs at their own power on, next.
void memory_power_on();

// A copy of the 64 KB of segment seg (FFh where nothing answers), so that a
// page can be decoded away from the memory (on another thread).
void copy_segment(std::uint16_t seg, std::uint8_t* out);

}  // namespace pc::detail
