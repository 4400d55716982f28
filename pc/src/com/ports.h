// The back ends of the serial ports and the status words they answer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "board/reports.h"
#include "com/serial_port.h"

namespace pc::serial {

// Line status (high byte) and modem status (low byte) bits of INT 14h.
constexpr std::uint16_t time_out = 0x8000;
constexpr std::uint16_t shift_empty = 0x4000;    // transmitter shift register empty
constexpr std::uint16_t holding_empty = 0x2000;  // transmitter holding register empty
constexpr std::uint16_t data_ready = 0x0100;
constexpr std::uint16_t carrier = 0x0080;
constexpr std::uint16_t ring = 0x0040;
constexpr std::uint16_t dsr = 0x0020;
constexpr std::uint16_t cts = 0x0010;

// A device that always takes the next byte: both transmitter registers empty,
// data ready (a modem line that is never looked at), DSR and CTS raised.
constexpr std::uint16_t always_ready = shift_empty | holding_empty | data_ready | dsr | cts;

// The port of a PC_COMn that has no device: every function reports time-out.
SerialPort& no_port();

// Each reports its own failures once (pc::report_setting) and is null when
// the path cannot be opened.
std::unique_ptr<SerialPort> open_raw(const std::string& path);
std::unique_ptr<SerialPort> open_plotter(const std::string& path);
std::unique_ptr<SerialPort> open_device(const std::string& path, Flow flow);

// Is path a terminal device (a serial port, a pseudo-terminal)?
bool is_tty_device(const std::string& path);

}  // namespace pc::serial
