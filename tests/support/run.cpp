#include "run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "board/settings.h"

extern char** environ;

namespace testing_support {

std::string bin_path(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return std::string(BIN_DIR) + "/" + name;
}

std::string setting_words(const std::string& name) {
  for (const pc::Setting& row : pc::setting_table()) {
    if (std::find(row.names.begin(), row.names.end(), name) == row.names.end()) continue;
    std::string text;
    for (std::size_t i = 0; i < row.words.size(); ++i)
      text += (i == 0 ? "" : i + 1 == row.words.size() ? " or " : ", ") + std::string(row.words[i]);
    return text;
  }
  ADD_FAILURE() << name << " is no setting of the machine";
  return {};
}

void clear_machine_settings() {
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "PC_", 3) == 0) names.emplace_back(*e, std::strcspn(*e, "="));
  for (const std::string& n : names) unsetenv(n.c_str());
  // Nor a desktop of the caller's: no test opens a window there.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
}

namespace {

std::string make_dir(const std::string& pattern) {
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  return buf.data();
}

// One folder per test process holds every folder it makes, and goes when
// the process ends, whatever its tests left in it (read-only folders too).
std::string process_dir;
pid_t process_dir_owner = 0;

void remove_process_dir() {
  if (process_dir.empty() || getpid() != process_dir_owner) return;  // not in a forked child
  namespace fs = std::filesystem;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(process_dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  fs::remove_all(process_dir, ec);
}

}  // namespace

std::string temp_dir(const std::string& tag) {
  if (process_dir.empty()) {
    const char* base = getenv("TMPDIR");
    process_dir = make_dir(std::string(base && *base ? base : "/tmp") + "/plotsuite-XXXXXX");
    process_dir_owner = getpid();
    // Reachable for the ordinary user some tests run the programs as.
    ::chmod(process_dir.c_str(), 0755);
    std::atexit(remove_process_dir);
  }
  return make_dir(process_dir + "/" + tag + "-XXXXXX");
}

void read_up_to(int fd, std::string& got, std::size_t n, int wait_ms) {
  while (fd >= 0 && got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) break;
    char buf[512];
    const ssize_t k = read(fd, buf, sizeof buf);
    if (k <= 0) break;
    got.append(buf, std::size_t(k));
  }
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

RunResult run(const std::string& name, const RunOptions& o) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  std::string path = bin_path(name);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    setpgid(0, 0);
    clear_machine_settings();
    for (auto& [k, v] : o.env) setenv(k.c_str(), v.c_str(), 1);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    if (o.file_size_limit >= 0) {
      const rlimit limit{rlim_t(o.file_size_limit), rlim_t(o.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (auto& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    signal(SIGPIPE, SIG_DFL);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  RunResult r;
  std::size_t written = 0;
  bool signalled = o.signal_after_output == 0;
  if (o.input.empty()) close(in[1]), in[1] = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.timeout);
  int open_fds = 2;
  while (open_fds > 0) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    int n = in[1] >= 0 ? 3 : 2;
    if (out[0] < 0) fds[0].fd = -1;
    if (err[0] < 0) fds[1].fd = -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(-pid, SIGKILL);
      break;
    }
    if (poll(fds, n, int(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[65536];
      ssize_t k = read(fds[i].fd, buf, sizeof buf);
      if (k <= 0) {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, std::size_t(k));
      }
    }
    if (!signalled && r.out.find(o.signal_when) != std::string::npos) {
      kill(pid, o.signal_after_output);
      signalled = true;
    }
    if (n == 3 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t k = write(in[1], o.input.data() + written, o.input.size() - written);
      if (k > 0) written += std::size_t(k);
      if (k < 0 || written == o.input.size()) close(in[1]), in[1] = -1;
    }
  }
  if (in[1] >= 0) close(in[1]);
  for (int fd : {out[0], err[0]})
    if (fd >= 0) close(fd);
  int st = 0;
  rusage usage{};
  wait4(pid, &st, 0, &usage);
  r.peak_kb = usage.ru_maxrss;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

Bitmap read_pbm(const std::string& path) {
  std::string s = read_file(path);
  Bitmap b;
  std::istringstream in(s);
  std::string magic;
  in >> magic >> b.width >> b.height;
  if (magic != "P4" || b.width <= 0 || b.height <= 0) return {};
  in.get();
  std::size_t pos = std::size_t(in.tellg());
  std::size_t row = std::size_t(b.width + 7) / 8;
  if (s.size() < pos + row * std::size_t(b.height)) return {};
  b.pixels.resize(std::size_t(b.width) * b.height);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      b.pixels[std::size_t(y) * b.width + x] =
          (static_cast<unsigned char>(s[pos + y * row + x / 8]) >> (7 - x % 8)) & 1;
  return b;
}

std::vector<std::string> page_drawing(int xmax, int ymax) {
  const std::string X = std::to_string(xmax), Y = std::to_string(ymax);
  return {"init", "line", "0",
          "0",    X,      Y,
          "line", "0",    Y,
          X,      "0",    "put",
          X,      "0",    "put",
          "0",    Y,      "grtext",
          "40",   "40",   "Неверный формат файла",
          "end",  "say",  "after the wait"};
}

Bitmap monitor_view(const Bitmap& page, int w, int h) {
  Bitmap s;
  s.width = w;
  s.height = h;
  s.pixels.resize(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s.pixels[std::size_t(y) * w + x] =
          std::uint8_t(page.at(int(long(x) * page.width / w), int(long(y) * page.height / h)));
  return s;
}

std::vector<std::string> grid_drawing(int xmax, int ymax) {
  std::vector<std::string> steps{"init"};
  auto line = [&](int x0, int y0, int x1, int y1) {
    for (int v : {x0, y0, x1, y1}) steps.push_back(std::to_string(v));
  };
  for (int x = 0; x <= xmax; x += 5) steps.push_back("line"), line(x, 0, x, ymax);
  for (int y = 0; y <= ymax; y += 5) steps.push_back("line"), line(0, y, xmax, y);
  steps.push_back("line"), line(xmax, 0, xmax, ymax);
  steps.push_back("line"), line(0, ymax, xmax, ymax);
  for (const char* s : {"grtext", "13", "13", "HI", "end", "say", "after the wait"})
    steps.push_back(s);
  return steps;
}

std::string unseen_lines(const Bitmap& page, const Bitmap& view) {
  if (page.width <= 0 || page.height <= 0 || view.width <= 0 || view.height <= 0)
    return "no picture";
  const long pw = page.width, ph = page.height, vw = view.width, vh = view.height;
  // Whether any pixel of image `in` overlapping pixel x, y of a w x h image is
  // white: the pixels along each direction that overlap, [from, to).
  auto lit_over = [](const Bitmap& in, long x, long y, long w, long h) {
    auto over = [](long i, long n, long m, long& from, long& to) {
      from = i * m / n;
      to = std::max(from + 1, ((i + 1) * m + n - 1) / n);
    };
    long x0, x1, y0, y1;
    over(x, w, in.width, x0, x1);
    over(y, h, in.height, y0, y1);
    for (long v = y0; v < y1; ++v)
      for (long u = x0; u < x1; ++u)
        if (in.at(int(u), int(v)) == 1) return true;
    return false;
  };
  for (long y = 0; y < ph; ++y)
    for (long x = 0; x < pw; ++x)
      if (page.at(int(x), int(y)) && !lit_over(view, x, y, pw, ph))
        return "page pixel " + std::to_string(x) + "," + std::to_string(y) + " is not shown";
  for (long v = 0; v < vh; ++v)
    for (long u = 0; u < vw; ++u) {
      const int shown = view.at(int(u), int(v));
      if (shown == 0) continue;
      if (shown != 1 || !lit_over(page, u, v, vw, vh))
        return "view pixel " + std::to_string(u) + "," + std::to_string(v) +
               (shown != 1 ? " is neither black nor white" : " is lit over a dark page");
    }
  return "";
}

GrayImage read_png_gray(const std::string& path) {
  GrayImage p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return p;
  }
  image.format = PNG_FORMAT_GRAY;
  p.width = int(image.width), p.height = int(image.height);
  p.gray.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.gray.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    p = {};
  }
  return p;
}

}  // namespace testing_support
