// Renders a captured printer byte stream (PC_LPT1 set to a raw file) as an
// emulated Epson printer prints it, one PNG per page or all pages in one PDF:
//   escp_view capture.prn page.png      (- for capture reads standard input)
//   escp_view --model 24-pin capture.prn copy.pdf
//   escp_view --help | --version
// The pages go to page.png, page-2.png, ..., or to copy.pdf; each file
// written is named on standard output, and what the printer could not print
// is said on standard error. The model is one of PC_LPT1_MODEL's words (the
// 9-pin printer by default); the paper is the machine's (PC_LPT1_PAPER:
// letter, the default, or a4). Exit status 0 when every page was written, 1
// on a read or write error or when the capture holds nothing, 2 on wrong usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/suffix.h"
#include "lpt/pdf_file.h"
#include "lpt/png_pages.h"
#include "printed.h"
#include "printer_model.h"

namespace {

const char usage[] = "usage: escp_view [--model MODEL] CAPTURE PAGE.png|COPY.pdf\n";

std::string help() {
  std::string text = usage;
  text +=
      "Prints a captured printer stream (PC_LPT1 set to a raw file, or any other)\n"
      "as the emulated Epson printer prints it: one PNG a page (PAGE.png,\n"
      "PAGE-2.png, ...) or all pages in one PDF. A CAPTURE of - is standard input.\n"
      "Each file written is named on standard output; what the printer could not\n"
      "print is said on standard error.\n"
      "  --model MODEL  the printer model, the first below by default\n"
      "  --help         this text\n"
      "  --version      the version\n"
      "The models:\n";
  for (const pc::print::ModelRow& row : pc::print::models())
    text += "  " + std::string(row.word) + ": " + row.help + "\n";
  text +=
      "PC_LPT1_PAPER (letter or a4) and PC_LPT1_CHARSET (cp866, cp437 or italic)\n"
      "are read as the machine reads them.\n"
      "Exit status: 0 when every page was written, 1 on a read or write error or\n"
      "when the capture holds nothing, 2 on wrong usage.\n";
  return text;
}

int wrong() {
  std::fputs(usage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help")
    return tools::printed("escp_view", help());
  if (argc == 2 && std::string_view(argv[1]) == "--version")
    return tools::printed("escp_view", std::string("escp_view ") + PLOTSUITE_VERSION + "\n");
  const pc::print::ModelRow* model_row = &pc::print::models().front();
  int first = 1;
  if (argc == 5 && std::string_view(argv[1]) == "--model") {
    model_row = nullptr;
    std::string words;
    for (const pc::print::ModelRow& row : pc::print::models()) {
      if (argv[2] == std::string_view(row.word)) model_row = &row;
      words += std::string(words.empty() ? "" : ", ") + row.word;
    }
    if (!model_row) {
      std::fprintf(stderr, "escp_view: --model %s: unknown printer model (%s)\n", argv[2],
                   words.c_str());
      return 2;
    }
    first = 3;
  } else if (argc != 3) {
    return wrong();
  }
  std::string input = argv[first], output = argv[first + 1];
  const char* paper_name = std::getenv("PC_LPT1_PAPER");
  std::string paper_setting = paper_name ? paper_name : "";
  pc::print::PaperSize paper = pc::print::kLetter;
  if (paper_setting == "a4" || paper_setting == "A4")
    paper = pc::print::kA4;
  else if (!paper_setting.empty() && paper_setting != "letter") {
    std::fprintf(stderr, "escp_view: PC_LPT1_PAPER=%s: unknown paper (letter or a4)\n",
                 paper_setting.c_str());
    return 2;
  }
  const char* charset_name = std::getenv("PC_LPT1_CHARSET");
  std::string charset_setting = charset_name ? charset_name : "";
  pc::print::Charset charset = pc::print::Charset::cp866;
  if (charset_setting == "cp437" || charset_setting == "437")
    charset = pc::print::Charset::cp437;
  else if (charset_setting == "italic")
    charset = pc::print::Charset::italic;
  else if (!charset_setting.empty() && charset_setting != "cp866" && charset_setting != "866") {
    std::fprintf(stderr,
                 "escp_view: PC_LPT1_CHARSET=%s: unknown character table (cp866, cp437 or "
                 "italic)\n",
                 charset_setting.c_str());
    return 2;
  }
  std::FILE* in = input == "-" ? stdin : std::fopen(input.c_str(), "rb");
  if (!in) {
    std::fprintf(stderr, "escp_view: %s: %s\n", input.c_str(), std::strerror(errno));
    return 1;
  }
  std::string error;
  if (!pc::lpt::can_print_to(output, error)) {
    std::fprintf(stderr, "escp_view: %s\n", error.c_str());
    return 1;
  }
  const bool pdf = pc::has_suffix(output, ".pdf");
  if (pdf && !pc::lpt::pdf_available(error)) {
    std::fprintf(stderr, "escp_view: %s: PDF cannot be written: %s\n", output.c_str(),
                 error.c_str());
    return 1;
  }
  auto model = model_row->make(
      pdf ? pc::lpt::pdf_file(output) : pc::lpt::png_pages(output),
      [](const std::string& what) { std::fprintf(stderr, "escp_view: %s\n", what.c_str()); },
      paper);
  pc::print::Model& printer = *model;
  printer.set_charset(charset);
  bool received = false;
  unsigned char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    received = true;
    for (std::size_t i = 0; i < n; ++i) printer.put(buffer[i]);
  }
  if (std::ferror(in)) {
    // A capture cut short is not rendered as if it were whole.
    std::fprintf(stderr, "escp_view: %s: read error: %s\n", input.c_str(), std::strerror(errno));
    return 1;
  }
  bool ok = printer.finish();
  for (const std::string& remark : printer.remarks())
    std::fprintf(stderr, "escp_view: %s\n", remark.c_str());
  if (pdf && ok && printer.pages_written() > 0)
    std::printf("%s\n", output.c_str());
  else if (!pdf)
    for (int n = 1; n <= printer.pages_written(); ++n)
      std::printf("%s\n", pc::lpt::page_path(output, n).c_str());
  if (std::fflush(stdout) != 0) return 1;
  if (!ok) return 1;
  if (!received) {
    std::fprintf(stderr, "escp_view: %s: nothing printed; no page written\n", input.c_str());
    return 1;
  }
  return 0;
}
