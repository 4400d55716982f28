// Runs grlib calls named on the command line, for tests that watch the
// console, the screen image and the exit status of a client program.
//   init | text | end | setsize | detect | mode N | xmax F | ymax F
//   move x y | draw x y | movep X Y | drawp X Y | line X1 Y1 X2 Y2 | put X Y
//   get X Y | ix x | iy y | rec FILE | unrec | state | poke8 SEG OFF V | peek8 SEG OFF
//   say TEXT | keyecho | spin (draws until interrupted)
#include <cstdlib>
#include <cstring>
#include <string>

#include "grlib/grlib.h"
#include "pc/console.h"
#include "pc/memory.h"
#include "pc/textfile.h"

using namespace grlib;

int main(int argc, char** argv) {
  auto f = [&](int& i) { return float(std::strtod(argv[++i], nullptr)); };
  auto n = [&](int& i) { return std::int16_t(std::strtol(argv[++i], nullptr, 0)); };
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
    else if (c == "detect")
      pc::dos::printf("adapter %d\n", detect_adapter());
    else if (c == "mode")
      pix_mode = n(i);
    else if (c == "xmax")
      x_max = f(i);
    else if (c == "ymax")
      y_max = f(i);
    else if (c == "move") {
      float x = f(i);
      move(x, f(i));
    } else if (c == "draw") {
      float x = f(i);
      draw(x, f(i));
    } else if (c == "movep") {
      auto X = n(i);
      move_pix(X, n(i));
    } else if (c == "drawp") {
      auto X = n(i);
      draw_pix(X, n(i));
    } else if (c == "put") {
      auto X = n(i);
      put_pix(X, n(i));
    } else if (c == "get") {
      auto X = n(i);
      pc::dos::printf("%d\n", get_pix(X, n(i)));
    } else if (c == "line") {
      auto a = n(i), b = n(i), d = n(i);
      line_pix(a, b, d, n(i));
    } else if (c == "ix")
      pc::dos::printf("%d\n", ix(f(i)));
    else if (c == "iy")
      pc::dos::printf("%d\n", iy(f(i)));
    else if (c == "rec")
      rec_file = pc::dos::fopen(argv[++i], "w");
    else if (c == "unrec") {
      std::fclose(rec_file);
      rec_file = nullptr;
    } else if (c == "state")
      pc::dos::printf(
          "text_mode %d adapter %d base %04X:%04X X__max %d Y__max %d x_max %.4f "
          "y_max %.4f horfact %.3f vertfact %.3f cur %d %d\n",
          text_mode, adapter, video_base.seg, video_base.off, X__max, Y__max, double(x_max),
          double(y_max), double(horfact), double(vertfact), cur_x, cur_y);
    else if (c == "rows")
      for (int y = 0; y <= Y__max; ++y)
        pc::dos::printf("%d%c", row_offset[y], y == Y__max ? '\n' : ' ');
    else if (c == "poke8") {
      auto s = std::uint16_t(n(i)), o = std::uint16_t(n(i));
      pc::poke(s, o, std::uint8_t(n(i)));
    } else if (c == "peek8") {
      auto s = std::uint16_t(n(i));
      pc::dos::printf("%02X\n", pc::peek(s, std::uint16_t(n(i))));
    } else if (c == "say")
      pc::dos::printf("%s\n", argv[++i]);
    else if (c == "keyecho")
      pc::dos::printf("[%d]\n", pc::dos::read_key_echo());
    else if (c == "spin") {
      for (long k = 0;; ++k) {
        if (k == 5000) pc::dos::printf("drawing\n");
        float t = float(k % 1000) / 100.0f;
        draw(t, 7.0f - t * 0.7f);
      }
    } else {
      std::fprintf(stderr, "unknown step %s\n", c.c_str());
      return 2;
    }
  }
  return 0;
}
