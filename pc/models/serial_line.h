// The character format of a serial line, as the computer sets it and every
// far end (a real port, the emulated plotter in modelled time) takes it.
#pragma once

namespace pc {

enum class Parity : char { none = 'N', odd = 'O', even = 'E' };

struct SerialLine {
  int baud = 9600;
  int data_bits = 8;  // 5 to 8
  Parity parity = Parity::none;
  int stop_bits = 1;  // 1 or 2
  // Bits on the line per character: start, data, parity, stop.
  int bits_per_character() const {
    return 1 + data_bits + (parity == Parity::none ? 0 : 1) + stop_bits;
  }
};

}  // namespace pc
