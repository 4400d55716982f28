// The cards that can be fitted, one row each, and the setting that picks one.
#include <span>
#include <vector>

#include "board/settings.h"
#include "video/cards/card.h"

namespace pc::video {

// Each card's file.
Card& ega_card();
Card& cga_card();
Card& hercules_card();
Card& mono_card();

namespace {

// A card by the word PC_ADAPTER names it with.
struct Model {
  const char* word;
  Card& (*make)();
};
// A comment a row keeps the table one card a line.
constexpr Model models[] = {
    {"ega", ega_card},            // the EGA with its own BIOS
    {"cga", cga_card},            // the colour graphics card
    {"hercules", hercules_card},  // the Hercules Graphics Card
    {"mono", mono_card},          // a monochrome card without graphics memory
};
const Model* fitted_model = &models[0];

}  // namespace

const char* fitted_card() {
  read_settings();
  return fitted_model->word;
}

Card& card() {
  static Card& fitted = (read_settings(), fitted_model->make());
  return fitted;
}

}  // namespace pc::video

namespace pc {

std::span<const Setting> card_settings() {
  static const std::vector<Setting> rows = {
      {.names = {"PC_ADAPTER"},
       .help = "the video card",
       .words = words_of(video::models),
       .refusal = "unknown adapter ({words})",
       // An unknown card counts as none with graphics.
       .instead = "no graphics adapter fitted",
       .refused_word = "mono",
       .take = [](std::size_t,
                  const Setting::Value& v) { video::fitted_model = &video::models[v.word]; }},
  };
  return rows;
}

}  // namespace pc
