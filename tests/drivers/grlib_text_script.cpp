// Runs grlib's text, hardcopy and text-screen calls named on the command line.
// Strings are given in UTF-8 and handed to grlib in code page 866 (bytes that
// are not UTF-8 pass unchanged, so raw codes can be given too).
//   init | text | end | setsize | mode N | movep X Y | put X Y | line X1 Y1 X2 Y2
//   fill V (every byte of the page) | cur (prints cur_x cur_y)
//   grtext X Y STR | grcur STR
//   hard C1 C2 R1 R2 | prn B | status (INT 17h 02h, prints AH)
//   twrite ROW COL STR | tclear | tcursor ROW COL | regs (AX BX CX DX after the last call)
//   poke8 SEG OFF V | dump SEG OFF N (hex bytes) | cells (the card's text cells)
//   outb PORT V | biosmode N (INT 10h 00h)
//   bioscursor (the cursor of page 0 in the BIOS data area) | say TEXT
//   pidfile PATH (the process id, for a test that signals it)
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "grlib/grlib.h"
#include "pc/bios.h"
#include "pc/console.h"
#include "pc/cp866.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "video/display.h"

using namespace grlib;

int main(int argc, char** argv) {
  auto n = [&](int& i) { return std::int16_t(std::strtol(argv[++i], nullptr, 0)); };
  auto str = [&](int& i) { return pc::utf8_to_cp866(argv[++i]); };
  for (int i = 1; i < argc; ++i) {
    std::string c = argv[i];
    if (c == "init")
      initgr();
    else if (c == "text")
      to_text();
    else if (c == "end")
      endgr();
    else if (c == "setsize")
      set_printer_size();
    else if (c == "mode")
      pix_mode = n(i);
    else if (c == "movep") {
      auto X = n(i);
      move_pix(X, n(i));
    } else if (c == "put") {
      auto X = n(i);
      put_pix(X, n(i));
    } else if (c == "line") {
      auto a = n(i), b = n(i), d = n(i);
      line_pix(a, b, d, n(i));
    } else if (c == "fill") {
      auto v = std::uint8_t(n(i));
      for (int y = 0; y <= Y__max; ++y)
        for (int x = 0; x <= X__max / 8; ++x)
          pc::poke(video_base, std::uint16_t(row_offset[y] + x), v);
    } else if (c == "cur")
      pc::dos::printf("cur %d %d\n", cur_x, cur_y);
    else if (c == "grtext") {
      auto X = n(i), Y = n(i);
      gr_text(X, Y, str(i).c_str());
    } else if (c == "grcur")
      gr_text_cur(str(i).c_str());
    else if (c == "hard") {
      auto a = n(i), b = n(i), d = n(i);
      hardcopy(a, b, d, n(i));
    } else if (c == "prn")
      prn_byte(std::uint8_t(n(i)));
    else if (c == "status") {
      regs.h.ah = 0x02;
      regs.x.dx = 0;
      pc::int86(0x17, regs);
      pc::dos::printf("status %02X\n", regs.h.ah);
    } else if (c == "twrite") {
      auto r = n(i), col = n(i);
      text_write(r, col, str(i).c_str());
    } else if (c == "tclear")
      text_clear();
    else if (c == "tcursor") {
      auto r = n(i);
      text_cursor(r, n(i));
    } else if (c == "regs")
      pc::dos::printf("AX %04X BX %04X CX %04X DX %04X\n", regs.x.ax, regs.x.bx, regs.x.cx,
                      regs.x.dx);
    else if (c == "poke8") {
      auto s = std::uint16_t(n(i)), o = std::uint16_t(n(i));
      pc::poke(s, o, std::uint8_t(n(i)));
    } else if (c == "outb") {
      auto port = std::uint16_t(n(i));
      pc::outb(port, std::uint8_t(n(i)));
    } else if (c == "biosmode") {
      pc::Regs r{};
      r.h.al = std::uint8_t(n(i));
      pc::int86(0x10, r);
    } else if (c == "dump") {
      auto s = std::uint16_t(n(i)), o = std::uint16_t(n(i));
      long count = std::strtol(argv[++i], nullptr, 0);
      for (long k = 0; k < count; ++k)
        pc::dos::printf("%02X%s", pc::peek(s, std::uint16_t(o + k)), k + 1 == count ? "\n" : " ");
    } else if (c == "cells") {
      pc::Frame f = pc::current_frame();
      pc::dos::printf("cells %d %d %s\n", f.width, f.height, f.graphics ? "graphics" : "text");
      for (int r = 0; r < f.height && !f.graphics; ++r) {
        for (int col = 0; col < f.width; ++col)
          pc::dos::printf("%04X%s", f.cells[std::size_t(r * f.width + col)],
                          col + 1 == f.width ? "\n" : " ");
      }
    } else if (c == "bioscursor")
      pc::dos::printf("cursor %d %d\n", pc::peek(0x0040, 0x0051), pc::peek(0x0040, 0x0050));
    else if (c == "say")
      pc::dos::printf("%s\n", argv[++i]);
    else if (c == "print")  // UTF-8 text in code page 866, as it stands
      pc::dos::printf("%s", str(i).c_str());
    else if (c == "ask")  // a line of standard input, as a word
      pc::dos::printf("got [%s]\n", pc::dos::scan_word().c_str());
    else if (c == "pidfile") {
      std::FILE* f = std::fopen(argv[++i], "w");
      if (f) std::fprintf(f, "%d\n", int(::getpid())), std::fclose(f);
    } else {
      std::fprintf(stderr, "unknown step %s\n", c.c_str());
      return 2;
    }
  }
  return 0;
}
