// The machine's reports on standard error: bad settings, failing devices, output lost.
#pragma once
#include <string>

namespace pc {

// Reports are said once each on standard error, as "pc: " and the text with
// its controls and invalid bytes shown escaped (kept while the terminal shows
// the picture).
// A bad setting, or one a device needs and lacks; the device then counts as
// absent, or the setting as its default.
void report_setting(const std::string& what);
// A device that fails or cannot be reached, which then counts as absent; or
// what a device says of its work at the end.
void report_device(const std::string& what);
// A device's output is lost (its file cannot be made or written, its device
// fails): reported as above, and a program that ends well ends with status 1.
void report_lost(const std::string& what);
bool output_lost();

}  // namespace pc
