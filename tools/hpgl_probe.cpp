// Asks the plotter on a serial port (a real one, or the emulated plotter) who
// it is, its status, its hard-clip limits and its free buffer, for a person
// setting up a machine. The port is the machine's own: PC_COM1 or PC_COM2 and
// its flow setting, through the BIOS serial service, as plotout uses it.
//   hpgl_probe [--wake | --diagnose] [PORT [BAUD]]
// The line is plotout's: plconfig.txt in the current folder, read as plotout
// reads it, when it holds the five numbers, else COM1 at 9600 baud, 8 bits,
// no parity, 1 stop bit; PORT and BAUD given here win. --wake asks for the
// identity, reads the answer, asks again and waits up to PC_COM_WAIT for the
// second answer to be on the line, left unread, so that plotout finds "data
// ready" when it starts. --diagnose finds out how the plotter holds the
// computer back (its modem lines, its XOFF, its buffer queries) and which
// PC_COMn_FLOW setting fits it, and leaves the plotter's buffer empty.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

#include "com/settings.h"
#include "host/shown.h"
#include "pc/bios.h"
#include "pc/program.h"
#include "plconfig.h"

namespace {

const char usage[] = "usage: hpgl_probe [--wake | --diagnose] [PORT [BAUD]]\n";
const char help[] =
    R"(usage: hpgl_probe [--wake | --diagnose] [PORT [BAUD]]
       hpgl_probe --help | --version
Asks the plotter on a serial port, real or emulated, for its identity, status,
hard-clip limits and free buffer, through the machine's own port. The line is
plotout's, from plconfig.txt in this folder (else COM1, 9600 baud, 8 data bits,
no parity, 1 stop bit); PORT (1 or 2) and BAUD given here win. What waits on
the line before a question (such as the answer --wake leaves) is read and
dropped first. --wake asks for the identity and reads the answer, then asks
again and waits up to PC_COM_WAIT seconds for that answer to be on the line,
leaving it unread, so that plotout finds "data ready" when it starts.
--diagnose says which modem lines the plotter raises and whether they drop
while its buffer fills with pen-up moves, whether it sends XOFF then, whether
it answers the buffer queries (ESC . L, ESC . B), and which PC_COMn_FLOW
setting fits it; it watches the line itself (the driver's flow control off).
It sends whole instructions, never more than the plotter says it has room
for, and leaves the buffer empty: the moves thrown away (ESC . K), or waited
for where the plotter does not take that.
Exit status: 0 when the plotter answered, 1 when it did not or an answer is not
a plotter's, 2 on wrong usage.
)";

struct Line {
  int port = 1, baud = 9600, parity = 0, stop = 1, bits = 8;
};

unsigned call(int function, int port, unsigned al) {
  pc::Regs r{};
  r.h.ah = std::uint8_t(function);
  r.h.al = std::uint8_t(al);
  r.x.dx = std::uint16_t(port - 1);
  pc::int86(0x14, r);
  return r.x.ax;
}

// "110, 150, ... or 9600": the rates the BIOS sets.
std::string baud_rates() {
  const std::size_t n = std::size(pc::serial_baud_rates);
  std::string list;
  for (std::size_t i = 0; i < n; ++i)
    list += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::to_string(pc::serial_baud_rates[i]);
  return list;
}

// The BIOS initialisation byte, as plotout forms it.
unsigned init_byte(const Line& l) {
  unsigned parity = l.parity == 2 ? 3 : l.parity != 0 ? 1 : 0;
  return unsigned(pc::serial_baud_code(l.baud)) << 5 | parity << 3 | (l.stop == 2 ? 4u : 0u) |
         (l.bits == 7 ? 2u : 3u);
}

bool send(int port, const std::string& bytes) {
  for (unsigned char c : bytes)
    if (call(1, port, c) & 0x8000) return false;
  return true;
}

