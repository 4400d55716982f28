// The machine's settings and its power switch.
#include "machine.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "devices.h"
#include "dos/keyboard.h"
#include "host/terminal.h"
#include "machine_internal.h"
#include "memory_map.h"
#include "video/display.h"

namespace pc {

namespace {

Settings read_settings() {
  Settings s;
  auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  std::string a = env("PC_ADAPTER");
  if (a.empty() || a == "ega")
    s.adapter = Adapter::ega;
  else if (a == "cga")
    s.adapter = Adapter::cga;
  else if (a == "hercules")
    s.adapter = Adapter::hercules;
  else if (a == "mono")
    s.adapter = Adapter::mono;
  else {
    // An unknown card counts as none with graphics.
    report_setting("PC_ADAPTER=" + a +
                   ": unknown adapter (ega, cga, hercules or mono); no graphics adapter fitted");
    s.adapter = Adapter::mono;
  }
  s.screen = env("PC_SCREEN");
  if (!s.screen.empty() && !screen_image_name(s.screen)) {
    report_setting("PC_SCREEN=" + s.screen + ": not a .png or .pbm name; no screen image is made");
    s.screen.clear();
  }
  s.lpt1 = env("PC_LPT1");
  // The printer's paper: US letter, or A4.
  std::string paper = env("PC_LPT1_PAPER");
  if (paper == "a4" || paper == "A4")
    s.lpt1_paper = Paper::a4;
  else if (!paper.empty() && paper != "letter")
    report_setting("PC_LPT1_PAPER=" + paper + ": unknown paper (letter or a4); using letter");
  s.com[0] = env("PC_COM1");
  s.com[1] = env("PC_COM2");
  std::string w = env("PC_COM_WAIT");
  if (!w.empty()) {
    char* end = nullptr;
    double v = std::strtod(w.c_str(), &end);
    if (end && *end == 0 && v > 0 && v < 1e6)
      s.com_wait = v;
    else
      report_setting("PC_COM_WAIT=" + w + ": not a positive number of seconds; using 10");
  }

  // The emulated plotter and the serial lines.
  std::string b = env("PC_PLOTTER_BUFFER");
  if (!b.empty()) {
    char* end = nullptr;
    unsigned long v = std::strtoul(b.c_str(), &end, 10);
    if (b[0] >= '0' && b[0] <= '9' && end && *end == 0 && v >= 1 && v <= 1000000)
      s.plotter_buffer = v;
    else
      report_setting("PC_PLOTTER_BUFFER=" + b +
                     ": not a number of bytes from 1 to 1000000; using " +
                     std::to_string(s.plotter_buffer));
  }
  std::string sheet = env("PC_PLOTTER_PAPER");
  if (!sheet.empty()) {
    if (sheet == "a4" || sheet == "a3" || sheet == "letter" || sheet == "none")
      s.plotter_paper = sheet;
    else
      report_setting("PC_PLOTTER_PAPER=" + sheet +
                     ": unknown paper (a4, a3, letter or none); using a4");
  }
  std::string h = env("PC_PLOTTER_HANDSHAKE");
  if (h == "ignored")
    s.plotter_handshake = false;
  else if (!h.empty() && h != "kept")
    report_setting("PC_PLOTTER_HANDSHAKE=" + h + ": kept or ignored; using kept");
  for (int i = 0; i < 2; ++i) {
    const std::string name = "PC_COM" + std::to_string(i + 1) + "_FLOW";
    std::string f = env(name.c_str());
    if (f.empty() || f == "dsr-cts")
      s.com_flow[i] = Flow::dsr_cts;
    else if (f == "xon-xoff")
      s.com_flow[i] = Flow::xon_xoff;
    else if (f == "rts-cts")
      s.com_flow[i] = Flow::rts_cts;
    else if (f == "none")
      s.com_flow[i] = Flow::none;
    else
      report_setting(name + "=" + f +
                     ": unknown flow (dsr-cts, xon-xoff, rts-cts or none); using dsr-cts");
  }
  // The display: where graphics mode is shown.
  const std::string d = env("PC_DISPLAY");
  if (d == "window")
    s.display = DisplayKind::window;
  else if (d == "sixel")
    s.display = DisplayKind::sixel;
  else if (d == "braille")
    s.display = DisplayKind::braille;
  else if (d == "none")
    s.display = DisplayKind::none;
  else if (!d.empty() && d != "auto")
    report_setting("PC_DISPLAY=" + d + ": not auto, window, sixel, braille or none; using auto");
  return s;
}

bool powered_off = false;

}  // namespace

const Settings& settings() {
  static const Settings s = read_settings();
  return s;
}

void report_setting(const std::string& what) {
  // Never freed: devices still report while the machine powers off at exit.
  static auto* said = new std::set<std::string>;
  if (!said->insert(what).second) return;
  // A setting's value may hold any byte: control bytes are shown escaped,
  // never sent to the terminal as they are.
  std::string shown;
  for (unsigned char c : what) {
    if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      shown += esc;
    } else {
      shown += char(c);
    }
  }
  // Said on the terminal while it shows the picture, it would be drawn over
  // and lost with the alternate screen: the terminal keeps it until then.
  if (host::terminal::hold_report("pc: " + shown + "\n")) return;
  std::fprintf(stderr, "pc: %s\n", shown.c_str());
  std::fflush(stderr);
}

namespace {
bool lost = false;
}  // namespace

void report_lost(const std::string& what) {
  lost = true;
  report_setting(what);
}

bool output_lost() { return lost; }

void detail::start_machine() {
  if (detail::powered) return;
  detail::powered = true;
  settings();
  detail::memory_power_on();
  console_power_on();
  video_power_on();
  serial_power_on();
  std::atexit(power_off);
}

void key_typed(Key key) { dos::keyboard::push(key); }
void wake_keyboard() { dos::keyboard::wake(); }
void give_back_typed(const std::string& bytes) { dos::keyboard::unread(bytes); }

void dos_point(DosPoint point) {
  switch (point) {
    case DosPoint::output:
      display::poll();
      break;
    case DosPoint::key_wait:
      display::key_wait();
      break;
    case DosPoint::woken:
      display::interrupted();
      break;
  }
}

void power_off() {
  if (powered_off) return;
  powered_off = true;
  files_power_off(true);
  display::shutdown();
  devices_power_off();
  console_power_off();
}

}  // namespace pc
