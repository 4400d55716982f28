// The emulated plotter's settings.
#include "com/plotter_settings.h"

#include <span>
#include <vector>

#include "board/settings.h"

namespace pc::serial {

namespace {

// The sheets by the words PC_PLOTTER_PAPER names them with.
constexpr Word<plot::Paper> sheets[] = {
    {"a4", plot::Paper::a4},
    {"a3", plot::Paper::a3},
    {"letter", plot::Paper::letter},
    {"none", plot::Paper::none},  // no sheet and no limits
};

// Whether the handshake is kept when the buffer fills, by its word.
constexpr Word<bool> handshakes[] = {{"kept", true}, {"ignored", false}};

plot::LineConfig line;

}  // namespace

plot::LineConfig plotter_line() {
  read_settings();
  return line;
}

}  // namespace pc::serial

namespace pc {

std::span<const Setting> plotter_settings() {
  using serial::line;
  static const std::vector<Setting> rows = {
      {.names = {"PC_PLOTTER_BUFFER"},
       .kind = Setting::Kind::number,
       .help = "bytes in the emulated plotter's buffer",
       .unset = "1024",
       .whole = true,
       .low = 1,
       .high = 1000000,
       .refusal = "not a number of bytes from {low} to {high}",
       .take = [](std::size_t, const Setting::Value& v) { line.buffer = std::size_t(v.number); }},
      {.names = {"PC_PLOTTER_PAPER"},
       .help = "the sheet in the emulated plotter",
       .words = words_of(serial::sheets),
       .refusal = "unknown paper ({words})",
       .take = [](std::size_t,
                  const Setting::Value& v) { line.paper = serial::sheets[v.word].value; }},
      {.names = {"PC_PLOTTER_HANDSHAKE"},
       .help = "whether the emulated plotter drops its handshake when its buffer fills",
       .words = words_of(serial::handshakes),
       .refusal = "{words}",
       .take = [](std::size_t,
                  const Setting::Value& v) { line.handshake = serial::handshakes[v.word].value; }},
  };
  return rows;
}

}  // namespace pc
