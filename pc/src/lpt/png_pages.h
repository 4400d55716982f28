// The printer's sheets as PNG files, one a page, each written whole as its
// sheet comes out: the first page to the given path, the following ones to
// name-2.png, name-3.png, ...
#pragma once
#include <memory>
#include <string>

#include "paper.h"

namespace pc::lpt {

std::unique_ptr<print::PageSink> png_pages(std::string base_path);

// Where page n (1-based) of a print to base_path goes.
std::string page_path(const std::string& base_path, int n);

// Whether pages can be written there (the folder exists and takes files);
// error says why not, naming the path.
bool can_print_to(const std::string& base_path, std::string& error);

}  // namespace pc::lpt
