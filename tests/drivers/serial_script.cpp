// INT 14h calls named on the command line, for the serial port tests. Each
// prints the AX it got back as four hex digits, one line per call.
//   init PORT HEX | status PORT | send PORT HEXBYTES | text PORT TEXT | poweroff | sleep MS
//   read PORT: receives up to a carriage return and prints the text, or what
//              came before a time-out and "(time-out)"
// and, for the time a sender waits, the BIOS timer and the ports' time-outs:
//   timeouts: the bytes 0040:007C to 007F, in hex
//   ticks: one INT 1Ah read: "count AL", then "data area count flag" as they stand after it
//   wait N: reads the count from its next change on until N ticks have passed;
//           prints "N ticks, M midnights" (reads with AL set), or what disagreed
#include <dlfcn.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "board/power.h"
#include "pc/bios.h"
#include "pc/memory.h"

// A pseudo-terminal keeps only eight bits without parity whatever it is
// asked, so the character frame each terminal setting asks for is also
// logged (CSIZE, PARENB, PARODD and CSTOPB of c_cflag, in octal) to the
// file named by SERIAL_SCRIPT_TERMIOS.
extern "C" int tcsetattr(int fd, int actions, const termios* t) noexcept {
  using Real = int (*)(int, int, const termios*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
  if (const char* log = std::getenv("SERIAL_SCRIPT_TERMIOS")) {
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%o\n", unsigned(t->c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)));
      std::fclose(f);
    }
  }
  return real(fd, actions, t);
}

namespace {
unsigned call(int function, unsigned port, unsigned al) {
  pc::Regs r{};
  r.h.ah = std::uint8_t(function);
  r.h.al = std::uint8_t(al);
  r.x.dx = std::uint16_t(port);
  pc::int86(0x14, r);
  return r.x.ax;
}

struct Ticks {
  std::uint32_t count;
  unsigned midnight;
};
Ticks read_ticks() {
  pc::Regs r{};
  r.h.ah = 0x00;
  pc::int86(0x1A, r);
  return {std::uint32_t(r.x.cx) << 16 | r.x.dx, r.h.al};
}

std::uint32_t data_area_count() {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | pc::peek(0x0040, std::uint16_t(0x006C + i));
  return v;
}

// The count from its next change on, until n ticks have passed (across midnight).
void wait_ticks(unsigned n) {
  constexpr std::uint32_t day = 0x1800B0;
  Ticks first = read_ticks(), t = first;
  unsigned midnights = first.midnight != 0;
  while ((t = read_ticks()).count == first.count) midnights += t.midnight != 0;
  midnights += t.midnight != 0;
  unsigned passed = 0;
  std::uint32_t last = t.count;
  while (passed < n) {
    t = read_ticks();
    midnights += t.midnight != 0;
    if (data_area_count() != t.count) {
      std::printf("data area %08X, INT 1Ah %08X\n", data_area_count(), t.count);
      return;
    }
    if (t.count >= day || (t.count < last && !t.midnight)) {
      std::printf("count %08X after %08X\n", t.count, last);
      return;
    }
    passed += t.count >= last ? t.count - last : t.count + day - last;
    last = t.count;
  }
  std::printf("%u ticks, %u midnights\n", passed, midnights);
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string c = argv[i];
    if (c == "poweroff") {
      pc::power_off();
      std::printf("off\n");
      continue;
    }
    if (c == "timeouts") {
      pc::power_on();
      for (int k = 0; k < 4; ++k)
        std::printf(k < 3 ? "%02X " : "%02X\n", pc::peek(0x0040, std::uint16_t(0x007C + k)));
      continue;
    }
    if (c == "ticks") {
      Ticks t = read_ticks();
      std::printf("%08X %02X\n%08X %02X\n", t.count, t.midnight, data_area_count(),
                  pc::peek(0x0040, 0x0070));
      continue;
    }
    if (i + 1 >= argc) return 2;
    if (c == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[++i])));
      continue;
    }
    if (c == "wait") {
      wait_ticks(unsigned(std::atoi(argv[++i])));
      std::fflush(stdout);
      continue;
    }
    unsigned port = unsigned(std::strtoul(argv[++i], nullptr, 0));
    if (c == "status") {
      std::printf("%04X\n", call(3, port, 0));
    } else if (c == "read") {
      std::string got;
      for (;;) {
        unsigned ax = call(2, port, 0);
        if (ax & 0x8000) {
          got += "(time-out)";
          break;
        }
        if ((ax & 0xFF) == '\r') break;
        got += char(ax & 0xFF);
      }
      std::printf("%s\n", got.c_str());
    } else if (c == "init" && i + 1 < argc) {
      std::printf("%04X\n", call(0, port, unsigned(std::strtoul(argv[++i], nullptr, 16))));
    } else if ((c == "send" || c == "text") && i + 1 < argc) {
      std::string arg = argv[++i], bytes;
      if (c == "send")
        for (std::size_t k = 0; k + 1 < arg.size(); k += 2)
          bytes += char(std::strtoul(arg.substr(k, 2).c_str(), nullptr, 16));
      else
        bytes = arg;
      unsigned last = 0;
      for (char b : bytes) last = call(1, port, static_cast<unsigned char>(b));
      std::printf("%04X\n", last);
    } else {
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
