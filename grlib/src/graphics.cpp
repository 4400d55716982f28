// Graphics state, adapter detection, mode switching and Ctrl-Break handling.
#include <cstdint>

#include "grlib/grlib.h"
#include "pc/console.h"
#include "pc/cp866.h"
#include "pc/ports.h"

using pc::operator""_cp866;

namespace grlib {

// Switches the machine between text and graphics and holds the state that drawing relies on.
// initgr detects the adapter, sets its mode, then fills in the page base, row offsets and scale
// factors; to_text puts the text mode back. text_mode records the current side, and calling either
// one on the wrong side ends in gr_error. The Ctrl-Break handler is exchanged along with the mode.
std::int16_t text_mode = 1;
std::int16_t adapter = 0;
pc::FarPtr video_base{};
std::int16_t X__max = 0, Y__max = 0;
float x_max = 10.0f, y_max = 7.0f;
float horfact = 0.0f, vertfact = 0.0f;
std::int16_t row_offset[350] = {};
std::int16_t cur_x = 0, cur_y = 0;
std::int16_t pix_mode = 1;
std::FILE* rec_file = nullptr;
std::int16_t saved_mode = 0;
std::int16_t herc_first_clear = 1;
pc::Regs regs{};

namespace {

constexpr std::uint8_t herc_graph_crtc[12] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02,
                                              0x57, 0x57, 0x02, 0x03, 0x00, 0x00};
constexpr std::uint8_t herc_text_crtc[12] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06,
                                             0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};
constexpr std::uint8_t zero_block[128] = {};
constexpr std::uint8_t text_fill[16] = {0x20, 0x07, 0x20, 0x07, 0x20, 0x07, 0x20, 0x07,
                                        0x20, 0x07, 0x20, 0x07, 0x20, 0x07, 0x20, 0x07};

}  // namespace

// A nonzero byte at 0040:0087 is taken as an EGA; otherwise equipment bits 4 and 5 both set mean
// monochrome, anything else CGA. The result is -1 when a monochrome system has no memory answering
// at B800h.
std::int16_t detect_adapter() {
  if (pc::peek(0x0040, 0x0087) != 0) return 2;
  pc::int86(0x11, regs);
  if ((regs.x.ax & 0x30) != 0x30) return 1;
  // Enables the Hercules page at B800h, so that the inverted byte written below can read back.
  pc::outb(0x3BF, 0x03);
  std::uint8_t b = pc::peek(0xB800, 0x0000);
  pc::poke(0xB800, 0x0000, std::uint8_t(b ^ 0xFF));
  std::uint8_t r = pc::peek(0xB800, 0x0000);
  pc::poke(0xB800, 0x0000, b);
  return r == std::uint8_t(b ^ 0xFF) ? 0 : -1;
}

// CGA and Hercules rows are interleaved in 8 KB banks: Hercules row 5 lies in bank 1, at 0x2000 +
// 90 = 8282. Codes other than 1 and 2, including -1, get the Hercules layout.
void set_geometry(std::int16_t code) {
  video_base = code == 2 ? pc::FarPtr{0xA000, 0} : pc::FarPtr{0xB800, 0};
  if (code == 2) {
    X__max = 639;
    Y__max = 349;
    for (int y = 0; y <= Y__max; ++y) row_offset[y] = std::int16_t(80 * y);
  } else if (code == 1) {
    X__max = 639;
    Y__max = 199;
    for (int y = 0; y <= Y__max; ++y)
      row_offset[y] = std::int16_t(0x2000 * (y & 1) + 80 * (y >> 1));
  } else {
    X__max = 719;
    Y__max = 347;
    for (int y = 0; y <= Y__max; ++y)
      row_offset[y] = std::int16_t(0x2000 * (y & 3) + 90 * (y >> 2));
  }
}

