// The video card: one class per card (ega.cpp, cga.cpp, hercules.cpp, mono.cpp), chosen once
// from the table of cards (table.cpp). A card owns its memory map, its I/O ports, the BIOS
// modes it runs and what a mode set clears, its equipment bits and boot state, and how it
// decodes what it shows. It tells the display whenever that changes; it never calls the BIOS.
#pragma once
#include <cstdint>

#include "video/display.h"

namespace pc::video {

class Card {
 public:
  virtual ~Card() = default;

  // Points the page map's entries for A0000h-BFFFFh at the memory that answers there.
  virtual void map(std::uint8_t* pages[256]) = 0;

  // I/O ports: a card without registers of its own ignores writes and reads FFh.
  virtual void out(std::uint16_t port, std::uint8_t value);
  virtual std::uint8_t in(std::uint16_t port);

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

// Memory seen from..to (page aligned) is base, repeated every size bytes.
inline void map_range(std::uint8_t* pages[256], std::uint32_t from, std::uint32_t to,
                      std::uint8_t* base, std::uint32_t size) {
  for (std::uint32_t a = from; a < to; a += 0x1000) pages[a >> 12] = base + ((a - from) % size);
}

// Fills memory with a pair of bytes (a character and its attribute, or zeros).
inline void fill(std::uint8_t* p, std::uint32_t bytes, std::uint8_t even, std::uint8_t odd) {
  for (std::uint32_t i = 0; i + 1 < bytes; i += 2) p[i] = even, p[i + 1] = odd;
}

// The colour graphics card's modes, which the EGA runs too: 0-1 40 x 25 text, 2-3 80 x 25,
// 6 640 x 200 in two banks; others show nothing, as colour graphics is not modelled.
Layout cga_mode_layout(int mode);

}  // namespace pc::video
