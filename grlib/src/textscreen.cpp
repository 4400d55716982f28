// Direct writing on the 80-column text screen: characters into text memory,
// the screen blanked, the cursor placed through the BIOS.
#include <cstdint>

#include "grlib/grlib.h"
#include "pc/bios.h"
#include "pc/memory.h"

namespace grlib {

namespace {

pc::FarPtr text_base{};
std::int16_t text_base_unset = 1;
std::uint16_t clear_seg = 0;
std::int16_t clear_seg_unset = 1;
constexpr std::uint8_t blank_cells[16] = {0x20, 0x07, 0x20, 0x07, 0x20, 0x07, 0x20, 0x07,
                                          0x20, 0x07, 0x20, 0x07, 0x20, 0x07, 0x20, 0x07};

// The Hercules card keeps its text page at B000h; every other card, and a
// system without a usable one, at B800h.
std::uint16_t text_segment() { return detect_adapter() == 0 ? 0xB000 : 0xB800; }

}  // namespace

void text_write(std::int16_t row, std::int16_t col, const char* text) {
  if (text_base_unset != 0) {
    text_base = pc::FarPtr{text_segment(), 0};
    text_base_unset = 0;
  }
  const std::uint16_t p = std::uint16_t(row * 160 + col * 2);
  for (std::size_t i = 0; text[i] != '\0'; ++i)
    pc::poke(text_base, std::uint16_t(p + 2 * i), static_cast<std::uint8_t>(text[i]));
}

void text_clear() {
  if (clear_seg_unset != 0) {
    clear_seg = text_segment();
    clear_seg_unset = 0;
  }
  for (int i = 0; i < 256; ++i)
    pc::block_copy(clear_seg, std::uint16_t(16 * i), blank_cells, sizeof blank_cells);
}

void text_cursor(std::int16_t row, std::int16_t col) {
  regs.h.dh = std::uint8_t(row);
  regs.h.dl = std::uint8_t(col);
  regs.h.ah = 0x02;
  regs.h.bh = 0x00;
  pc::int86(0x10, regs);
}

}  // namespace grlib
