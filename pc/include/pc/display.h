// What the video card shows, decoded from its own memory and registers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct Frame {
  bool graphics = false;
  int width = 0, height = 0;          // pixels (graphics) or cells (text)
  std::vector<std::uint8_t> pixels;   // graphics: 1 lit, 0 dark, row by row
  std::vector<std::uint16_t> cells;   // text: character | attribute << 8
};

// The picture on the screen now.
Frame current_frame();

// Writes a graphics frame as PNG (.png) or netpbm (.pbm); false on failure.
bool write_frame(const Frame& frame, const std::string& path);

namespace display {
// Called by the card models when the mode changes, and at poll points.
void mode_changed();
void poll();         // refresh the terminal view (rate-limited)
void key_wait();     // refresh before waiting for a key
void shutdown();     // at exit: last screen image, terminal given back
}  // namespace display

}  // namespace pc
