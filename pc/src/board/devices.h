// Devices at the far end of the parallel and serial ports.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "com/flow.h"
#include "serial_line.h"

namespace pc {

// Printer on LPT1. Status bits as INT 17h returns them in AH: 80h not busy,
// 10h selected, 08h I/O error, 01h time-out; a ready printer answers 90h.
class Printer {
 public:
  virtual ~Printer() = default;
  virtual std::uint8_t status() = 0;
  virtual std::uint8_t print(std::uint8_t byte) = 0;  // returns the status
  virtual std::uint8_t initialise() = 0;              // the port's INIT line; the status
  virtual void finish() {}                            // at power off
};
// PC_LPT1 path: .png (any case) = emulated Epson 9-pin printer writing its
// pages there (name.png, name-2.png, ...); .pdf = the same printer writing
// one PDF; cups: or cups:NAME = the same printer's PDF to the system's
// spooler; anything else gets the raw bytes. Null when the path is empty,
// or when it cannot be opened or reached (reported once).
std::unique_ptr<Printer> open_printer(const std::string& path);

// Serial port. Status words as INT 14h returns them: line status in the
// high byte, modem status in the low byte. INT 14h decodes the
// initialisation byte into the line's settings for every back end. A port whose device has failed
// reports it once on standard error and answers time-out (8000h) from then on.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  virtual std::uint16_t init(const SerialLine& line) = 0;
  virtual std::uint16_t send(std::uint8_t byte) = 0;
  virtual std::uint16_t status() = 0;
  // A byte from the far end in AL, AH 0; time-out (80h in AH) when none comes
  // within the port's wait.
  virtual std::uint16_t receive() { return 0x8000; }
  virtual void finish() {}  // at power off: the plotter's drawing is written
};
// PC_COMn path: a terminal device = a serial device set as the program
// sets the line; .svg (any case) = emulated HP-GL plotter (6130h while
// its handshake is raised); anything else = the raw byte stream, always ready (6130h).
// flow says how a serial device's far end holds the computer back.
// Null when it cannot be opened (reported once).
std::unique_ptr<SerialPort> open_serial(const std::string& path, Flow flow = Flow::dsr_cts);

}  // namespace pc

namespace pc {
// Finishes every device that was opened (pages printed, drawings written). At power off.
void devices_power_off();
}  // namespace pc
