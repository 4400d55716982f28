// Renders a captured printer byte stream (PC_LPT1 set to a raw file) as the
// emulated Epson 9-pin printer prints it, one PNG per page or all pages in
// one PDF:
//   escp_view capture.prn page.png      (- for capture reads standard input)
//   escp_view capture.prn copy.pdf
// The pages go to page.png, page-2.png, ..., or to copy.pdf; each file
// written is named on standard output. The paper is the machine's
// (PC_LPT1_PAPER: letter, the default, or a4). Exit status 0 when every
// page was written, 1 on a read or write error or when the capture holds
// nothing, 2 on wrong usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/suffix.h"
#include "lpt/pdf_file.h"
#include "lpt/png_pages.h"
#include "printer_model.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: escp_view CAPTURE PAGE.png\n");
    return 2;
  }
  std::string input = argv[1], output = argv[2];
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
  // The machine's printer model: the table's first.
  auto model = pc::print::models().front().make(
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
