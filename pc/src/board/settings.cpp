#include "board/settings.h"

#include <algorithm>
#include <cstdlib>

#include "board/reports.h"
#include "video/display.h"

namespace pc {

namespace {

using Kind = Setting::Kind;
using Value = Setting::Value;

const std::vector<Setting>& table() {
  static const std::vector<Setting> rows = {
      {.names = {"PC_ADAPTER"},
       .help = "the video card",
       .words = {"ega", "cga", "hercules", "mono"},
       .refusal = "unknown adapter ({words})",
       // An unknown card counts as none with graphics.
       .instead = "no graphics adapter fitted",
       .refused_word = "mono",
       .take =
           [](Settings& s, std::size_t, const Value& v) {
             constexpr Adapter cards[] = {Adapter::ega, Adapter::cga, Adapter::hercules,
                                          Adapter::mono};
             s.adapter = cards[v.word];
           }},
      {.names = {"PC_SCREEN"},
       .kind = Kind::path,
       .help = "a .png or .pbm file that gets the graphics screen",
       .unset = "none",
       .fits = screen_image_name,
       .refusal = "not a .png or .pbm name",
       .instead = "no screen image is made",
       .take = [](Settings& s, std::size_t, const Value& v) { s.screen = v.text; }},
      {.names = {"PC_LPT1"},
       .kind = Kind::path,
       .help = "the printer: a .png file for its pages, a .pdf file, cups: or cups:NAME for the "
               "system's printer, or a file or device for the raw stream",
       .unset = "no printer: the status says I/O error",
       .take = [](Settings& s, std::size_t, const Value& v) { s.lpt1 = v.text; }},
      {.names = {"PC_LPT1_PAPER"},
       .help = "the printer's paper",
       .words = {"letter", "a4"},
       .aliases = {{"A4", "a4"}},
       .refusal = "unknown paper ({words})",
       .take =
           [](Settings& s, std::size_t, const Value& v) {
             constexpr Paper papers[] = {Paper::letter, Paper::a4};
             s.lpt1_paper = papers[v.word];
           }},
      {.names = {"PC_COM1", "PC_COM2"},
       .kind = Kind::path,
       .help = "the serial ports: a serial device, a .svg file for an emulated plotter's "
               "drawing, or a file for the raw stream",
       .unset = "no port: initialisation reports time-out",
       .take = [](Settings& s, std::size_t port, const Value& v) { s.com[port] = v.text; }},
      {.names = {"PC_COM_WAIT"},
       .kind = Kind::number,
       .help = "seconds to wait for the plotter's DSR and CTS",
       .unset = "10",
       .low = 0,
       .high = 1e6,
       .refusal = "not a positive number of seconds",
       .take = [](Settings& s, std::size_t, const Value& v) { s.com_wait = v.number; }},
      {.names = {"PC_PLOTTER_BUFFER"},
       .kind = Kind::number,
       .help = "bytes in the emulated plotter's buffer",
       .unset = "1024",
       .whole = true,
       .low = 1,
       .high = 1000000,
       .refusal = "not a number of bytes from {low} to {high}",
       .take = [](Settings& s, std::size_t,
                  const Value& v) { s.plotter_buffer = std::size_t(v.number); }},
      {.names = {"PC_PLOTTER_PAPER"},
       .help = "the sheet in the emulated plotter",
       .words = {"a4", "a3", "letter", "none"},
       .refusal = "unknown paper ({words})",
       .take =
           [](Settings& s, std::size_t, const Value& v) {
             constexpr hpgl::Paper sheets[] = {hpgl::Paper::a4, hpgl::Paper::a3,
                                               hpgl::Paper::letter, hpgl::Paper::none};
             s.plotter_paper = v.text;
             s.plotter_sheet = sheets[v.word];
           }},
      {.names = {"PC_PLOTTER_HANDSHAKE"},
       .help = "whether the emulated plotter drops its handshake when its buffer fills",
       .words = {"kept", "ignored"},
       .refusal = "{words}",
       .take = [](Settings& s, std::size_t, const Value& v) { s.plotter_handshake = v.word == 0; }},
      {.names = {"PC_COM1_FLOW", "PC_COM2_FLOW"},
       .help = "how the plotter on a serial device holds the computer back (poll: the driver "
               "asks its free buffer, ESC . B, before each block)",
       .words = {"dsr-cts", "xon-xoff", "rts-cts", "none", "poll"},
       .refusal = "unknown flow ({words})",
       .take =
           [](Settings& s, std::size_t port, const Value& v) {
             constexpr Flow flows[] = {Flow::dsr_cts, Flow::xon_xoff, Flow::rts_cts, Flow::none,
                                       Flow::poll};
             s.com_flow[port] = flows[v.word];
           }},
      {.names = {"PC_DISPLAY"},
       .help = "where graphics mode is shown",
       .words = {"auto", "window", "kitty", "sixel", "braille", "none"},
       .refusal = "not {words}",
       .take =
           [](Settings& s, std::size_t, const Value& v) {
             constexpr DisplayKind views[] = {DisplayKind::automatic, DisplayKind::window,
                                              DisplayKind::kitty,     DisplayKind::sixel,
                                              DisplayKind::braille,   DisplayKind::none};
             s.display = views[v.word];
           }},
  };
  return rows;
}

// "a, b or c"
std::string listed(const std::vector<const char*>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i]);
  return text;
}

