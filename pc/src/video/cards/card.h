// The video card: one class per card (ega.cpp, cga.cpp, hercules.cpp, mono.cpp), chosen once
// from the table of cards (table.cpp). A card maps its memory and claims its I/O ports on
// the bus, and owns the BIOS modes it runs and what a mode set clears, its equipment bits and
// boot state, and how it decodes what it shows. It tells the display whenever that changes; it
// never calls the BIOS.
#pragma once
#include <cstdint>

#include "video/display.h"

namespace pc::video {

class Card {
 public:
  virtual ~Card() = default;

  // Plugged into the bus at power on, before anything reads memory: its memory
  // mapped, and its ports claimed if it has registers of its own.
  virtual void plug_in() = 0;

  // What the BIOS learns from the card: the mode it boots in, bits 4-5 of the
  // equipment word, and whether it runs a BIOS mode.
  virtual int boot_mode() const = 0;
  virtual std::uint16_t equipment_bits() const = 0;
  virtual bool supports(int mode) const = 0;

  // Power on: the blank text screen in its memory and its own BIOS data bytes.
  void boot();
  // BIOS mode set (a mode it supports): the mode programmed, its memory cleared.
  void set_mode(int mode);
  // The CRTC's cursor position, as the BIOS sets it; the terminal cursor follows.
  void set_cursor(int row, int col);

  // How the card decodes what it shows now.
  virtual Layout layout() const = 0;

 protected:
  virtual void power_on() = 0;
  virtual void program(int mode) = 0;

  // Every change of what the card shows goes through here, so that the display
  // hears of it before (a graphics page being left) and after (what shows now).
  template <class Change>
  void reprogram(Change&& change) {
    display::changing();
    change();
    display::changed(layout());
  }
};

// The fitted card, chosen on first use by PC_ADAPTER from the cards' table
// (table.cpp), and the word that named it.
Card& card();
const char* fitted_card();

// Fills memory with a pair of bytes (a character and its attribute, or zeros).
inline void fill(std::uint8_t* p, std::uint32_t bytes, std::uint8_t even, std::uint8_t odd) {
  for (std::uint32_t i = 0; i + 1 < bytes; i += 2) p[i] = even, p[i + 1] = odd;
}

// The colour graphics card's modes, which the EGA runs too: 0-1 40 x 25 text, 2-3 80 x 25,
// 6 640 x 200 in two banks; others show nothing, as colour graphics is not modelled.
Layout cga_mode_layout(int mode);

}  // namespace pc::video