// A plotter's answers are short lines ended by a carriage return (OH's, the
// longest, has four numbers of up to six characters): a longer one is no
// plotter's, and no device that sends on and on keeps the probe reading.
constexpr std::size_t kLongestAnswer = 80;

enum class Got { answer, nothing, no_line };

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The plotter's XON and XOFF, seen by the diagnosis between its answers'
// bytes; null elsewhere (the driver takes them when it obeys them).
struct FlowSeen {
  bool xoff = false;
};

// One answer, up to its carriage return (a line feed after one is dropped).
// nothing: not a byte came; no_line: bytes came, but no carriage return ended
// them within kLongestAnswer.
Got answer(int port, std::string& text, FlowSeen* flow = nullptr) {
  text.clear();
  for (;;) {
    unsigned ax = call(2, port, 0);
    if (ax & 0x8000) return text.empty() ? Got::nothing : Got::no_line;
    char c = char(ax & 0xFF);
    if (flow && (c == '\x11' || c == '\x13')) {
      if (c == '\x13') flow->xoff = true;
      continue;
    }
    if (c == '\r') return Got::answer;
    if (c == '\n' && text.empty()) continue;
    text += c;
    if (text.size() > kLongestAnswer) return Got::no_line;
  }
}

// A port that shows "data ready" with nothing to read: the emulated plotter,
// as plotout expects of one switched on, where a new answer takes the place
// of one unread, and reading waits for the plotter to finish its work.
bool always_ready = false;

