// grlib: monochrome line graphics on the Hercules, CGA and EGA cards.
//
// User coordinates are floats with (0, 0) at the lower left corner, x up to
// x_max at the right and y up to y_max at the top. Pixel coordinates are
// 16-bit integers with (0, 0) at the upper left, X up to X__max, Y up to Y__max.
#pragma once
#include <cstdint>
#include <cstdio>

#include "pc/bios.h"
#include "pc/memory.h"

namespace grlib {

// ---- Module state: read by clients; x_max, y_max, pix_mode, rec_file also set by them.
extern std::int16_t text_mode;  // 1 in text mode, 0 in graphics
extern std::int16_t adapter;    // 0 Hercules, 1 CGA, 2 EGA
extern pc::FarPtr video_base;   // first byte of the graphics page
extern std::int16_t X__max, Y__max;
extern float x_max, y_max;
extern float horfact, vertfact;
extern std::int16_t row_offset[350];
extern std::int16_t cur_x, cur_y;
extern std::int16_t pix_mode;  // 1 set, -1 clear, other values invert
extern std::FILE* rec_file;    // records every move and draw when set
extern std::int16_t saved_mode;
extern std::int16_t herc_first_clear;
extern pc::Regs regs;  // the register record of every BIOS call

// ---- Graphics state and adapters
void initgr();
void to_text();
void endgr();
void set_printer_size();
[[noreturn]] void gr_error(const char* message);
std::int16_t detect_adapter();
void set_geometry(std::int16_t code);
void clear_page();
void set_bios_mode(std::int16_t mode);
void restore_bios_mode();
void herc_graphics();
void herc_text();
int break_graphics();
int break_text();

// ---- Coordinates, pixels and lines
std::int16_t ix(float x);
std::int16_t iy(float y);
void move(float x, float y);
void draw(float x, float y);
void move_pix(std::int16_t X, std::int16_t Y);
void draw_pix(std::int16_t X, std::int16_t Y);
void line_pix(std::int16_t X1, std::int16_t Y1, std::int16_t X2, std::int16_t Y2);
void put_pix(std::int16_t X, std::int16_t Y);
std::int16_t get_pix(std::int16_t X, std::int16_t Y);
void check_point(std::int16_t X, std::int16_t Y);
void offscreen_mark();
void check_key();

// ---- Graphics text
extern const std::uint8_t font[256 * 11];
void gr_text(std::int16_t X, std::int16_t Y, const char* text);
void gr_text_cur(const char* text);

// ---- Printed screen copy
void prn_byte(std::uint8_t b);
void hardcopy(std::int16_t first_col, std::int16_t last_col, std::int16_t first_row,
              std::int16_t last_row);

// ---- Text screen
void text_write(std::int16_t row, std::int16_t col, const char* text);
void text_clear();
void text_cursor(std::int16_t row, std::int16_t col);

}  // namespace grlib
