// Draws an HP-GL file the way the emulated plotter on a serial port draws it,
// as an SVG file at true size:
//   hpgl_view [--model WORD] [--paper WORD] CAPTURE.hpgl OUT.svg
// The model is a row of the plotter models (the table's first by default),
// the sheet one it takes (its usual one by default) or none, the drawing's own
// extent. What the model did not draw is named on standard error, once; it
// does not change the exit status. It reads none of the machine's settings.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "com/plotter_papers.h"
#include "com/svg_drawing.h"
#include "host/shown.h"
#include "host/whole_file.h"
#include "plotter_model.h"
#include "printed.h"

namespace {

const char usage[] = "usage: hpgl_view [--model WORD] [--paper WORD] CAPTURE.hpgl OUT.svg\n";

// "  word  text", wrapped at 79 columns under the text.
std::string entry(const std::string& word, const std::string& text) {
  constexpr std::size_t column = 9, width = 79;
  std::string out, line = "  " + word;
  line.resize(std::max(line.size() + 2, column), ' ');
  const std::size_t indent = line.size();
  bool first = true;
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = std::min(text.find(' ', at), text.size());
    const std::string w = text.substr(at, end - at);
    if (!first && line.size() + 1 + w.size() > width) {
      out += line + "\n";
      line.assign(indent, ' ');
      first = true;
    }
    line += (first ? "" : " ") + w;
    first = false;
  }
  return out + line + "\n";
}

std::string help() {
  std::string text = usage;
  text +=
      "Draws an HP-GL file (a capture of PC_COM1, or any other) as the emulated\n"
      "plotter draws it, as an SVG file at true size: the sheet, its hard-clip\n"
      "limits and the pen-up moves in hidden layers, the ink a layer a pen. A\n"
      "CAPTURE of - is standard input. The drawing is written whole or not at all.\n"
      "  --model WORD  the plotter model, the first below by default\n"
      "  --paper WORD  a sheet the model takes, by default its usual one (the first\n"
      "                it names below), or none: no sheet, the drawing's own extent\n"
      "                and 10 mm around it\n"
      "  --help        this text\n"
      "  --version     the version\n"
      "The models and the sheets each takes:\n";
  for (const pc::plot::ModelRow& row : pc::plot::models())
    text += entry(row.word, std::string(row.help) + ": " + pc::serial::papers_text(row));
  text +=
      "The instructions the model does not draw are named on standard error, once,\n"
      "with how often they came: \"hpgl_view: not drawn: BZ 1, PW 2\".\n"
      "Exit status: 0 when the file was read and the drawing written (whatever was\n"
      "not drawn), 1 on a read or write error, 2 on wrong usage.\n";
  return text;
}

int wrong(const std::string& what) {
  if (!what.empty()) std::fprintf(stderr, "hpgl_view: %s\n", what.c_str());
  std::fputs(usage, stderr);
  return 2;
}

struct Options {
  const char* model = nullptr;
  const char* paper = nullptr;
  std::vector<const char*> files;
};

// The options' words; an empty answer, or the message for a wrong one.
std::string parse(int argc, char** argv, Options& o, bool& help_asked, bool& version_asked) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (!options || a == "-" || !a.starts_with("-")) {
      o.files.push_back(argv[i]);
      continue;
    }
    if (a == "--") {
      options = false;
    } else if (a == "--help") {
      help_asked = true;
    } else if (a == "--version") {
      version_asked = true;
    } else if (a == "--model" || a == "--paper" || a.starts_with("--model=") ||
               a.starts_with("--paper=")) {
      const char*& word = a.starts_with("--model") ? o.model : o.paper;
      const std::size_t eq = a.find('=');
      if (eq != std::string_view::npos) {
        word = argv[i] + eq + 1;
      } else if (i + 1 < argc) {
        word = argv[++i];
      } else {
        return std::string(a) + " needs a word";
      }
    } else {
      return "unknown option " + pc::host::shown(a);
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool help_asked = false, version_asked = false;
  const std::string problem = parse(argc, argv, o, help_asked, version_asked);
  if (!problem.empty()) return wrong(problem);
  if (help_asked) return tools::printed("hpgl_view", help());
  if (version_asked)
    return tools::printed("hpgl_view", std::string("hpgl_view ") + PLOTSUITE_VERSION + "\n");
  if (o.files.size() != 2) return wrong({});

  const pc::plot::ModelRow* model = &pc::plot::models().front();
  if (o.model && !(model = pc::serial::model_named(o.model)))
    return wrong("--model " + pc::host::shown(o.model) + ": not a plotter model (" +
                 pc::serial::models_text() + ")");
  pc::plot::Paper paper = pc::serial::usual_paper(*model);
  if (o.paper) {
    const pc::serial::PaperWord* named = pc::serial::paper_named(o.paper);
    const std::string why =
        named ? pc::serial::refusal(*model, named->paper) : pc::serial::not_taken(*model);
    if (!why.empty()) return wrong("--paper " + pc::host::shown(o.paper) + ": " + why);
    paper = named->paper;
  }

  const std::string input = o.files[0], output = o.files[1];
  std::FILE* in = input == "-" ? stdin : std::fopen(input.c_str(), "rb");
  if (!in) {
    std::fprintf(stderr, "hpgl_view: %s: %s\n", input.c_str(), std::strerror(errno));
    return 1;
  }
  pc::SvgDrawing drawing;
  auto made = model->make(drawing, paper);
  pc::plot::Language& plotter = *made;
  unsigned char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) plotter.put(buf, n);
  // A file cut short is not drawn as if it were whole.
  const int read_errno = std::ferror(in) ? errno : 0;
  if (in != stdin) std::fclose(in);
  if (read_errno) {
    std::fprintf(stderr, "hpgl_view: %s: read error: %s\n", input.c_str(),
                 std::strerror(read_errno));
    return 1;
  }
  plotter.end();
  if (const std::string skipped = plotter.not_drawn(); !skipped.empty())
    std::fprintf(stderr, "hpgl_view: not drawn: %s\n", skipped.c_str());

  std::string error;
  auto out = pc::host::WholeFile::create(output, error);
  if (!out) {
    std::fprintf(stderr, "hpgl_view: %s: cannot create a file in %s: %s\n", output.c_str(),
                 pc::host::folder_of(output).c_str(), error.c_str());
    return 1;
  }
  plotter.flush_ink();
  if (!out->stream() || !drawing.write(out->stream(), plotter.sheet())) {
    std::fprintf(stderr, "hpgl_view: %s: %s\n", output.c_str(),
                 drawing.ok() ? "write error" : drawing.error().c_str());
    return 1;
  }
  if (!out->commit(error)) {
    std::fprintf(stderr, "hpgl_view: %s: write error: %s\n", output.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
