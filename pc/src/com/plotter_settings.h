// What PC_PLOTTER_BUFFER, PC_PLOTTER_PAPER and PC_PLOTTER_HANDSHAKE say: the
// emulated plotter's buffer, sheet and handshake.
#pragma once
#include "plotter_line.h"

namespace pc::serial {

plot::LineConfig plotter_line();

}  // namespace pc::serial
