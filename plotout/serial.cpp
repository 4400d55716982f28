// The serial line to the plotter: parameters kept in plconfig.txt, the port
// initialisation, and every byte sent after the plotter raises DSR and CTS.
#include <cstdio>
#include <string>

#include "pc/bios.h"
#include "pc/console.h"
#include "pc/cp866.h"
#include "pc/memory.h"
#include "plconfig.h"
#include "plotout.h"

using namespace pc;

namespace plotout {

int com_port = 0;
std::uint8_t com_init = 0;
int pen_state = 0;

namespace {

// INT 14h function fn on com_port; the status word (line status high, modem low).
std::uint16_t serial_call(std::uint8_t fn, std::uint8_t al) {
  Regs r{};
  r.h.ah = fn;
  r.h.al = al;
  r.x.dx = std::uint16_t(com_port);
  int86(0x14, r);
  return r.x.ax;
}

// A file that cannot be written is reported and the run goes on with the
// entered parameters.
void write_config(const LineParams& p) {
  if (!write_plconfig(p))
    dos::printf("%s", "\nНельзя записать файл plconfig.txt, параметры не сохранены\n"_cp866);
}

void enter_params(LineParams& p) {
  p.port = ask_int("\nВведите номер последовательного порта  (1 для com1, 2 для com2) : "_cp866);
  p.baud = ask_int("Скорость в бодах ? (110, 150, 300, 600, 1200, 2400, 4800, 9600) : "_cp866);
  dos::printf(
      "%s",
      "\nЕсли нет уверенности, то попробуйте следующие значения в указанном порядке:\n\n"_cp866);
  p.parity = ask_int("Проверка на четность (0 = нет, 1 = нечет, 2 = чет) : "_cp866);
  p.stop = ask_int("Количество стоповых бит? (1 или 2) : "_cp866);
  p.data = ask_int("Длина кодов символов ( 8  или  7 ) : "_cp866);
}

}  // namespace

void setup_port() {
  int answer = 'Y';
  LineParams p{};
  bool valid = read_plconfig(p);
  if (valid) {
    dos::printf("%s", "\n\nПараметры последовательного порта по умолчанию:\n\n"_cp866);
    dos::printf("Номер последовательного порта: %4d\n"_cp866, p.port);
    dos::printf("Скорость в бодах:              %4d\n"_cp866, p.baud);
    const char* parity = p.parity == 2 ? "чет"_cp866 : p.parity != 0 ? "нечет"_cp866 : "нет"_cp866;
    dos::printf("Проверка на четность:          %4s\n"_cp866, parity);
    dos::printf("Количество стоповых бит:       %4d\n"_cp866, p.stop);
    dos::printf("Длина кода символов:       %4d bits\n"_cp866, p.data);
    dos::printf("%s", "Все правильно? (Y/N) : "_cp866);
    answer = ask_yn();
    dos::printf("\n");
  }
  if (!valid || answer == 'N') {
    enter_params(p);
    write_config(p);
  }

  int code = serial_baud_code(p.baud);
  if (code < 0) {
    dos::printf("%s", "\nСкорость в бодах неправильна"_cp866);
    dos::exit(1);
  }
  int parity = p.parity == 2 ? 3 : p.parity;
  com_port = int(unsigned(p.port) - 1u);  // any number passes, wrapping as the PC would
  // 8-bit arithmetic, fields not masked: values outside the offered ones spill over.
  // Unsigned, so that any stored number wraps instead of overflowing; the low
  // eight bits are those of the signed sums.
  com_init = std::uint8_t(unsigned(code) * 32 | unsigned(parity) * 8 | (unsigned(p.stop) - 1u) * 4 |
                          (unsigned(p.data) - 5u));

  std::uint16_t status = serial_call(0, com_init);
  if ((status & 0x6100) != 0x6100) {
    dos::printf("%s", "\nОшибка инициализации : "_cp866);
    dos::printf("AH = %02XH\n", unsigned(status >> 8));
    dos::exit(1);
  }
  send_str("IN;PU;");
  pen_state = 0;
}

void send_str(const char* s) {
  for (; *s; ++s) send_char(*s);
}

namespace {

bool line_ready() { return (serial_call(3, com_init) & 0x30) == 0x30; }

// Waits for DSR and CTS at most the port's time-out from the BIOS data area
// (whole seconds), counted in timer ticks, with the key-waiting test so that
// Ctrl-C still ends the program. Out of line: most bytes find the line up.
[[gnu::noinline]] void wait_for_line() {
  constexpr std::uint32_t ticks_per_day = 0x1800B0;  // where the count starts again
  auto ticks = [] {
    Regs r{};
    r.h.ah = 0x00;
    int86(0x1A, r);
    return std::uint32_t(r.x.cx) << 16 | r.x.dx;
  };
  // A port beyond COM4 has no time-out byte: it is not waited for.
  unsigned seconds = unsigned(com_port) < 4 ? peek(0x0040, std::uint16_t(0x007C + com_port)) : 0;
  const std::uint32_t limit = (seconds * 1193182u + 65535u) / 65536u;  // ticks, rounded up
  std::uint32_t last = ticks(), waited = 0;
  do {
    if (waited >= limit) {
      dos::printf("%s", "\nПлоттер не готов: нет сигналов DSR и CTS\n"_cp866);
      dos::exit(1);
    }
    dos::key_waiting();
    std::uint32_t now = ticks();  // the BIOS naps while the count stands still
    waited += now >= last ? now - last : now + ticks_per_day - last;  // past midnight
    last = now;
  } while (!line_ready());
}

// The byte timed out with DSR and CTS raised: the port waited for the plotter
// itself (XOFF, a full buffer), so there is nothing left to wait for here.
[[noreturn, gnu::noinline, gnu::cold]] void plotter_timed_out() {
  dos::printf("%s", "\nПлоттер не готов\n"_cp866);
  dos::exit(1);
}

}  // namespace

// One register record for the status and the byte, as a DOS program keeps it.
void send_char(char ch) {
  Regs r{};
  r.h.ah = 3;
  r.h.al = com_init;
  r.x.dx = std::uint16_t(com_port);
  int86(0x14, r);
  if ((r.x.ax & 0x30) != 0x30) wait_for_line();
  r.h.ah = 1;
  r.h.al = std::uint8_t(ch);
  r.x.dx = std::uint16_t(com_port);
  int86(0x14, r);
  if ((r.x.ax & 0x8030) == 0x8030) [[unlikely]]
    plotter_timed_out();
}

}  // namespace plotout
