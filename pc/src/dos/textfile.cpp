// DOS text files: CR dropped and 1Ah taken as the end when reading; files
// written are replaced whole.
#include "pc/textfile.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "board/machine_internal.h"
#include "board/power.h"
#include "dos/console_state.h"
#include "dos/ctrl_break.h"
#include "host/terminal.h"
#include "host/whole_file.h"
#include "pc/cp866.h"

namespace pc::dos {

namespace {

struct Reader {
  std::FILE* file;
  bool slow = false;   // a FIFO, a device: a read may wait
  bool ended = false;  // a 1Ah byte was seen
  Reader *prev = nullptr, *next = nullptr;
};

// The open readers and writers are linked from lists here: a file still open
// at exit (the C library does not close streams then) stays reachable rather
// than counting as lost, and the writers are closed at power off.
template <class T>
void link(T*& head, T* x) {
  x->next = head;
  if (head) head->prev = x;
  head = x;
}

template <class T>
void unlink(T*& head, T* x) {
  (x->prev ? x->prev->next : head) = x->next;
  if (x->next) x->next->prev = x->prev;
}

Reader* open_readers = nullptr;

// One read of a file that may wait (a FIFO, a device): what is there now, taken
// at once; the wait ends for a Ctrl-C as well, which is acted on, whenever it
// came. (The C library's read would wait on for the rest of its count.)
ssize_t slow_read(int fd, char* buf, std::size_t size) {
  for (;;) {
    detail::break_point();
    pollfd p[2] = {{fd, POLLIN, 0}, {ctrl_break::wake_fd(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) return -1;
    if (p[1].revents & POLLIN) {
      ctrl_break::drain();
      continue;
    }
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0 || (errno != EINTR && errno != EAGAIN)) return n;
  }
}

ssize_t reader_read(void* cookie, char* buf, std::size_t size) {
  auto* r = static_cast<Reader*>(cookie);
  if (r->ended) return 0;
  for (;;) {
    std::size_t got;
    if (r->slow) {
      const ssize_t n = slow_read(::fileno(r->file), buf, size);
      if (n < 0) return -1;
      if (n == 0) return 0;
      got = std::size_t(n);
    } else {
      // Every read of a file is a DOS point, as with BREAK ON: a Ctrl-C acts
      // during a long file or an endless run of blanks.
      detail::break_point();
      got = std::fread(buf, 1, size, r->file);
      if (got == 0) return std::ferror(r->file) ? -1 : 0;
    }
    // Most chunks hold neither byte: handed on as they are.
    if (!std::memchr(buf, '\r', got) && !std::memchr(buf, '\x1A', got)) return ssize_t(got);
    std::size_t out = 0;
    for (std::size_t i = 0; i < got; ++i) {
      char c = buf[i];
      if (c == '\x1A') {
        r->ended = true;
        break;
      }
      if (c != '\r') buf[out++] = c;
    }
    if (out > 0 || r->ended) return ssize_t(out);
  }
}

int reader_close(void* cookie) {
  auto* r = static_cast<Reader*>(cookie);
  int rc = std::fclose(r->file);
  unlink(open_readers, r);
  delete r;
  return rc;
}

// A file being written: a whole file underneath, committed by fclose.
struct Writer {
  std::unique_ptr<host::WholeFile> file;
  bool failed = false;  // a write failed: the close drops the file
  bool keep = true;     // false once abandoned, or the program ends at once
  std::FILE* stream = nullptr;
  Writer *prev = nullptr, *next = nullptr;
};
Writer* open_writers = nullptr;

ssize_t writer_write(void* cookie, const char* buf, std::size_t size) {
  auto* w = static_cast<Writer*>(cookie);
  if (!w->keep) return ssize_t(size);  // dropped at the close: not written at all
  if (w->failed || !w->file->write(buf, size)) {
    w->failed = true;
    if (errno == 0) errno = EIO;
    // 0, never -1: the C library takes a negative count as bytes written and
    // then reads before the caller's data.
    return 0;
  }
  return ssize_t(size);
}

int writer_close(void* cookie) {
  auto* w = static_cast<Writer*>(cookie);
  unlink(open_writers, w);
  int rc = 0;
  std::string error;
  if (w->failed || !w->keep) {
    w->file->discard();
    rc = w->failed ? -1 : 0;
  } else if (!w->file->commit(error)) {
    rc = -1;
  }
  int saved = errno;
  delete w;
  errno = saved;
  return rc;
}

std::FILE* open_writer(const std::string& path) {
  std::string error;
  auto file = host::WholeFile::create(path, error);
  if (!file) return nullptr;
  auto* w = new Writer{std::move(file)};
  cookie_io_functions_t io{};
  io.write = writer_write;
  io.close = writer_close;
  std::FILE* f = fopencookie(w, "w", io);
  if (!f) {
    delete w;
    return nullptr;
  }
  w->stream = f;
  link(open_writers, w);
  return f;
}

// Names in code page 866 as the host spells them.
std::string host_name(const char* name) { return cp866_to_utf8(name); }

}  // namespace

std::string truename(const char* name) {
  power_on();
  std::string path = host::follow_links(host_name(name));
  std::string folder = ".", base = path;
  if (auto slash = path.rfind('/'); slash != std::string::npos) {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return "";
  std::string full = real;
  std::free(real);
  if (base == "." || base == ".." || base.empty()) {
    real = ::realpath(path.c_str(), nullptr);
    if (!real) return "";
    full = real;
    std::free(real);
  } else {
    full += (full == "/" ? "" : "/") + base;
  }
  return utf8_to_cp866(full);
}

bool same_file(const char* a, const char* b) {
  if (std::strcmp(a, b) == 0) return true;
  const std::string ta = truename(a), tb = truename(b);
  if (!ta.empty() && ta == tb) return true;
  struct stat sa {
  }, sb{};
  return ::stat(host_name(a).c_str(), &sa) == 0 && ::stat(host_name(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::FILE* fopen(const char* name, const char* mode) {
  power_on();
  std::string path = cp866_to_utf8(name);
  if (mode[0] == 'w') return open_writer(path);
  bool reading = mode[0] == 'r';
  std::FILE* f = std::fopen(path.c_str(), reading ? "rb" : mode);
  if (!f || !reading) return f;
  // A folder opens on this host, to fail at its first read: here it is not a
  // file that opens, as on DOS.
  struct stat st {};
  if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  // The text stream above buffers; this one reads straight into its buffer.
  std::setvbuf(f, nullptr, _IONBF, 0);
  cookie_io_functions_t io{};
  io.read = reader_read;
  io.close = reader_close;
  auto* r = new Reader{f};
  r->slow = !S_ISREG(st.st_mode);
  std::FILE* t = fopencookie(r, "r", io);
  if (!t) {
    std::fclose(f);
    delete r;
    return nullptr;
  }
  link(open_readers, r);
  return t;
}

int abandon(std::FILE* stream) {
  if (!stream) return EOF;
  for (Writer* w = open_writers; w; w = w->next)
    if (w->stream == stream) w->keep = false;
  std::fclose(stream);  // a write that fails now is dropped with the rest
  return 0;
}

}  // namespace pc::dos

namespace pc {
void files_power_off(bool keep) {
  while (dos::open_writers) {
    dos::open_writers->keep = dos::open_writers->keep && keep;
    std::fclose(dos::open_writers->stream);  // takes it off the list
  }
}
}  // namespace pc
