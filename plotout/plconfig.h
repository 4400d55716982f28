// plconfig.txt in the current folder: the serial line plotout used last,
// five numbers on one line. Its own small library, so that hpgl_probe takes
// the stored line exactly as plotout does.
#pragma once

namespace plotout {

struct LineParams {
  int port;    // 1 for COM1, 2 for COM2
  int baud;    // one of the BIOS's rates
  int parity;  // 0 none, 1 odd, 2 even
  int stop;    // stop bits, 1 or 2
  int data;    // data bits, 7 or 8
};

// The stored parameters, read as a DOS text file with "%d %d %d %d %d"; false
// (p then undefined) when there is no such file or it holds fewer than five.
bool read_plconfig(LineParams& p);

// Replaced whole, so that a failed write leaves the stored parameters as they
// were; a file the user may not write is not replaced. False when the file
// was not written.
bool write_plconfig(const LineParams& p);

}  // namespace plotout
