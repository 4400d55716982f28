// DOS text files. Names are code page 866 and are turned into UTF-8 to open.
// Reading drops every carriage return and stops at a 1Ah byte; writing puts a
// bare line feed at each line end.
#pragma once
#include <cstdio>

namespace pc::dos {

// mode "r" or "w" (text). Returns null when the file cannot be opened.
std::FILE* fopen(const char* name, const char* mode);

}  // namespace pc::dos
