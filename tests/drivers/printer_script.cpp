// Drives INT 17h the way a DOS program does, for tests of the printer behind
// PC_LPT1. Commands, run in order:
//   status | init          function 02h / 01h, prints "status XX" / "init XX"
//   stdin | hex XX XX ... | repeat N XX
//                          function 00h for each byte (standard input, the
//                          given bytes, or one byte N times); prints the
//                          statuses as runs: "print 90x12 08x3"
//   dx N                   printer number for the calls that follow
//   limit BYTES            largest file this process may write (SIGXFSZ ignored)
//   remove PATH | pause SECONDS
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/bios.h"

namespace {

std::uint16_t printer_number = 0;

std::uint8_t call(std::uint8_t function, std::uint8_t al = 0) {
  pc::Regs r{};
  r.h.ah = function;
  r.h.al = al;
  r.x.dx = printer_number;
  pc::int86(0x17, r);
  return r.h.ah;
}

bool is_hex(const std::string& s) {
  if (s.empty() || s.size() > 2) return false;
  for (unsigned char c : s)
    if (!std::isxdigit(c)) return false;
  return true;
}

void print_all(const std::vector<std::uint8_t>& bytes) {
  std::string runs = "print";
  int last = -1;
  long count = 0;
  auto flush = [&] {
    char run[32];
    std::snprintf(run, sizeof run, " %02Xx%ld", last, count);
    if (count > 0) runs += run;
  };
  for (std::uint8_t b : bytes) {
    int s = call(0x00, b);
    if (s != last) {
      flush();
      last = s, count = 0;
    }
    ++count;
  }
  flush();
  std::printf("%s\n", runs.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string c = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "printer_script: %s needs an argument\n", c.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (c == "status") {
      std::printf("status %02X\n", call(0x02));
    } else if (c == "init") {
      std::printf("init %02X\n", call(0x01));
    } else if (c == "stdin") {
      std::vector<std::uint8_t> bytes;
      for (int ch; (ch = std::getchar()) != EOF;) bytes.push_back(std::uint8_t(ch));
      print_all(bytes);
    } else if (c == "hex") {
      std::vector<std::uint8_t> bytes;
      while (i + 1 < argc && is_hex(argv[i + 1]))
        bytes.push_back(std::uint8_t(std::strtoul(argv[++i], nullptr, 16)));
      print_all(bytes);
    } else if (c == "repeat") {
      long n = std::strtol(next().c_str(), nullptr, 0);
      auto b = std::uint8_t(std::strtoul(next().c_str(), nullptr, 16));
      print_all(std::vector<std::uint8_t>(std::size_t(n), b));
    } else if (c == "dx") {
      printer_number = std::uint16_t(std::strtoul(next().c_str(), nullptr, 0));
    } else if (c == "limit") {
      signal(SIGXFSZ, SIG_IGN);
      rlim_t n = std::strtoull(next().c_str(), nullptr, 0);
      rlimit l{n, n};
      setrlimit(RLIMIT_FSIZE, &l);
    } else if (c == "remove") {
      std::filesystem::remove_all(next());
    } else if (c == "pause") {
      usleep(useconds_t(std::strtod(next().c_str(), nullptr) * 1e6));
    } else {
      std::fprintf(stderr, "printer_script: unknown command %s\n", c.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
