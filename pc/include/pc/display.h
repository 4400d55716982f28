// What the video card shows, decoded from its own memory and registers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct Frame {
  bool graphics = false;
  int width = 0, height = 0;         // pixels (graphics) or cells (text)
  std::vector<std::uint8_t> pixels;  // graphics: 1 lit, 0 dark, row by row
  std::vector<std::uint16_t> cells;  // text: character | attribute << 8
};

// The picture on the screen now.
Frame current_frame();

// Writes a graphics frame as PNG (.png) or netpbm (.pbm); false on failure.
bool write_frame(const Frame& frame, const std::string& path);

namespace display {
// Called by the video BIOS and the Hercules card just before and just after a
// mode change (BIOS mode set, write to the Hercules mode control or
// configuration port): leaving a shown graphics page writes PC_SCREEN.
void before_mode_change();
void after_mode_change();
// 1 while the terminal shows the graphics view in its alternate screen; read by
// signal handlers to give the normal screen back.
inline volatile int alt_screen = 0;
// A write to video memory happened (cheap; marks the view for refresh).
inline bool dirty = false;
void poll();      // refresh the terminal view, at most about 30 times a second
void key_wait();  // refresh at once, before waiting for a key
void shutdown();  // at exit: PC_SCREEN if still in graphics, terminal given back
}  // namespace display

}  // namespace pc

namespace pc::display {
// The terminal as the text screen (text_view.cpp). Only while standard output
// is a terminal and the graphics view is not shown.
// A program stored n bytes straight into text memory at seg:off: the cells of
// the shown text screen among them appear at their row and column; the
// terminal cursor stays where it was.
void text_written(std::uint16_t seg, std::uint16_t off, std::size_t n);
// The BIOS moved the cursor: the terminal cursor goes there.
void cursor_moved();
}  // namespace pc::display
