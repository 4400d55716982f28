// Included after pc/src/console.cpp in a fuzz target's own file: makes the
// console's input state fresh, as at the start of a program, for the next input.
#pragma once

namespace pc {
namespace {
[[maybe_unused]] void fresh_console_input() {
  ahead.clear();
  at_eof = false;
  slot = -1;
  line_rest.clear();
  if (line_stream) std::fclose(line_stream);
  line_stream = nullptr;
}
}  // namespace
}  // namespace pc
