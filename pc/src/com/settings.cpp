// The serial ports' settings: each port's far end, the wait, each device's flow.
#include "com/settings.h"

#include <span>
#include <vector>

#include "board/settings.h"

namespace pc::serial {

namespace {

// The flows by the words PC_COMn_FLOW names them with.
constexpr Word<Flow> flows[] = {
    {"dsr-cts", Flow::dsr_cts}, {"xon-xoff", Flow::xon_xoff}, {"rts-cts", Flow::rts_cts},
    {"none", Flow::none},       {"poll", Flow::poll},
};

std::string devices[2];
Flow port_flows[2] = {Flow::dsr_cts, Flow::dsr_cts};
double wait = 10.0;

}  // namespace

const std::string& device_path(unsigned port) {
  read_settings();
  return devices[port];
}

Flow flow(unsigned port) {
  read_settings();
  return port_flows[port];
}

double wait_seconds() {
  read_settings();
  return wait;
}

}  // namespace pc::serial

namespace pc {

std::span<const Setting> serial_settings() {
  static const std::vector<Setting> rows = {
      {.names = {"PC_COM1", "PC_COM2"},
       .kind = Setting::Kind::path,
       .help = "the serial ports: a serial device, a .svg file for an emulated plotter's "
               "drawing, or a file for the raw stream",
       .unset = "no port: initialisation reports time-out",
       .take = [](std::size_t port, const Setting::Value& v) { serial::devices[port] = v.text; }},
      {.names = {"PC_COM_WAIT"},
       .kind = Setting::Kind::number,
       .help = "seconds to wait for the plotter's DSR and CTS",
       .unset = "10",
       .low = 0,
       .high = 1e6,
       .refusal = "not a positive number of seconds",
       .take = [](std::size_t, const Setting::Value& v) { serial::wait = v.number; }},
  };
  return rows;
}

std::span<const Setting> flow_settings() {
  static const std::vector<Setting> rows = {
      {.names = {"PC_COM1_FLOW", "PC_COM2_FLOW"},
       .help = "how the plotter on a serial device holds the computer back (poll: the driver "
               "asks its free buffer, ESC . B, before each block)",
       .words = words_of(serial::flows),
       .refusal = "unknown flow ({words})",
       .take =
           [](std::size_t port, const Setting::Value& v) {
             serial::port_flows[port] = serial::flows[v.word].value;
           }},
  };
  return rows;
}

}  // namespace pc
