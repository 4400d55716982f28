// What the video card shows, and where it goes: one view of graphics mode (a window on the
// desktop, the terminal as sixel graphics or braille, or nowhere), chosen from a table when
// graphics is first shown; the terminal's own cells for the text screen; and PC_SCREEN. The
// card tells the display what it shows; the console's DOS points and text reach it as events
// of the board, which it subscribes to at power on.
// Inside the machine only.
#pragma once
#include <string>
#include <string_view>

#include "video/page.h"

namespace pc {

// The picture on the screen now.
Frame current_frame();

// Writes a graphics frame as PNG (.png, at the monitor's 4:3) or netpbm (.pbm,
// the raw page); any other name is refused. False on failure, reported once.
bool write_frame(const Frame& frame, const std::string& path);
// Whether the path names an image write_frame makes (.png or .pbm, any case).
bool screen_image_name(const std::string& path);
// PC_SCREEN: where the graphics page goes when it is left; empty for nowhere.
const std::string& screen_image_path();

namespace display {

// From the card, in this direction only.
void booted(const Layout& shown);   // at power on; nothing is drawn
void changing();                    // a change of what it shows begins
void changed(const Layout& shown);  // and has ended: PC_SCREEN if a graphics page was left
void cursor_moved(int row, int col);

// At the console's text event: it wrote these code page 866 bytes to the screen
// (standard output has them as they are): in graphics mode, the BIOS teletype's
// text on the page.
void console_output(std::string_view bytes);
// The program drew this text with its own font at pixel x, y of the page.
void text_drawn(int x, int y, std::string_view text);

// At the console's DOS points. Each brings the text screen on the terminal in line with
// text memory; poll() refreshes the graphics view at the view's pace, key_wait()
// at once, before waiting for a key.
void poll();
void key_wait();
// A wait of the console was cut short (a stop and continue, a resized terminal) or
// woken by a view: the picture is drawn again at once where it must be.
void interrupted();
void shutdown();  // at power off: PC_SCREEN if still in graphics, the view closed

}  // namespace display

// The terminal as the text screen (text_view.cpp), while standard output is a
// terminal and no picture is in its alternate screen. The terminal cursor is saved and
// restored around the cells sent.
namespace display::text_view {
// Sends the cells of the text screen l that differ from what the terminal shows.
void sync(const Layout& l);
// The terminal cursor goes to the cell, the text being in line first.
void move_cursor(const Layout& l, int row, int col);
}  // namespace display::text_view

}  // namespace pc
