// The system's printer (PC_LPT1=cups: or cups:NAME): the finished sheets
// go to the print spooler as one PDF job when the printer finishes.
#pragma once
#include <memory>
#include <string>

#include "paper.h"

namespace pc::lpt {

// Whether a setting names the spooler's printer; printer gets its name
// (empty for the default one).
bool spooler_setting(const std::string& setting, std::string& printer);

// The spooler's output for printer (empty: the default one), or null with
// the reason when the spooler cannot be reached, does not know the printer,
// or its library cannot be loaded.
std::unique_ptr<print::PageSink> spooler_job(const std::string& printer, std::string& error);

}  // namespace pc::lpt
