// The printer on LPT1 as INT 17h sees it, whatever PC_LPT1 names.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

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
// PC_LPT1 path, by the table of printer ends (printer.cpp): .png (any case) =
// the emulated printer writing its pages there (name.png, name-2.png, ...);
// .pdf = the same printer writing one PDF; cups: or cups:NAME = the same
// printer's PDF to the system's spooler; anything else gets the raw bytes. Null when the path is
// empty, or when it cannot be opened or reached (reported once).
std::unique_ptr<Printer> open_printer(const std::string& path);

}  // namespace pc
