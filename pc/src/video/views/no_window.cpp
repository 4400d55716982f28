// The window of a build made without SDL2's headers: asked for, it cannot be
// opened, and the next view that can work here shows the picture.
#include <memory>
#include <string>

#include "video/views/view.h"

namespace pc::display {

std::unique_ptr<View> make_window(std::string& why) {
  why = "built without SDL2's headers (libsdl2-dev)";
  return nullptr;
}

}  // namespace pc::display
