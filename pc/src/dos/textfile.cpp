// DOS text files: CR dropped and 1Ah taken as the end when reading.
#include "pc/textfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "pc/cp866.h"
#include "pc/machine.h"

namespace pc::dos {

namespace {

struct Reader {
  std::FILE* file;
  bool ended = false;  // a 1Ah byte was seen
  Reader *prev = nullptr, *next = nullptr;
};

// The open readers, linked from here: a file still open at exit (the C library
// does not close streams then) stays reachable rather than counting as lost.
Reader* open_readers = nullptr;

void link_reader(Reader* r) {
  r->next = open_readers;
  if (open_readers) open_readers->prev = r;
  open_readers = r;
}

void unlink_reader(Reader* r) {
  (r->prev ? r->prev->next : open_readers) = r->next;
  if (r->next) r->next->prev = r->prev;
}

ssize_t reader_read(void* cookie, char* buf, std::size_t size) {
  auto* r = static_cast<Reader*>(cookie);
  if (r->ended) return 0;
  for (;;) {
    std::size_t got = std::fread(buf, 1, size, r->file);
    if (std::ferror(r->file) && errno == EINTR) {
      // A Ctrl-C while a slow file (a FIFO) is read is no read error: it is
      // acted on at the next DOS point.
      std::clearerr(r->file);
      if (got == 0) continue;
    } else if (got == 0) {
      return std::ferror(r->file) ? -1 : 0;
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
  unlink_reader(r);
  delete r;
  return rc;
}

}  // namespace

std::FILE* fopen(const char* name, const char* mode) {
  power_on();
  std::string path = cp866_to_utf8(name);
  bool reading = mode[0] == 'r';
  std::FILE* f = std::fopen(path.c_str(), reading ? "rb" : mode);
  if (!f || !reading) return f;
  // The text stream above buffers; this one reads straight into its buffer.
  std::setvbuf(f, nullptr, _IONBF, 0);
  cookie_io_functions_t io{};
  io.read = reader_read;
  io.close = reader_close;
  auto* r = new Reader{f};
  std::FILE* t = fopencookie(r, "r", io);
  if (!t) {
    std::fclose(f);
    delete r;
    return nullptr;
  }
  link_reader(r);
  return t;
}

}  // namespace pc::dos
