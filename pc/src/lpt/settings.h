// What PC_LPT1 and PC_LPT1_PAPER say: the device on the parallel port, and the
// paper in an emulated printer.
#pragma once
#include <string>

#include "paper.h"
#include "printer_model.h"

namespace pc::lpt {

// PC_LPT1: what the port's far end is, by its path; empty for nothing.
const std::string& device_path();
// PC_LPT1_PAPER.
const print::PaperSize& paper();
// PC_LPT1_CHARSET: the character table the emulated printer's switches choose.
print::Charset charset();

}  // namespace pc::lpt
