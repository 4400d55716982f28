// The views of graphics mode, one row each, and the setting that names one.
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board/settings.h"
#include "video/views/view.h"

namespace pc::display {

// Each view's file: null (with the reason) when the view cannot work.
std::unique_ptr<View> make_window(std::string& why);
std::unique_ptr<View> make_kitty(std::string& why);
std::unique_ptr<View> make_sixel(std::string& why);
std::unique_ptr<View> make_braille(std::string& why);
std::unique_ptr<View> make_blocks(std::string& why);
std::unique_ptr<View> make_none(std::string& why);

namespace {

bool desktop() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

// The Linux console's fonts have no braille.
bool linux_console() {
  const char* term = std::getenv("TERM");
  return term && std::string(term) == "linux";
}

bool anywhere() { return true; }
bool never() { return false; }

const char* nothing() { return ""; }

// After sixel the Linux console shows blocks, any other terminal braille.
const char* after_sixel() {
  return linux_console() ? "graphics is shown in blocks" : "graphics is shown in braille";
}

constexpr ViewModel models[] = {
    {"window", desktop, make_window, "the window cannot be opened", "the window has gone",
     [] { return "graphics is shown on the terminal"; }},
    {"kitty", terminal_shows_kitty, make_kitty, "kitty graphics cannot be shown",
     "kitty graphics cannot be shown", [] { return "graphics is shown otherwise"; }},
    {"sixel", terminal_shows_sixel, make_sixel, "sixel graphics cannot be shown",
     "sixel graphics cannot be shown", after_sixel},
    {"blocks", linux_console, make_blocks, "", "", nothing},
    {"braille", anywhere, make_braille, "", "", nothing},
    {"none", never, make_none, "", "", nothing},
};

const ViewModel* named = nullptr;  // PC_DISPLAY; null for auto

}  // namespace

std::span<const ViewModel> view_models() { return models; }

const ViewModel* named_view() {
  read_settings();
  return named;
}

}  // namespace pc::display

namespace pc {

std::span<const Setting> view_settings() {
  static const std::vector<Setting> rows = [] {
    // `auto` first, then every view by name.
    std::vector<const char*> words = words_of(display::models);
    words.insert(words.begin(), "auto");
    return std::vector<Setting>{
        {.names = {"PC_DISPLAY"},
         .help = "where graphics mode is shown",
         .words = words,
         .refusal = "not {words}",
         .take =
             [](std::size_t, const Setting::Value& v) {
               display::named = v.word == 0 ? nullptr : &display::models[v.word - 1];
             }},
    };
  }();
  return rows;
}

}  // namespace pc
