// A serial port's far end as INT 14h sees it, whatever PC_COMn names.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "com/flow.h"
#include "serial_line.h"

namespace pc {

// Serial port. Status words as INT 14h returns them: line status in the
// high byte, modem status in the low byte. INT 14h decodes the
// initialisation byte into the line's settings for every back end. A port whose device has failed
// reports it once on standard error and answers time-out (8000h; a serial device's with the
// modem lines its flow reads as raised) from then on.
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
// sets the line; .svg (any case) = the emulated plotter (6130h while
// its handshake is raised); anything else = the raw byte stream, always ready (6130h).
// flow says how a serial device's far end holds the computer back.
// Null when it cannot be opened (reported once).
std::unique_ptr<SerialPort> open_serial(const std::string& path, Flow flow = Flow::dsr_cts);

}  // namespace pc
