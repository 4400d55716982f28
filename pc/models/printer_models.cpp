// The printer models, one row each; a setting chooses a row by its word.
#include "escp_printer.h"
#include "printer_model.h"

namespace pc::print {

namespace {

template <const escp::Head& head>
std::unique_ptr<Model> make(std::unique_ptr<PageSink> sink, Report report, const PaperSize& paper) {
  return std::make_unique<escp::Printer>(std::move(sink), std::move(report), paper, head);
}

constexpr ModelRow kModels[] = {
    {"9-pin", "an Epson-compatible 9-pin dot-matrix printer (ESC/P), an 8-inch line",
     make<escp::k9Pin>},
    {"9-pin-wide", "the same with a wide carriage: a 13.6-inch line on fanfold 14 7/8 inches wide",
     make<escp::k9PinWide>},
    {"24-pin",
     "an Epson-compatible 24-pin printer (ESC/P2): 180 and 360 dpi bit images, raster graphics, "
     "page format in units, an 8-inch line",
     make<escp::k24Pin>},
};

}  // namespace

std::span<const ModelRow> models() { return kModels; }

}  // namespace pc::print
