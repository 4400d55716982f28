// Every device that was opened finishes at power off: the printer its last
// page, the plotter its drawing, raw captures their buffered bytes.
#include "board/devices.h"

#include "board/machine_internal.h"

namespace pc {
void devices_power_off() {
  printer_power_off();
  serial_power_off();
}
}  // namespace pc