// What is on the line before a question is no answer to it: an answer left
// waiting by --wake, one that came late to an earlier run, noise. It is read
// and dropped, until the line has been quiet for `quiet` (a late answer may
// still be on its way), and for no longer than a device that sends on and on
// would hold the probe.
void discard_waiting(int port, std::chrono::milliseconds quiet, FlowSeen* flow = nullptr) {
  const auto end = after(pc::serial::wait_seconds());
  auto last = Clock::now();
  while (!always_ready) {
    const auto now = Clock::now();
    if (now >= end) return;
    if (call(3, port, 0) & 0x0100) {
      const unsigned ax = call(2, port, 0);
      always_ready = (ax & 0x8000) != 0;
      if (flow && (ax & 0xFF) == 0x13) flow->xoff = true;
      last = now;
      continue;
    }
    if (now - last >= quiet) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A question, and the answer that came after it.
Got ask(int port, const std::string& question, std::string& text, FlowSeen* flow = nullptr) {
  discard_waiting(port, std::chrono::milliseconds(0), flow);
  if (!send(port, question)) {
    text.clear();
    return Got::nothing;
  }
  return answer(port, text, flow);
}

// Data ready within PC_COM_WAIT, the byte left where it is.
bool answer_pending(int port) {
  const auto end = Clock::now() + std::chrono::duration<double>(pc::serial::wait_seconds());
  for (;;) {
    unsigned status = call(3, port, 0);
    if (status & 0x8000) return false;
    if (status & 0x0100) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A number typed as digits only, short enough for any port or rate; else -1.
int whole_number(const std::string& s) {
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::atoi(s.c_str());
}

bool digits(const std::string& s, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// What each answer of a plotter looks like.
bool identity_form(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}
bool number_form(const std::string& s) { return s.size() <= 7 && digits(s, 0, s.size()); }
bool status_form(const std::string& s) { return number_form(s) && std::atol(s.c_str()) < 256; }
bool limits_form(const std::string& s) {
  std::size_t from = 0;
  for (int field = 0; field < 4; ++field) {
    std::size_t to = field < 3 ? s.find(',', from) : s.size();
    if (to == std::string::npos) return false;
    std::size_t first = from < to && s[from] == '-' ? from + 1 : from;
    if (!digits(s, first, to) || to - from > 6) return false;
    from = to + 1;
  }
  return true;
}

std::string status_words(long s) {
  static const char* const bits[] = {"pen down",    "P1 or P2 changed", "point digitised",
                                     "initialised", "ready for data",   "error"};
  std::string words;
  for (int i = 0; i < 6; ++i)
    if (s & (1L << i)) words += (words.empty() ? "" : ", ") + std::string(bits[i]);
  return words.empty() ? "none set" : words;
}

const std::string esc = "\x1B.";

// A number a plotter answers to a query, or -1.
long number_answer(int port, const std::string& question, FlowSeen* flow = nullptr) {
  std::string text;
  if (ask(port, question, text, flow) != Got::answer || !number_form(text)) return -1;
  return std::atol(text.c_str());
}

// Said when an answer is not of the form a plotter gives to the question.
void not_a_plotters(int port, const std::string& text, Got came, const char* label,
                    const char* shown_ask, const char* form) {
  const bool cut = text.size() > kLongestAnswer;
  std::string what = "\"" + pc::host::shown(text.substr(0, kLongestAnswer)) + "\"";
  if (cut)
    what += "... (no carriage return in " + std::to_string(kLongestAnswer) + " bytes)";
  else if (came == Got::no_line)
    what += " (no carriage return)";
  std::fprintf(stderr,
               "hpgl_probe: COM%d: the answer to the %s query (%s) is not a plotter's: %s; a "
               "plotter answers %s with %s and a carriage return\n",
               port, label, shown_ask, what.c_str(), shown_ask, form);
}

const char identity_words[] = "its model in printable characters (such as 7475A)";

std::string modem_words(unsigned status) {
  std::string words;
  static const struct {
    unsigned bit;
    const char* name;
  } lines[] = {{0x20, "DSR"}, {0x10, "CTS"}, {0x80, "DCD"}, {0x40, "RI"}};
  for (const auto& l : lines)
    words +=
        (words.empty() ? "" : ", ") + std::string(l.name) + (status & l.bit ? " raised" : " down");
  return words;
}

// How the plotter holds the computer back, found by filling its buffer with
// pen-up moves (nothing drawn) and watching the lines and the line back.
int diagnose(const Line& line, unsigned status) {
  const int port = line.port;
  std::printf("modem lines:      %s\n", modem_words(status).c_str());
  std::fflush(stdout);
  if ((status & 0x30) != 0x30) {
    std::fprintf(stderr,
                 "hpgl_probe: COM%d: DSR or CTS is down: the plotter is off or not connected, or "
                 "the cable or adapter lacks those lines; nothing can be sent to find out more\n",
                 port);
    return 1;
  }
  FlowSeen flow;
  // An answer left waiting, or on its way, is not the identity.
  discard_waiting(port, std::chrono::milliseconds(50), &flow);
  std::string identity;
  if (ask(port, "OI;", identity, &flow) != Got::answer || !identity_form(identity)) {
    std::fprintf(stderr, "hpgl_probe: COM%d: no plotter's answer to the identity query (OI;)\n",
                 port);
    return 1;
  }
  std::printf("identity:         %s\n", identity.c_str());
  const long size = number_answer(port, esc + "L", &flow);
  const long free = number_answer(port, esc + "B", &flow);
  if (size >= 0)
    std::printf("buffer size:      %ld bytes (ESC . L)\n", size);
  else
    std::printf("buffer size:      not said (no answer to ESC . L)\n");
  if (free >= 0)
    std::printf("free buffer:      %ld bytes (ESC . B)\n", free);
  else
    std::printf("free buffer:      not said (no answer to ESC . B)\n");
  std::fflush(stdout);

  // 5 cm there and back, slower to make than the line carries it; more of it
  // than any buffer holds, but never past a free count the plotter gave, and
  // in whole instructions, so that the plotter is left with none half-sent.
  const std::string moves[] = {"PA2000,0;", "PA0,0;"};
  const std::size_t most = size > 0 ? 2 * std::size_t(size) + 256 : 4096;
  std::size_t sent = 0, dropped_at = 0, xoff_at = 0, full_at = 0;
  bool full = false;
  // What the plotter last said it has room for, less what went since (-1: not said).
  long room = free;
  // A device that cannot say when a byte has left (a pseudo-terminal) would
  // take the moves far faster than a line carries them, and a plotter's XOFF
  // would come too late: they go at the line's pace, as on a real line.
  const double bits = 1 + (line.bits == 7 ? 7 : 8) + (line.parity != 0) + (line.stop == 2 ? 2 : 1);
  const auto byte_time =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bits / line.baud));
  auto next_byte = Clock::now();
  // DSR and CTS raised again by then.
  auto line_up = [&](Clock::time_point end) {
    for (;;) {
      const unsigned now = call(3, port, 0);
      if (now & 0x8000) return false;
      if ((now & 0x30) == 0x30) return true;
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  bool lost_line = false;
  flow.xoff = false;  // one before the moves was not theirs
  const std::string pen_up = "PU;";
  for (std::size_t i = 0; !lost_line && sent < most && !dropped_at && !xoff_at; ++i) {
    const std::string& instruction = i == 0 ? pen_up : moves[(i - 1) % 2];
    const long length = long(instruction.size());
    if (room >= 0 && room < length) {
      const long left = number_answer(port, esc + "B", &flow);
      if (flow.xoff && !xoff_at) xoff_at = sent;
      if (left < length) {
        full_at = sent;
        full = true;  // perhaps before a single move
        break;
      }
      room = left;
    }
    for (std::size_t k = 0; k < instruction.size() && !lost_line; ++k) {
      if (!always_ready) {
        std::this_thread::sleep_until(next_byte);
        next_byte = std::max(next_byte + byte_time, Clock::now());
      }
      // The line dropped within the instruction: the rest goes once it rises.
      if (k > 0 && dropped_at && !line_up(after(pc::serial::wait_seconds()))) {
        lost_line = true;
        break;
      }
      lost_line = (call(1, port, std::uint8_t(instruction[k])) & 0x8000) != 0;
      if (lost_line) break;
      if (i > 0) ++sent;
      const unsigned now = call(3, port, 0);
      if ((now & 0x30) != 0x30 && !dropped_at) dropped_at = sent;
      if ((now & 0x0100) && !always_ready) {  // the emulated plotter is not read meanwhile
        const unsigned byte = call(2, port, 0);
        if (!(byte & 0x8000) && (byte & 0xFF) == 0x13 && !xoff_at) xoff_at = sent;
      }
    }
    if (room >= 0) room -= length;
  }
  if (lost_line) {
    std::fprintf(stderr, "hpgl_probe: COM%d: the line takes nothing more\n", port);
    return 1;
  }
  if (dropped_at)
    std::printf("DSR and CTS:      dropped after %zu bytes of pen-up moves\n", dropped_at);
  else if (full)
    std::printf(
        "DSR and CTS:      stayed raised while %zu bytes of pen-up moves filled the buffer\n",
        full_at);
  else
    std::printf("DSR and CTS:      stayed raised for %zu bytes of pen-up moves\n", sent);
  if (xoff_at)
    std::printf("XOFF:             sent after %zu bytes\n", xoff_at);
  else
    std::printf("XOFF:             none sent\n");
  const char* fit = dropped_at ? "dsr-cts" : xoff_at ? "xon-xoff" : free >= 0 ? "poll" : "none";
  const char* why = dropped_at  ? "the plotter holds the computer back on DSR and CTS"
                    : xoff_at   ? "the plotter holds the computer back with XOFF"
                    : free >= 0 ? "the driver asks the plotter's free buffer before each block"
                                : "nothing holds the computer back: only a buffer larger than the "
                                  "plot is safe";
  std::printf("PC_COM%d_FLOW:     %s (%s)\n", port, fit, why);
  if (std::ferror(stdout) || std::fflush(stdout) != 0) return 1;

  // The plotter left as it was found: the moves thrown away (ESC . K, where
  // the model takes it), else waited for, for as long as they could take.
  // A plotter that says its free buffer is asked until it has as much free
  // as it had; one that does not is asked its identity, which it answers
  // once it has reached the question (asked again while no answer comes: the
  // question may have been lost to a full buffer). Its XON comes meanwhile.
  const double bound = pc::serial::wait_seconds() + 0.05 * double(sent);
  const auto drained_by = after(bound);
  bool drained = line_up(drained_by) && send(port, esc + "K");
  // Free bytes said by then, at least `least`; the emulated plotter's time is
  // modelled, so it is asked again at once.
  auto free_at_least = [&](long least) {
    for (long left = -1; left < least;) {
      if (Clock::now() >= drained_by) return false;
      if (!always_ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      left = line_up(drained_by) ? number_answer(port, esc + "B", &flow) : -1;
    }
    return true;
  };
  if (drained && free >= 0 && !always_ready) {
    drained = free_at_least(free);
  } else if (drained) {
    // Room for the question, where the plotter says how much it has.
    drained = free < 0 || free_at_least(3);
    std::string again;
    Got came = Got::nothing;
    for (bool asked = false;
         drained && came != Got::answer && Clock::now() < drained_by && !(asked && always_ready);
         asked = true) {
      if (line_up(drained_by) && send(port, "OI;")) came = answer(port, again, &flow);
    }
    drained = came == Got::answer;
  }
  if (!drained) {
    std::fprintf(stderr,
                 "hpgl_probe: COM%d: the plotter has not worked through the pen-up moves "
                 "within %g s; wait until it stops before plotout\n",
                 port, bound);
    return 1;
  }
  discard_waiting(port, std::chrono::milliseconds(100), &flow);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) pc::dos::show_help(help);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) pc::dos::show_version("hpgl_probe");
  bool wake = false, diagnosis = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--wake") == 0) {
    wake = true;
    ++arg;
  } else if (arg < argc && std::strcmp(argv[arg], "--diagnose") == 0) {
    diagnosis = true;
    ++arg;
  }
  if (argc - arg > 2 || (arg < argc && argv[arg][0] == '-')) {
    std::fputs(usage, stderr);
    return 2;
  }
  // The diagnosis sees the lines and every byte back as they are: the
  // driver neither obeys XOFF nor shows lines it does not use as raised.
  if (diagnosis) {
    ::setenv("PC_COM1_FLOW", "dsr-cts", 1);
    ::setenv("PC_COM2_FLOW", "dsr-cts", 1);
  }
  Line line;
  if (plotout::LineParams stored; plotout::read_plconfig(stored))
    line = {stored.port, stored.baud, stored.parity, stored.stop, stored.data};
  // As typed, where it was typed: "9600x" is no 9600, and a number too long
  // for any rate is not cut down to another.
  std::string port_text = std::to_string(line.port), baud_text = std::to_string(line.baud);
  if (arg < argc) line.port = whole_number(port_text = argv[arg++]);
  if (arg < argc) line.baud = whole_number(baud_text = argv[arg++]);
  if (line.port != 1 && line.port != 2) {
    std::fprintf(stderr, "hpgl_probe: port %s: only 1 (COM1) or 2 (COM2)\n",
                 pc::host::shown(port_text).c_str());
    return 2;
  }
  if (line.baud < 0 || pc::serial_baud_code(line.baud) < 0) {
    std::fprintf(stderr, "hpgl_probe: %s baud: only %s\n", pc::host::shown(baud_text).c_str(),
                 baud_rates().c_str());
    return 2;
  }
  const char* parity = line.parity == 0 ? "no" : line.parity == 2 ? "even" : "odd";
  std::printf("COM%d, %d baud, %d data bits, %s parity, %d stop bit%s\n", line.port, line.baud,
              line.bits == 7 ? 7 : 8, parity, line.stop == 2 ? 2 : 1, line.stop == 2 ? "s" : "");
  std::fflush(stdout);

  unsigned status = call(0, line.port, init_byte(line));
  if (status & 0x8000) {
    std::fprintf(stderr, "hpgl_probe: COM%d: no serial port there\n", line.port);
    return 1;
  }
  status = call(3, line.port, 0);
  if (diagnosis) return diagnose(line, status);
  if ((status & 0x30) != 0x30) {
    std::fprintf(stderr,
                 "hpgl_probe: COM%d: DSR or CTS is down (modem status %02X): the plotter is off "
                 "or not connected, or the adapter lacks those lines (see PC_COM%d_FLOW)\n",
                 line.port, status & 0xFF, line.port);
    return 1;
  }
  // An answer left waiting (by --wake), or on its way, is not one to these questions.
  discard_waiting(line.port, std::chrono::milliseconds(50));
  if (wake) {
    // A plotter's answer first, read: noise on the line is none. Then the
    // question again, and its answer left unread for plotout.
    std::string identity;
    const Got came = ask(line.port, "OI;", identity);
    if (came == Got::no_line || (came == Got::answer && !identity_form(identity))) {
      not_a_plotters(line.port, identity, came, "identity", "OI;", identity_words);
      return 1;
    }
    if (came == Got::answer && !send(line.port, "OI;")) {
      std::fprintf(stderr, "hpgl_probe: COM%d: the line takes nothing\n", line.port);
      return 1;
    }
    // Said only once the answer is there, left unread for plotout.
    if (came != Got::answer || !answer_pending(line.port)) {
      std::fprintf(stderr,
                   "hpgl_probe: COM%d: no answer to the identity query (OI;) came within "
                   "PC_COM_WAIT (%g s)\n",
                   line.port, pc::serial::wait_seconds());
      return 1;
    }
    std::printf(
        "asked for the identity: the answer waits on the line while the port stays "
        "open\n");
    return std::ferror(stdout) || std::fflush(stdout) != 0 ? 1 : 0;
  }

  struct Query {
    const char* label;
    std::string ask;
    const char* shown_ask;
    bool (*fits)(const std::string&);
    const char* form;  // what a plotter's answer is
  };
  const Query queries[] = {{"identity", "OI;", "OI;", identity_form, identity_words},
                           {"status", "OS;", "OS;", status_form, "a number from 0 to 255"},
                           {"hard-clip limits", "OH;", "OH;", limits_form,
                            "four whole numbers and commas (such as 0,0,11040,7721)"},
                           {"buffer size", esc + "L", "ESC . L", number_form, "a number of bytes"},
                           {"free buffer", esc + "B", "ESC . B", number_form, "a number of bytes"}};
  std::string got[5];
  for (int i = 0; i < 5; ++i) {
    const Query& q = queries[i];
    Got came = Got::nothing;
    if ((came = ask(line.port, q.ask, got[i])) == Got::nothing) {
      std::fprintf(stderr, "hpgl_probe: COM%d: no answer to the %s query (%s)\n", line.port,
                   q.label, i < 3 ? q.ask.c_str() : "ESC . L / ESC . B");
      return 1;
    }
    if (came == Got::no_line || !q.fits(got[i])) {
      not_a_plotters(line.port, got[i], came, q.label, q.shown_ask, q.form);
      return 1;
    }
  }
  std::printf("identity:         %s\n", got[0].c_str());
  std::printf("status:           %s (%s)\n", got[1].c_str(),
              status_words(std::strtol(got[1].c_str(), nullptr, 10)).c_str());
  long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (std::sscanf(got[2].c_str(), "%ld,%ld,%ld,%ld", &x0, &y0, &x1, &y1) == 4)
    std::printf("hard-clip limits: %s (%.3f x %.3f mm)\n", got[2].c_str(), (x1 - x0) * 0.025,
                (y1 - y0) * 0.025);
  else
    std::printf("hard-clip limits: %s\n", got[2].c_str());
  std::printf("free buffer:      %s of %s bytes\n", got[4].c_str(), got[3].c_str());
  return std::ferror(stdout) || std::fflush(stdout) != 0 ? 1 : 0;
}
