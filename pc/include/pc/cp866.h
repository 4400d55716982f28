// Code page 866 <-> UTF-8.
#pragma once
#include <string>
#include <string_view>

namespace pc {

std::string cp866_to_utf8(std::string_view cp866);
// Bytes that do not form a character of code page 866 pass through unchanged.
std::string utf8_to_cp866(std::string_view utf8);
// The code page 866 byte of one Unicode code point, or -1.
int cp866_from_unicode(char32_t c);
char32_t cp866_to_unicode(unsigned char b);

}  // namespace pc
