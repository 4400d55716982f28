// The sixel view: the page as sixel graphics, for a terminal that shows them,
// real pixels at the monitor's 4:3 in place of braille cells.
#pragma once
#include <atomic>
#include <string>

#include "video/monitor.h"
#include "video/page.h"

namespace pc::display::sixel {

// Loads libsixel (the first call only): false, with the reason in `why`, when
// it cannot be used.
bool available(std::string& why);

// The frame scaled to size (video/monitor.h) as one sixel image, DCS to ST:
// lit pixels white, dark ones black, every pixel painted. Empty when libsixel
// is not available or fails.
std::string encode(const Frame& frame, monitor::Size size);

// Encodes on a thread of its own, so that the drawing never waits for it.
// Only the program's thread calls these.
namespace encoder {
// From now on, *due is set every every_ms while nothing is encoded.
void start(std::atomic<bool>* due, long long every_ms);
bool idle();  // nothing being encoded, no image waiting to be taken
void submit(const Layout& layout, const Segment& memory, monitor::Size size);
bool take(std::string& image);  // the image, once encoded
void stop();
}  // namespace encoder

}  // namespace pc::display::sixel
