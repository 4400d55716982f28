// The parallel port's settings: its device and the emulated printer's paper.
#include "lpt/settings.h"

#include <span>
#include <vector>

#include "board/settings.h"

namespace pc::lpt {

namespace {

// The papers by the words PC_LPT1_PAPER names them with.
constexpr Word<print::PaperSize> papers[] = {
    {"letter", print::kLetter},
    {"a4", print::kA4},
};

// The character tables by the words PC_LPT1_CHARSET names them with, this
// PC's code page first.
constexpr Word<print::Charset> charsets[] = {
    {"cp866", print::Charset::cp866},
    {"cp437", print::Charset::cp437},
    {"italic", print::Charset::italic},
};

std::string device;
const Word<print::PaperSize>* loaded = &papers[0];
const Word<print::Charset>* table = &charsets[0];

}  // namespace

const std::string& device_path() {
  read_settings();
  return device;
}

const print::PaperSize& paper() {
  read_settings();
  return loaded->value;
}

print::Charset charset() {
  read_settings();
  return table->value;
}

}  // namespace pc::lpt

namespace pc {

std::span<const Setting> printer_settings() {
  static const std::vector<Setting> rows = {
      {.names = {"PC_LPT1"},
       .kind = Setting::Kind::path,
       .help = "the printer: a .png file for its pages, a .pdf file, cups: or cups:NAME for the "
               "system's printer, or a file or device for the raw stream",
       .unset = "no printer: the status says I/O error",
       .take = [](std::size_t, const Setting::Value& v) { lpt::device = v.text; }},
      {.names = {"PC_LPT1_PAPER"},
       .help = "the printer's paper",
       .words = words_of(lpt::papers),
       .aliases = {{"A4", "a4"}},
       .refusal = "unknown paper ({words})",
       .take = [](std::size_t, const Setting::Value& v) { lpt::loaded = &lpt::papers[v.word]; }},
      {.names = {"PC_LPT1_CHARSET"},
       .help = "the emulated printer's character table for 80h-FFh: code page 866 or 437 as "
               "its PC graphics table, or the italic table (ESC t 1 then chooses code page 866)",
       .words = words_of(lpt::charsets),
       .aliases = {{"866", "cp866"}, {"437", "cp437"}},
       .refusal = "unknown character table ({words})",
       .take = [](std::size_t, const Setting::Value& v) { lpt::table = &lpt::charsets[v.word]; }},
  };
  return rows;
}

}  // namespace pc
