// The kitty graphics protocol's commands for the kitty view: pure, so that the
// tests can read them back.
#pragma once
#include <cstdint>
#include <string>

#include "video/monitor.h"
#include "video/page.h"

namespace pc::display::kitty {

inline constexpr int image_id = 1;

// The frame scaled to size (video/monitor.h) as one PNG, white on black, sent
// and shown at the cursor in chunks; empty when it cannot be made.
std::string image(const Frame& frame, monitor::Size size);
// Inside tmux: the image as a virtual placement of cols x rows cells, and the
// cells of text that stand for it there, from row0, col0 (0-based): each the
// placeholder character with the marks of its row and column, in the
// foreground colour of the image's id.
std::string placeholder_image(const Frame& frame, monitor::Size size, int cols, int rows);
std::string placeholder_cells(int row0, int col0, int cols, int rows);
inline constexpr std::uint32_t placeholder = 0x10EEEE;
inline constexpr int most_cells = 297;  // rows or columns that have a mark
// The mark of row or column n; 0 beyond them.
std::uint32_t mark(int n);
// The image and its data deleted from the terminal.
std::string remove();

}  // namespace pc::display::kitty
