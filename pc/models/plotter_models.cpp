// The plotter models, one row each; a setting chooses a row by its word.
#include "hpgl/plotter.h"
#include "plotter_line.h"
#include "plotter_model.h"

namespace pc::plot {

namespace {

template <class Model>
std::unique_ptr<Language> make(Drawing& drawing, Paper paper) {
  return std::make_unique<Model>(drawing, paper);
}

template <class Model>
std::unique_ptr<Line> make_line(const LineConfig& config, Drawing& drawing) {
  return std::make_unique<SerialPlotter<Model>>(config, drawing);
}

template <class Model>
constexpr ModelRow row(const char* word, const char* help, std::span<const Paper> papers) {
  return {word, help, papers, make<Model>, make_line<Model>};
}

constexpr Paper k7475A_papers[] = {Paper::a4, Paper::a3, Paper::letter, Paper::tabloid};
constexpr Paper k7470A_papers[] = {Paper::a4, Paper::letter};

constexpr ModelRow kModels[] = {
    row<hpgl::HP7475A>("7475A", "an HP 7475A pen plotter (HP-GL, 6 pens)", k7475A_papers),
    row<hpgl::HP7440A>("7440A", "an HP 7440A ColorPro pen plotter (HP-GL, 8 pens)", k7470A_papers),
    row<hpgl::HP7470A>("7470A", "an HP 7470A pen plotter (HP-GL, 2 pens)", k7470A_papers),
    row<hpgl::HP7550A>("7550A", "an HP 7550A pen plotter (HP-GL, 8 pens)", k7475A_papers),
};

}  // namespace

std::span<const ModelRow> models() { return kModels; }

}  // namespace pc::plot
