// INT 14h: the serial ports COM1 and COM2. Each port's device is opened from
// its setting on the port's first call, so a program that never uses a port
// leaves its file alone.
#include <cmath>
#include <memory>
#include <string>

#include "bios/services.h"
#include "board/machine_internal.h"
#include "board/reports.h"
#include "com/ports.h"
#include "com/serial_port.h"
#include "com/settings.h"
#include "pc/bios.h"
#include "pc/memory.h"

namespace pc {

// Null until the port's first call; then the device or the port without one.
SerialPort* detail::serial_ports[2] = {};

namespace {

std::unique_ptr<SerialPort> devices[2];  // null: no port

// Once per port, out of the way of the calls that send.
[[gnu::noinline, gnu::cold]] void open_port(unsigned index) {
  SerialPort*& port = detail::serial_ports[index];
  port = &serial::no_port();
  if (serial::device_path(index).empty()) {
    const std::string name = "PC_COM" + std::to_string(index + 1);
    report_setting(name + " is not set: no serial port (" + name +
                   "=plot.svg connects a plotter that draws)");
  }
  devices[index] = open_serial(serial::device_path(index), serial::flow(index));
  if (devices[index]) port = devices[index].get();
}

// AL of function 00h: baud code in bits 7-5, parity in bits 4-3 (01 odd,
// 11 even, otherwise none), two stop bits when bit 2 is set, word length
// 5 + bits 1-0.
SerialLine line_of(std::uint8_t init) {
  const int parity = (init >> 3) & 3;
  return {.baud = serial_baud_rates[init >> 5],
          .data_bits = 5 + (init & 3),
          .parity = parity == 1   ? Parity::odd
                    : parity == 3 ? Parity::even
                                  : Parity::none,
          .stop_bits = init & 4 ? 2 : 1};
}

[[gnu::noinline]] void init_port(SerialPort& p, Regs& regs) {
  regs.x.ax = p.init(line_of(regs.h.al));
}

// The port's first call: its device is opened, then the call is served.
[[gnu::cold, gnu::noinline]] void first_call(Regs& regs) {
  open_port(regs.x.dx);
  bios_serial(regs);
}

}  // namespace

void bios_serial(Regs& regs) {
  const unsigned index = regs.x.dx;
  if (index > 1) {
    regs.x.ax = serial::time_out;
    return;
  }
  SerialPort* p = detail::serial_ports[index];
  if (!p) [[unlikely]]
    return first_call(regs);
  // Sending and the status first: a sender calls both for every byte.
  const std::uint8_t function = regs.h.ah;
  if (function == 0x03) {
    regs.x.ax = p->status();
  } else if (function == 0x01) {
    regs.x.ax = p->send(regs.h.al);
  } else if (function == 0x00) {
    init_port(*p, regs);
  } else if (function == 0x02) {
    regs.x.ax = p->receive();
  } else {
    regs.x.ax = serial::time_out;
  }
}

// The time-outs of COM1 to COM4 (bytes 0040:007C to 007F), in whole seconds
// here: what a sender waits for the far end to be ready.
void serial_power_on() {
  double seconds = std::ceil(serial::wait_seconds());
  auto wait = std::uint8_t(seconds < 1 ? 1 : seconds > 255 ? 255 : seconds);
  for (std::uint16_t i = 0; i < 4; ++i) poke(0x0040, std::uint16_t(0x007C + i), wait);
}

// The ports finish their devices; a port used again (by a check that runs
// program after program in one process) opens its device anew.
void serial_power_off() {
  for (unsigned i = 0; i < 2; ++i) {
    if (devices[i]) devices[i]->finish();
    devices[i].reset();
    detail::serial_ports[i] = nullptr;
  }
}

}  // namespace pc
