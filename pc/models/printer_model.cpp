#include "printer_model.h"

namespace pc::print {

namespace {

// The checks' sink: each page to a function.
class CheckSink final : public PageSink {
 public:
  explicit CheckSink(Model::PageCheck check) : check_(std::move(check)) {}
  bool page(int number, const Sheet& sheet, std::string& error) override {
    if (check_(number, sheet)) return true;
    error = "the page sink refused a page";
    return false;
  }
  bool finish(std::string&) override { return true; }

 private:
  Model::PageCheck check_;
};

}  // namespace

Model::Model(std::unique_ptr<PageSink> sink, Report report)
    : sink_(std::move(sink)), report_(std::move(report)) {}

Model::~Model() = default;

void Model::set_page_sink(PageCheck check) {
  sink_ = std::make_unique<CheckSink>(std::move(check));
}

bool Model::hand_out(int number, const Sheet& sheet) {
  std::string error;
  if (sink_->page(number, sheet, error)) {
    ++pages_written_;
    return true;
  }
  if (!failed_ && report_) report_(error);
  failed_ = true;
  return false;
}

bool Model::close_sink() {
  std::string error;
  if (!failed_ && !sink_->finish(error)) {
    if (report_) report_(error);
    failed_ = true;
  }
  return !failed_;
}

}  // namespace pc::print
