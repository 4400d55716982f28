// What kind of file a setting names, by the end of its name.
#pragma once
#include <string_view>

namespace pc {

// Whether path ends in suffix (".png", ".pdf", ".svg", ...), letters in any
// case: DOS names have no case, so PLOT.SVG is a plot too.
inline bool has_suffix(std::string_view path, std::string_view suffix) {
  if (path.size() < suffix.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  path.remove_prefix(path.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (lower(path[i]) != lower(suffix[i])) return false;
  return true;
}

}  // namespace pc
