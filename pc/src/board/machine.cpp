// The machine's reports and its power switch.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "board/machine_internal.h"
#include "board/memory_map.h"
#include "board/power.h"
#include "board/reports.h"
#include "board/settings.h"
#include "host/shown.h"
#include "host/terminal.h"

namespace pc {

namespace {

bool powered_off = false;

// Every report goes here: each is said once, whoever says it.
void say_once(const std::string& what) {
  // Never freed: devices still report while the machine powers off at exit.
  static auto* said = new std::set<std::string>;
  if (!said->insert(what).second) return;
  // A setting's value or a device's answer may hold any byte: none that the
  // terminal would act on is sent to it as it is.
  const std::string shown = host::shown(what);
  // Said on the terminal while it shows the picture, it would be drawn over
  // and lost with the alternate screen: the terminal keeps it until then.
  if (host::terminal::hold_report("pc: " + shown + "\n")) return;
  std::fprintf(stderr, "pc: %s\n", shown.c_str());
  std::fflush(stderr);
}

bool lost = false;

}  // namespace

void report_setting(const std::string& what) { say_once(what); }

void report_device(const std::string& what) { say_once(what); }

void report_lost(const std::string& what) {
  lost = true;
  say_once(what);
}

bool output_lost() { return lost; }

namespace {
// A return from main, or the C library's exit, ends as dos::exit does: a run
// that would end well ends with 1 when a device's output was lost (a grlib
// client's printed copy, say).
void power_off_at_exit(int status, void*) {
  power_off();
  if (status != 0 || !lost) return;
  std::fflush(nullptr);
  std::_Exit(1);
}
}  // namespace

void detail::start_machine() {
  if (detail::powered) return;
  detail::powered = true;
  read_settings();
  detail::memory_power_on();
  card_power_on();
  display_power_on();
  console_power_on();
  video_power_on();
  record_power_on();
  serial_power_on();
  ::on_exit(power_off_at_exit, nullptr);
}

void power_off() {
  if (powered_off) return;
  powered_off = true;
  files_power_off(true);
  record_power_off();  // the screen as it was last, before the view closes
  display_power_off();
  // Every device that was opened finishes: the printer its last page, the
  // plotter its drawing, raw captures their buffered bytes.
  printer_power_off();
  serial_power_off();
  console_power_off();
}

}  // namespace pc
