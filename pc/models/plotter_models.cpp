// The plotter models, one row each; a setting chooses a row by its word.
#include "hpgl_plotter.h"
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
constexpr ModelRow row(const char* word, const char* help) {
  return {word, help, make<Model>, make_line<Model>};
}

constexpr ModelRow kModels[] = {
    row<hpgl::Plotter>("7475A", "an HP 7475A pen plotter (HP-GL)"),
};

}  // namespace

std::span<const ModelRow> models() { return kModels; }

}  // namespace pc::plot
