#include "paper.h"

namespace pc::print {

Sheet::Sheet(const PaperSize& paper)
    : width_(paper.width),
      height_(paper.height),
      stride_(paper.stride()),
      bands_(std::size_t((paper.height + kBandRows - 1) / kBandRows)) {}

std::uint8_t* Sheet::row_to_ink(int y) {
  ink_ = true;
  auto& band = bands_[std::size_t(y / kBandRows)];
  if (!band) band = std::make_unique<std::uint8_t[]>(std::size_t(stride_) * kBandRows);
  return band.get() + std::size_t(y % kBandRows) * stride_;
}

}  // namespace pc::print
