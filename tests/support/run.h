// Runs a program of the build as a subprocess with piped keystrokes.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  std::string out;   // standard output, bytes as written
  std::string err;   // standard error
  int status = -1;   // exit status, or 128 + signal
  long peak_kb = 0;  // the program's peak resident memory
};

struct RunOptions {
  std::string input;                       // bytes on standard input
  std::map<std::string, std::string> env;  // added to a clean PC_* environment
  std::string cwd;                         // working directory (empty: current)
  std::vector<std::string> args;           // for test drivers only
  double timeout = 20.0;                   // seconds before the child is killed
  int signal_after_output = 0;             // send this signal once...
  std::string signal_when;                 // ...this text has appeared on stdout
  long file_size_limit = -1;               // bytes a file may grow to (ulimit -f), -1: none
};

// name: a program in the build's bin/ folder, or an absolute path.
RunResult run(const std::string& name, const RunOptions& options = {});

std::string bin_path(const std::string& name);

// Unsets every PC_ setting of this process's environment, and DISPLAY and
// WAYLAND_DISPLAY (in a child before exec).
void clear_machine_settings();

// The words a machine setting takes, as a refusal lists them ("a, b or c"):
// from the machine's own table, so that a new card, view or model is no edit here.
std::string setting_words(const std::string& name);

// A fresh empty directory under the test's temporary area.
std::string temp_dir(const std::string& tag);

std::string read_file(const std::string& path);
// Reads from fd onto got until it holds n bytes, fd ends, or wait_ms pass
// without a byte: the far end of a line or a FIFO, taking what comes.
void read_up_to(int fd, std::string& got, std::size_t n, int wait_ms);
void write_file(const std::string& path, const std::string& bytes);

// Reads a PBM (P4) image: width, height and pixels 1 = black.
struct Bitmap {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  int at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};
Bitmap read_pbm(const std::string& path);

// grlib_script steps for the display tests: lines, a point in each corner of
// an xmax x ymax page and the message of a bad plot file, then a key wait.
std::vector<std::string> page_drawing(int xmax, int ymax);

// The page scaled to w x h as the monitor shows it: the nearest page pixel.
Bitmap monitor_view(const Bitmap& page, int w, int h);

// grlib_text_script steps: a frame on the page's edges, a grid of one-pixel
// lines five pixels apart and "HI" in the font, then a key wait.
std::vector<std::string> grid_drawing(int xmax, int ymax);

// How a view smaller than the page fails to show it: a lit page pixel with no
// lit view pixel over it, or a lit (or neither black nor white) view pixel
// over page pixels all dark. Empty when neither happens.
std::string unseen_lines(const Bitmap& page, const Bitmap& view);

// Reads a PNG as grey pixels, 0 black; a file that cannot be read is a
// failure of the test and an empty picture.
struct GrayImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> gray;
  bool black(int x, int y) const { return gray[std::size_t(y) * width + x] < 128; }
  long black_pixels() const {
    long n = 0;
    for (auto g : gray) n += g < 128;
    return n;
  }
};
GrayImage read_png_gray(const std::string& path);

}  // namespace testing_support
