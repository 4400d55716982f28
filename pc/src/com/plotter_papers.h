// The plotter models and their sheets by the words PC_PLOTTER_MODEL,
// PC_PLOTTER_PAPER and hpgl_view's options name them with. The models come
// from their table (plot::models()), so a new row is named by its own word;
// a sheet's word is here, one for each Paper value.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "plotter_model.h"

namespace pc::serial {

struct PaperWord {
  const char* word;
  plot::Paper paper;
};

inline constexpr PaperWord paper_words[] =
    {
        {"a4", plot::Paper::a4},         {"a3", plot::Paper::a3},
        {"letter", plot::Paper::letter}, {"tabloid", plot::Paper::tabloid},
        {"none", plot::Paper::none},  // no sheet and no limits: the paper is the ink
};

inline const char* paper_word(plot::Paper paper) {
  for (const PaperWord& w : paper_words)
    if (w.paper == paper) return w.word;
  return "?";
}

inline const PaperWord* paper_named(std::string_view word) {
  for (const PaperWord& w : paper_words)
    if (word == w.word) return &w;
  return nullptr;
}

inline const plot::ModelRow* model_named(std::string_view word) {
  for (const plot::ModelRow& row : plot::models())
    if (word == row.word) return &row;
  return nullptr;
}

// The sheet a model takes without a choice: its usual one.
inline plot::Paper usual_paper(const plot::ModelRow& model) {
  return model.papers.empty() ? plot::Paper::none : model.papers.front();
}

// Any model draws with no sheet at all.
inline bool takes(const plot::ModelRow& model, plot::Paper paper) {
  return paper == plot::Paper::none ||
         std::find(model.papers.begin(), model.papers.end(), paper) != model.papers.end();
}

// "a4, a3 or letter": the sheets a model takes, its usual one first (and
// none last, when asked).
inline std::string papers_text(const plot::ModelRow& model, bool and_none = false) {
  std::vector<const char*> words;
  for (plot::Paper paper : model.papers) words.push_back(paper_word(paper));
  if (and_none) words.push_back("none");
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i)
    text += std::string(i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return text;
}

// "7475A": every model's word, the default first.
inline std::string models_text() {
  std::string text;
  const auto rows = plot::models();
  for (std::size_t i = 0; i < rows.size(); ++i)
    text += std::string(i == 0 ? "" : i + 1 == rows.size() ? " or " : ", ") + rows[i].word;
  return text;
}

// Why a model is not given a sheet: "not a sheet the 7470A takes (a4,
// letter or none)".
inline std::string not_taken(const plot::ModelRow& model) {
  return std::string("not a sheet the ") + model.word + " takes (" + papers_text(model, true) + ")";
}

// Empty when the model takes the sheet; else why not.
inline std::string refusal(const plot::ModelRow& model, plot::Paper paper) {
  return takes(model, paper) ? std::string() : not_taken(model);
}

}  // namespace pc::serial
