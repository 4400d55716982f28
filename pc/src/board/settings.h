// The machine's settings, read once from the environment at start, as one
// table: a row a setting (its name, its values,
// its default and a line of help). The parser, its messages and the machine's
// part of every program's --help are made from it.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <vector>

// The sheets of the emulated plotter: the setting takes them as it knows them.
#include "../../models/hpgl_plotter.h"

namespace pc {

enum class Adapter { ega, cga, hercules, mono };
enum class Paper { letter, a4 };

// How a serial device's far end holds the computer back (poll: the driver
// asks the plotter for its free buffer before each block).
enum class Flow { dsr_cts, xon_xoff, rts_cts, none, poll };

// PC_DISPLAY: where graphics mode is shown.
enum class DisplayKind { automatic, window, kitty, sixel, braille, none };

struct Settings {
  Adapter adapter = Adapter::ega;
  std::string screen;                // PC_SCREEN: .png or .pbm path, empty = none
  std::string lpt1;                  // PC_LPT1
  Paper lpt1_paper = Paper::letter;  // PC_LPT1_PAPER: the printer's paper
  std::string com[2];                // PC_COM1, PC_COM2
  double com_wait = 10.0;            // PC_COM_WAIT: seconds a sender waits for DSR and CTS
  DisplayKind display = DisplayKind::automatic;  // PC_DISPLAY

  // The emulated plotter and the serial lines.
  std::size_t plotter_buffer = 1024;                  // PC_PLOTTER_BUFFER: bytes
  std::string plotter_paper = "a4";                   // PC_PLOTTER_PAPER: a4, a3, letter, none
  hpgl::Paper plotter_sheet = hpgl::Paper::a4;        // the same, as the plotter takes it
  bool plotter_handshake = true;                      // PC_PLOTTER_HANDSHAKE=ignored: never dropped
  Flow com_flow[2] = {Flow::dsr_cts, Flow::dsr_cts};  // PC_COM1_FLOW, PC_COM2_FLOW
};

const Settings& settings();

struct Setting {
  enum class Kind { words, path, number };
  // A value as taken: the word's place in the list, the number, or the text.
  struct Value {
    std::size_t word = 0;
    double number = 0;
    std::string text;
  };
  // Another spelling of one of the words.
  struct Alias {
    const char* spelling;
    const char* word;
  };

  // One name, or one a port (the port's index goes to take).
  std::vector<const char*> names{};
  Kind kind = Kind::words;
  // What it is, in one line; the words, a whole number's bounds and the
  // default are added to it.
  const char* help = "";
  // words: every value, the default first.
  std::vector<const char*> words{};
  std::vector<Alias> aliases{};
  // number: the value when unset; path: what an unset one means.
  const char* unset = "";
  // number: a whole number from low to high, or a real one strictly between.
  bool whole = false;
  double low = 0, high = 0;
  // path: the names it takes, when not every one.
  bool (*fits)(const std::string& path) = nullptr;
  // What a refused value is not ("{words}", "{low}" and "{high}" filled in),
  // and what happens then (by default, "using" the default).
  const char* refusal = "";
  const char* instead = nullptr;
  // words: the one taken after a refusal, when not the default.
  const char* refused_word = nullptr;
  // Stores a value taken (the default too) in the record.
  void (*take)(Settings& s, std::size_t port, const Value& v) = nullptr;

  // As --help and the README show it.
  std::string default_text() const { return kind == Kind::words ? words.front() : unset; }
};

// In the order the machine reads them, and so says what it refuses.
std::span<const Setting> setting_table();

// Every setting from the environment; each refused one said once.
Settings read_settings();

// The machine's part of --help: every setting, one to a line (wrapped under
// its help column), each with its default.
std::string settings_help();

}  // namespace pc
