// PC_DISPLAY=none: graphics mode is shown nowhere (PC_SCREEN still gets it).
#include "video/views/view.h"

namespace pc::display {

namespace {

class None final : public View {
 public:
  bool show(const Layout&) override { return true; }
  void hide() override {}
  bool refresh(const Layout&, bool) override { return true; }
};

}  // namespace

std::unique_ptr<View> make_none(std::string&) { return std::make_unique<None>(); }

}  // namespace pc::display
