// The machine's settings: every part's rows read, refused and described alike.
#include "board/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "board/reports.h"

namespace pc {

using Kind = Setting::Kind;
using Value = Setting::Value;

// The parts with settings, in the order the machine reads them: each part's
// file holds its rows.
std::span<const Setting> card_settings();     // video/cards/card.cpp: the card
std::span<const Setting> screen_settings();   // video/screen_image.cpp: PC_SCREEN
std::span<const Setting> printer_settings();  // lpt/settings.cpp: the parallel port
std::span<const Setting> serial_settings();   // com/settings.cpp: the serial ports
std::span<const Setting> plotter_settings();  // com/plotter_settings.cpp: the emulated plotter
std::span<const Setting> flow_settings();     // com/settings.cpp: a serial device's flow
std::span<const Setting> view_settings();     // video/views/table.cpp: where graphics shows
std::span<const Setting> record_settings();   // record/recorder.cpp: PC_RECORD

namespace {

const std::vector<Setting>& table() {
  static const std::vector<Setting> rows = [] {
    std::vector<Setting> all;
    for (auto part : {card_settings, screen_settings, printer_settings, serial_settings,
                      plotter_settings, flow_settings, view_settings, record_settings})
      for (const Setting& row : part()) all.push_back(row);
    return all;
  }();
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

// Digits with at most one point among them, then perhaps an exponent, after
// the leading blanks the setting has always taken: no sign, hexadecimal,
// infinity or NaN, which strtod would take too.
bool plain_decimal(const std::string& text) {
  std::size_t i = 0, digits = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const auto digit = [&] { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  for (; digit(); ++i) ++digits;
  if (i < text.size() && text[i] == '.')
    for (++i; digit(); ++i) ++digits;
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digit()) return false;
    while (digit()) ++i;
  }
  return i == text.size();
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
      if (!plain_decimal(text)) return false;
      v.number = std::strtod(text.c_str(), &end);
      return *end == 0 && std::fpclassify(v.number) != FP_SUBNORMAL && v.number > row.low &&
             v.number < row.high;
    }
  }
  return false;
}

}  // namespace

std::span<const Setting> setting_table() { return table(); }

void read_settings() {
  static bool read = false;
  if (read) return;
  read = true;
  for (const Setting& row : table())
    for (std::size_t port = 0; port < row.names.size(); ++port) {
      Value v;
      if (row.kind == Kind::number || (row.kind == Kind::words && !*row.unset))
        parse(row, row.default_text(), v);
      row.take(port, v);
      const char* name = row.names[port];
      const char* set = std::getenv(name);
      // Empty is unset.
      if (!set || !*set) continue;
      if (parse(row, set, v)) {
        row.take(port, v);
        continue;
      }
      report_setting(std::string(name) + "=" + set + ": " + filled(row.refusal, row) + "; " +
                     (row.instead ? row.instead : "using " + row.default_text()));
      if (row.refused_word && parse(row, row.refused_word, v)) row.take(port, v);
    }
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