std::string whole_text(double v) { return std::to_string((long long)v); }

std::string filled(std::string text, const Setting& row) {
  const std::pair<std::string, std::string> fields[] = {{"{words}", listed(row.words)},
                                                        {"{low}", whole_text(row.low)},
                                                        {"{high}", whole_text(row.high)}};
  for (const auto& [field, by] : fields)
    if (auto at = text.find(field); at != std::string::npos) text.replace(at, field.size(), by);
  return text;
}

bool parse(const Setting& row, const std::string& text, Value& v) {
  v.text = text;
  switch (row.kind) {
    case Kind::words:
      for (const Setting::Alias& a : row.aliases)
        if (text == a.spelling) return parse(row, a.word, v);
      for (std::size_t i = 0; i < row.words.size(); ++i)
        if (text == row.words[i]) {
          v.word = i;
          return true;
        }
      return false;
    case Kind::path:
      return !row.fits || row.fits(text);
    case Kind::number: {
      char* end = nullptr;
      if (row.whole) {
        if (text[0] < '0' || text[0] > '9') return false;
        v.number = double(std::strtoul(text.c_str(), &end, 10));
        return *end == 0 && v.number >= row.low && v.number <= row.high;
      }
      v.number = std::strtod(text.c_str(), &end);
      return *end == 0 && v.number > row.low && v.number < row.high;
    }
  }
  return false;
}

}  // namespace

std::span<const Setting> setting_table() { return table(); }

Settings read_settings() {
  Settings s;
  for (const Setting& row : table())
    for (std::size_t port = 0; port < row.names.size(); ++port) {
      Value v;
      if (row.kind != Kind::path) parse(row, row.default_text(), v);
      row.take(s, port, v);
      const char* name = row.names[port];
      const char* set = std::getenv(name);
      // Empty is unset.
      if (!set || !*set) continue;
      if (parse(row, set, v)) {
        row.take(s, port, v);
        continue;
      }
      report_setting(std::string(name) + "=" + set + ": " + filled(row.refusal, row) + "; " +
                     (row.instead ? row.instead : "using " + row.default_text()));
      if (row.refused_word && parse(row, row.refused_word, v)) row.take(s, port, v);
    }
  return s;
}

std::string settings_help() {
  // The help of each setting starts in this column and wraps there too.
  constexpr std::size_t column = 24, width = 79;
  std::string text = "The machine it runs on is described by the environment:\n";
  for (const Setting& row : table()) {
    std::string names;
    for (const char* n : row.names) names += (names.empty() ? "" : ", ") + std::string(n);
    std::string help = row.help;
    if (!row.words.empty()) help += ": " + listed(row.words);
    if (row.whole) help += ", " + whole_text(row.low) + " to " + whole_text(row.high);
    help += " (default " + row.default_text() + ")";
    // Split at spaces, but "(default" never ends a line.
    std::vector<std::string> words;
    for (std::size_t at = 0, end; at <= help.size(); at = end + 1) {
      end = std::min(help.find(' ', at), help.size());
      if (!words.empty() && words.back() == "(default")
        words.back().append(" ").append(help, at, end - at);
      else
        words.push_back(help.substr(at, end - at));
    }

    std::string line = "  " + names;
    if (line.size() + 2 > column) {
      text += line + "\n";
      line.clear();
    }
    line.resize(column, ' ');
    bool first = true;
    for (const std::string& word : words) {
      if (!first && line.size() + 1 + word.size() > width) {
        text += line + "\n";
        line.assign(column, ' ');
        first = true;
      }
      line += (first ? "" : " ") + word;
      first = false;
    }
    text += line + "\n";
  }
  return text;
}

}  // namespace pc
