// INT 14h calls named on the command line, for the serial port tests. Each
// prints the AX it got back as four hex digits, one line per call.
//   init PORT HEX | status PORT | send PORT HEXBYTES | text PORT TEXT | poweroff | sleep MS
#include <dlfcn.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "pc/bios.h"
#include "pc/machine.h"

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
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string c = argv[i];
    if (c == "poweroff") {
      pc::power_off();
      std::printf("off\n");
      continue;
    }
    if (i + 1 >= argc) return 2;
    if (c == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[++i])));
      continue;
    }
    unsigned port = unsigned(std::strtoul(argv[++i], nullptr, 0));
    if (c == "status") {
      std::printf("%04X\n", call(3, port, 0));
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
