// plotout's serial set-up (plotout::setup_port) on an arbitrary plconfig.txt
// and arbitrary keystrokes, with COM1 and COM2 attached to byte sinks that are
// always ready. What must hold, from what the run left behind:
// - the stored parameters are offered exactly when glibc's "%d %d %d %d %d"
//   converts all five from the file as a DOS text file shows it, with the
//   figures of the file;
// - offered and not refused with N: plconfig.txt is left as it was;
// - a plconfig.txt that was rewritten holds five numbers on one line;
// - the run either returns (port initialised, COM1 or COM2 in DX) or ends with
//   status 1 after one of its messages;
// - stored parameters of the offered kinds give their initialisation byte.
// The sanitizers watch the arithmetic on the numbers read.
//
// Input layout: byte 0 is the length of plconfig.txt (FFh: no such file), the
// next bytes are the file, the rest is the keyboard.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dos_text.h"

namespace fuzzcheck {

struct PlconfigCase {
  bool has_file = false;
  std::string file;  // plconfig.txt before the run
  std::string keys;  // standard input
};

inline PlconfigCase plconfig_case(const std::uint8_t* data, std::size_t size) {
  PlconfigCase c;
  if (size == 0) return c;
  c.has_file = data[0] != 0xFF;
  std::size_t n = c.has_file ? std::min<std::size_t>(data[0], size - 1) : 0;
  c.file.assign(reinterpret_cast<const char*>(data) + 1, n);
  c.keys.assign(reinterpret_cast<const char*>(data) + 1 + n, size - 1 - n);
  return c;
}

struct PlconfigOutcome {
  int status = -1;  // -1: setup_port returned; otherwise the exit status
  std::string out;  // standard output (UTF-8)
  bool file_after = false;
  std::string config_after;
  int com_port = 0;
  int com_init = 0;
};

namespace plconfig_detail {

inline bool ends_with(const std::string& s, const std::string& e) {
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

inline std::string four(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%4d", v);
  return b;
}

// Five decimal numbers, one blank between them, a line end after the last.
inline bool five_numbers_line(const std::string& s) {
  int fields = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '-') ++i;
    std::size_t d = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == d || i >= s.size()) return false;
    ++fields;
    char sep = fields == 5 ? '\n' : ' ';
    if (s[i++] != sep) return false;
    if (fields == 5) return i == s.size();
  }
  return false;
}

}  // namespace plconfig_detail

inline std::string judge_plconfig(const PlconfigCase& c, const PlconfigOutcome& o) {
  using namespace plconfig_detail;
  const std::string view = dos_view(c.file);  // what the DOS text file shows
  int p[5] = {0, 0, 0, 0, 0};
  bool valid = false;
  if (c.has_file && !view.empty()) {
    std::FILE* f = open_memory(view);
    valid = std::fscanf(f, "%d %d %d %d %d", &p[0], &p[1], &p[2], &p[3], &p[4]) == 5;
    std::fclose(f);
  }
  const std::string header = "\n\nПараметры последовательного порта по умолчанию:\n\n";
  const bool offered = o.out.compare(0, header.size(), header) == 0;
  if (offered != valid)
    return valid ? "valid stored parameters not offered" : "parameters offered from a bad file";
  if (valid) {
    // "%4s" of the code page 866 word: one byte a letter.
    const std::string parity4 = p[2] == 2 ? " чет" : p[2] != 0 ? "нечет" : " нет";
    std::string shown = header + "Номер последовательного порта: " + four(p[0]) +
                        "\nСкорость в бодах:              " + four(p[1]) +
                        "\nПроверка на четность:          " + parity4 +
                        "\nКоличество стоповых бит:       " + four(p[3]) +
                        "\nДлина кода символов:       " + four(p[4]) +
                        " bits\nВсе правильно? (Y/N) : ";
    if (o.out.compare(0, shown.size(), shown) != 0) return "the stored parameters shown wrongly";
  }
  const bool entering = o.out.find("Введите номер последовательного порта") != std::string::npos;
  if (valid && !entering && (!o.file_after || o.config_after != c.file))
    return "accepted parameters, yet plconfig.txt changed";
  if (!valid && !entering) return "no stored parameters, yet none asked for";
  if (o.file_after && o.config_after != c.file && !five_numbers_line(o.config_after))
    return "plconfig.txt rewritten as \"" + o.config_after + "\"";

  if (o.status == -1) {
    // DX carries the low 16 bits of the index, as on the PC: 65537 reaches COM1.
    const int index = o.com_port & 0xFFFF;
    if (index != 0 && index != 1) return "returned with a port that is not there";
    if (valid && !entering && (p[0] == 1 || p[0] == 2) && (p[2] >= 0 && p[2] <= 2) &&
        (p[3] == 1 || p[3] == 2) && (p[4] == 7 || p[4] == 8)) {
      static const int rates[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
      int code = 0;
      while (code < 8 && rates[code] != p[1]) ++code;
      int want = code << 5 | (p[2] == 2 ? 3 : p[2]) << 3 | (p[3] - 1) << 2 | (p[4] - 5);
      if (code == 8 || o.com_init != want)
        return "initialisation byte " + std::to_string(o.com_init) + " for the stored parameters";
    }
    return {};
  }
  if (o.status != 1) return "ended with status " + std::to_string(o.status);
  for (const char* m : {"\nСкорость в бодах неправильна", "\nВвод закончился, ответа нет\n"})
    if (ends_with(o.out, m)) return {};
  if (o.out.find("\nОшибка инициализации : AH = ") != std::string::npos && ends_with(o.out, "H\n"))
    return {};
  return "ended with status 1 without a message";
}

}  // namespace fuzzcheck
