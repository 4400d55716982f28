// The printer models, one row each; a setting chooses a row by its word.
#include "escp_printer.h"
#include "printer_model.h"

namespace pc::print {

namespace {

template <class Printer>
std::unique_ptr<Model> make(std::unique_ptr<PageSink> sink, Report report, const PaperSize& paper) {
  return std::make_unique<Printer>(std::move(sink), std::move(report), paper);
}

constexpr ModelRow kModels[] = {
    {"9-pin", "an Epson-compatible 9-pin dot-matrix printer (ESC/P), an 8-inch line",
     make<escp::Printer>},
};

}  // namespace

std::span<const ModelRow> models() { return kModels; }

}  // namespace pc::print
