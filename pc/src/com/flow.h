// How a serial device's far end holds the computer back (poll: the driver
// asks the plotter for its free buffer before each block).
#pragma once

namespace pc {

enum class Flow { dsr_cts, xon_xoff, rts_cts, none, poll };

}  // namespace pc
