// The kitty graphics protocol's commands for the kitty view: pure, so that the
// tests can read them back.
#pragma once
#include <string>

#include "video/monitor.h"
#include "video/page.h"

namespace pc::display::kitty {

inline constexpr int image_id = 1;

// The frame scaled to size (video/monitor.h) as one PNG, white on black, sent
// and shown at the cursor in chunks; empty when it cannot be made.
std::string image(const Frame& frame, monitor::Size size);
// The image and its data deleted from the terminal.
std::string remove();

}  // namespace pc::display::kitty
