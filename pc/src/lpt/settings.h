// What PC_LPT1, PC_LPT1_PAPER and PC_LPT1_MODEL say: the device on the
// parallel port, the paper in an emulated printer, and which printer it is.
#pragma once
#include <string>

#include "paper.h"
#include "printer_model.h"

namespace pc::lpt {

// PC_LPT1: what the port's far end is, by its path; empty for nothing.
const std::string& device_path();
// PC_LPT1_PAPER.
const print::PaperSize& paper();
// PC_LPT1_MODEL: the row of the printer models' table.
const print::ModelRow& model();
// PC_LPT1_CHARSET: the character table the emulated printer's switches choose.
print::Charset charset();

}  // namespace pc::lpt
