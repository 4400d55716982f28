// Placeholder until the devices land.
#include "pc/devices.h"
namespace pc {
void devices_power_off() {}
}  // namespace pc
