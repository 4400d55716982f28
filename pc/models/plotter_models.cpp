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

constexpr Paper k7475A_papers[] = {Paper::a4, Paper::a3, Paper::letter};

constexpr ModelRow kModels[] = {
    row<hpgl::Model<hpgl::k7475A>>("7475A", "an HP 7475A pen plotter (HP-GL)", k7475A_papers),
};

}  // namespace

std::span<const ModelRow> models() { return kModels; }

}  // namespace pc::plot
