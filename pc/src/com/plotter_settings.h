// What PC_PLOTTER_MODEL, PC_PLOTTER_BUFFER, PC_PLOTTER_PAPER and
// PC_PLOTTER_HANDSHAKE say: the emulated plotter's model, buffer, sheet and
// handshake.
#pragma once
#include "plotter_line.h"
#include "plotter_model.h"

namespace pc::serial {

plot::LineConfig plotter_line();
// The row of plot::models() the machine's plotter is.
const plot::ModelRow& plotter_model();

}  // namespace pc::serial
