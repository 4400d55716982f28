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

namespace detail {
// One entry per 4 KB of the first megabyte; null where nothing answers. The
// video card maps its own pages and changes them when its registers say so.
extern std::uint8_t* page_map[256];
// Set by every store into video memory; the display looks at what changed then.
inline bool video_dirty = false;
inline std::uint32_t linear(std::uint16_t seg, std::uint16_t off) {
  return ((std::uint32_t(seg) << 4) + off) & 0xFFFFF;
}
}  // namespace detail

inline std::uint8_t peek(std::uint16_t seg, std::uint16_t off) {
  std::uint32_t a = detail::linear(seg, off);
  std::uint8_t* p = detail::page_map[a >> 12];
  return p ? p[a & 0xFFF] : 0xFF;
}

inline void poke(std::uint16_t seg, std::uint16_t off, std::uint8_t v) {
  std::uint32_t a = detail::linear(seg, off);
  std::uint8_t* p = detail::page_map[a >> 12];
  if (p) {
    p[a & 0xFFF] = v;
    if (a >= 0xA0000) detail::video_dirty = true;
  }
}

// For loops that store many bytes: the host byte behind the linear address a
// (null where nothing answers), and the mark that video memory was stored into
// (a >= A0000h), made once for all of them.
inline std::uint8_t* host_byte(std::uint32_t a) {
  std::uint8_t* p = detail::page_map[a >> 12];
  return p ? p + (a & 0xFFF) : nullptr;
}
inline void video_stored() { detail::video_dirty = true; }

inline std::uint8_t peek(FarPtr p, std::uint16_t add = 0) {
  return peek(p.seg, std::uint16_t(p.off + add));
}
inline void poke(FarPtr p, std::uint16_t add, std::uint8_t v) {
  poke(p.seg, std::uint16_t(p.off + add), v);
}

// Copies n bytes from the program's data to seg:off (the offset wraps in the segment).
void block_copy(std::uint16_t seg, std::uint16_t off, const void* src, std::size_t n);

}  // namespace pc
