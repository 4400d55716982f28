// Renders a captured HP-GL stream the way the emulated plotter on a serial
// port draws it: hpgl_view capture.hpgl out.svg
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "com/svg_drawing.h"
#include "host/whole_file.h"
#include "plotter_model.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hpgl_view capture.hpgl out.svg\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "hpgl_view: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  pc::SvgDrawing drawing;
  // The machine's plotter model, the table's first, with no sheet: the paper is the ink.
  auto model = pc::plot::models().front().make(drawing, pc::plot::Paper::none);
  pc::plot::Language& plotter = *model;
  unsigned char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) plotter.put(buf, n);
  bool read_ok = !std::ferror(in);
  std::fclose(in);
  if (!read_ok) {
    std::fprintf(stderr, "hpgl_view: %s: read error\n", argv[1]);
    return 1;
  }
  plotter.end();

  std::string error;
  auto out = pc::host::WholeFile::create(argv[2], error);
  if (!out) {
    std::fprintf(stderr, "hpgl_view: %s: cannot create a file in %s: %s\n", argv[2],
                 pc::host::folder_of(argv[2]).c_str(), error.c_str());
    return 1;
  }
  plotter.flush_ink();
  if (!out->stream() || !drawing.write(out->stream(), plotter.sheet())) {
    std::fprintf(stderr, "hpgl_view: %s: %s\n", argv[2],
                 drawing.ok() ? "write error" : drawing.error().c_str());
    return 1;
  }
  if (!out->commit(error)) {
    std::fprintf(stderr, "hpgl_view: %s: write error: %s\n", argv[2], error.c_str());
    return 1;
  }
  return 0;
}
