// What PC_COM1, PC_COM2, PC_COM_WAIT and PC_COMn_FLOW say: the serial ports'
// far ends and how long a sender waits for them.
#pragma once
#include <string>

#include "com/flow.h"

namespace pc::serial {

// PC_COMn (port 0 or 1): the far end, by its path; empty for nothing.
const std::string& device_path(unsigned port);
// PC_COMn_FLOW.
Flow flow(unsigned port);
// PC_COM_WAIT: seconds a sender waits for the far end.
double wait_seconds();

}  // namespace pc::serial
