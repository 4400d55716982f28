// What the video card shows, and where it goes: a window on the desktop, the terminal
// (sixel graphics or braille in graphics, the terminal's own cells for the text screen) and
// PC_SCREEN. The card tells the display what it shows; the console calls the refresh points.
// Inside the machine only.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// How the card turns its memory into the picture at one moment: a graphics page, a text
// screen, or nothing (display off, a mode not modelled).
struct Layout {
  enum Kind { blank, text, graphics } kind = blank;
  std::uint16_t seg = 0;
  int width = 0, height = 0;    // pixels or cells
  int bytes_per_row = 0;        // graphics: within one bank
  int banks = 1;                // graphics: row y lies in bank y % banks...
  unsigned bank_size = 0;       // ...which starts at bank_size * (y % banks)
  unsigned bank_mask = 0xFFFF;  // offsets wrap inside a bank
  friend bool operator==(const Layout&, const Layout&) = default;

  // 25 rows of cols cells, character then attribute.
  static constexpr Layout text_screen(std::uint16_t seg, int cols) {
    Layout l;
    l.kind = text;
    l.seg = seg;
    l.width = cols;
    l.height = 25;
    return l;
  }
};

struct Frame {
  bool graphics = false;
  int width = 0, height = 0;         // pixels (graphics) or cells (text)
  std::vector<std::uint8_t> pixels;  // graphics: 1 lit, 0 dark, row by row
  std::vector<std::uint16_t> cells;  // text: character | attribute << 8
};

// The picture on the screen now.
Frame current_frame();

// A copy of one segment of memory, and the picture the layout makes of it, so
// that a page can be decoded away from the memory (on another thread).
using Segment = std::array<std::uint8_t, 0x10000>;
void copy_segment(std::uint16_t seg, Segment& out);
Frame decode_page(const Layout& layout, const std::uint8_t* segment);
// Row y of a graphics page, one byte a pixel (1 lit), width bytes.
void decode_row(const Layout& layout, const std::uint8_t* segment, int y, std::uint8_t* out);

// Writes a graphics frame as PNG (.png, at the monitor's 4:3) or netpbm (.pbm,
// the raw page); any other name is refused. False on failure, reported once.
bool write_frame(const Frame& frame, const std::string& path);
// Whether the path names an image write_frame makes (.png or .pbm, any case).
bool screen_image_name(const std::string& path);

namespace display {

// From the card, in this direction only.
void booted(const Layout& shown);   // at power on; nothing is drawn
void changing();                    // a change of what it shows begins
void changed(const Layout& shown);  // and has ended: PC_SCREEN if a graphics page was left
void cursor_moved(int row, int col);

// Set by the window's or the sixel encoder's thread when the next refresh is
// due, so that poll() needs no clock read while the program draws.
inline std::atomic<bool> refresh_due{false};

// 1 while the terminal shows the graphics view in its alternate screen; read by
// signal handlers to give the normal screen back.
inline volatile int alt_screen = 0;

// The console's points. Each brings the text screen on the terminal in line with
// text memory; poll() refreshes the graphics view at most about 60 times a second,
// key_wait() at once, before waiting for a key.
void poll();
void key_wait();
void shutdown();  // at exit: PC_SCREEN if still in graphics, terminal given back

// A wait of the console was cut short by a signal: after a stop and continue,
// or a resized terminal, the picture is drawn again at once.
void interrupted();

// Keys typed in the window: key_fd() (-1 without a window) is readable when
// take_keys() has bytes for the keyboard, as the terminal would send them.
int key_fd();
std::string take_keys();

// A report for standard error (a whole line) while the terminal shows the
// picture: kept, and true; it is written when the normal screen is back.
bool hold_report(const std::string& line);
// Async-signal-safe: the reports kept so far, written now.
void release_reports_now();

}  // namespace display

// The terminal as the text screen (text_view.cpp), while standard output is a
// terminal and the graphics view is not shown. The terminal cursor is saved and
// restored around the cells sent.
namespace display::text_view {
// Sends the cells of the text screen l that differ from what the terminal shows.
void sync(const Layout& l);
// The terminal cursor goes to the cell, the text being in line first.
void move_cursor(const Layout& l, int row, int col);
}  // namespace display::text_view

}  // namespace pc
