// The libraries of devices (PDF, the print spooler) are loaded the first
// time the device is used, so that a program pays nothing for a device it
// never uses. Each is wrapped in a small module of ours, kept beside the
// programs: lib/plotsuite under the install prefix, and at the same place
// relative to bin/ in the build tree.
#pragma once
#include <string>

namespace pc::host {

// The address of entry in the module file (such as "plotsuite-pdf.so"),
// loaded once; null with the reason in error.
void* module_entry(const std::string& file, const char* entry, std::string& error);

}  // namespace pc::host
