// The emulated plotter's settings.
#include "com/plotter_settings.h"

#include <span>
#include <string>
#include <vector>

#include "board/reports.h"
#include "board/settings.h"
#include "com/plotter_papers.h"

namespace pc::serial {

namespace {

// Whether the handshake is kept when the buffer fills, by its word.
constexpr Word<bool> handshakes[] = {{"kept", true}, {"ignored", false}};

std::vector<const char*> model_words() {
  std::vector<const char*> words;
  for (const plot::ModelRow& row : plot::models()) words.push_back(row.word);
  return words;
}

const plot::ModelRow* model = nullptr;  // PC_PLOTTER_MODEL's row, once read
plot::LineConfig line;

// The sheet asked for, where the model takes it; else its usual one, said.
void take_paper(const Setting::Value& v) {
  const plot::Paper usual = usual_paper(*model);
  line.paper = usual;
  if (v.text.empty()) return;
  const plot::Paper asked = paper_words[v.word].paper;
  if (const std::string why = refusal(*model, asked); !why.empty())
    report_setting("PC_PLOTTER_PAPER=" + v.text + ": " + why + "; using " + paper_word(usual));
  else
    line.paper = asked;
}

}  // namespace

plot::LineConfig plotter_line() {
  read_settings();
  return line;
}

const plot::ModelRow& plotter_model() {
  read_settings();
  return *model;
}

}  // namespace pc::serial

namespace pc {

std::span<const Setting> plotter_settings() {
  using serial::line;
  // The model first: the sheet is one it takes.
  static const std::vector<Setting> rows = {
      {.names = {"PC_PLOTTER_MODEL"},
       .help = "the emulated plotter's model",
       .words = serial::model_words(),
       .refusal = "unknown plotter model ({words})",
       .take = [](std::size_t,
                  const Setting::Value& v) { serial::model = &plot::models()[v.word]; }},
      {.names = {"PC_PLOTTER_BUFFER"},
       .kind = Setting::Kind::number,
       .help = "bytes in the emulated plotter's buffer",
       .unset = "the model's own",
       .whole = true,
       .low = 1,
       .high = 1000000,
       .refusal = "not a number of bytes from {low} to {high}",
       .take = [](std::size_t, const Setting::Value& v) { line.buffer = std::size_t(v.number); }},
      {.names = {"PC_PLOTTER_PAPER"},
       .help = "the sheet in the emulated plotter, one its model takes",
       .words = words_of(serial::paper_words),
       .unset = "the model's usual sheet",
       .refusal = "unknown paper ({words})",
       .take = [](std::size_t, const Setting::Value& v) { serial::take_paper(v); }},
      {.names = {"PC_PLOTTER_HANDSHAKE"},
       .help = "whether the emulated plotter drops its handshake when its buffer fills",
       .words = words_of(serial::handshakes),
       .refusal = "{words}",
       .take = [](std::size_t,
                  const Setting::Value& v) { line.handshake = serial::handshakes[v.word].value; }},
  };
  return rows;
}

}  // namespace pc
