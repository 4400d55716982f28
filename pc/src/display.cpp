// Placeholder until the display lands.
#include "pc/display.h"

namespace pc {
Frame current_frame() { return {}; }
bool write_frame(const Frame&, const std::string&) { return false; }
namespace display {
void before_mode_change() {}
void after_mode_change() {}
void poll() {}
void key_wait() {}
void shutdown() {}
}  // namespace display
}  // namespace pc