void clear_page() {
  // Blocks of 128 bytes: 16 KB, 32 KB, or 28032 bytes, which covers the EGA's 350 rows of 80.
  int count = adapter == 1 ? 128 : adapter == 0 ? 256 : 219;
  std::uint16_t seg = adapter == 2 ? 0xA000 : 0xB800;
  for (int i = 0; i < count; ++i)
    pc::block_copy(seg, std::uint16_t(128 * i), zero_block, sizeof zero_block);
}

void set_bios_mode(std::int16_t mode) {
  regs.h.ah = 0x0F;
  pc::int86(0x10, regs);
  saved_mode = regs.h.al;
  regs.h.ah = 0x00;
  regs.h.al = std::uint8_t(mode);
  pc::int86(0x10, regs);
}

void restore_bios_mode() {
  regs.h.ah = 0x00;
  regs.h.al = std::uint8_t(saved_mode);
  pc::int86(0x10, regs);
}

void herc_graphics() {
  pc::outb(0x3B8, 0x82);
  for (int r = 0; r < 12; ++r) {
    pc::outb(0x3B4, std::uint8_t(r));
    pc::outb(0x3B5, herc_graph_crtc[r]);
  }
  // Only the first entry clears; later ones show the earlier picture again, since herc_text fills
  // B000h and leaves B800h alone.
  if (herc_first_clear != 0) {
    herc_first_clear = 0;
    clear_page();
  }
  pc::outb(0x3B8, 0x8A);
}

void herc_text() {
  pc::outb(0x3B8, 0x00);
  for (int r = 0; r < 12; ++r) {
    pc::outb(0x3B4, std::uint8_t(r));
    pc::outb(0x3B5, herc_text_crtc[r]);
  }
  for (int i = 0; i < 256; ++i)
    pc::block_copy(0xB000, std::uint16_t(16 * i), text_fill, sizeof text_fill);
  pc::outb(0x3B8, 0x08);
}

void initgr() {
  if (text_mode == 0) gr_error("Обращение к функции initgr в графическом режиме"_cp866);
  // The factors divide by the extents: refuse them before the screen changes.
  if (!(x_max > 0.0f) || !(y_max > 0.0f))
    gr_error("Неверные размеры экрана: x_max и y_max должны быть больше нуля"_cp866);
  adapter = detect_adapter();
  if (adapter < 0) gr_error("Неверный дисплейный адаптер"_cp866);
  pc::dos::set_break_handler(break_graphics);
  if (adapter == 2)
    set_bios_mode(0x10);
  else if (adapter == 1)
    set_bios_mode(0x06);
  else
    herc_graphics();
  set_geometry(adapter);
  text_mode = 0;
  horfact = float(double(X__max) / double(x_max));
  vertfact = float(double(Y__max) / double(y_max));
}

void to_text() {
  if (text_mode != 0) gr_error("функции endgr или to_text вызваны в текстовом режиме"_cp866);
  if (adapter != 0)
    restore_bios_mode();
  else
    herc_text();
  text_mode = 1;
  pc::dos::set_break_handler(break_text);
}

void endgr() {
  pc::dos::read_key();
  to_text();
}

// Text mode comes back first so that the message can be read. to_text calls this only in text
// mode, so the two cannot recurse.
void gr_error(const char* message) {
  if (text_mode == 0) to_text();
  pc::dos::printf("%s\n", message);
  pc::dos::exit(1);
}

// Extents in inches at 120 dots across and 72 down: 720 by 348 pixels give 6.0 by 4.83. Call it
// before initgr, which derives the factors from them.
void set_printer_size() {
  set_geometry(detect_adapter());
  x_max = float((X__max + 1) / 120.0);
  y_max = float((Y__max + 1) / 72.0);
}

int break_graphics() {
  to_text();
  // The program ends without closing streams: a recording must not stop in
  // the middle of a line, so what was recorded is closed and kept now.
  if (rec_file) std::fclose(rec_file);
  rec_file = nullptr;
  return 0;
}

int break_text() { return 0; }

}  // namespace grlib
