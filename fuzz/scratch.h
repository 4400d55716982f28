// What the fuzz entry points set up around a check: a folder of their own,
// and standard input and output as memory files rewritten for each input.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzzcheck {

// A new empty folder in /dev/shm (or /tmp), removed at exit if empty then;
// one for each process.
inline std::string scratch_dir(const char* tag) {
  static std::string dir;
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/fuzz-" + tag + "-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  dir = pattern;
  std::atexit([] { rmdir(dir.c_str()); });
  return dir;
}

// Standard input and output become memory files.
inline void memory_stdio() {
  for (int fd : {0, 1}) {
    int m = memfd_create(fd == 0 ? "fuzz-stdin" : "fuzz-stdout", 0);
    if (m < 0 || dup2(m, fd) < 0) std::abort();
    close(m);
  }
}

// The file behind fd holds bytes, read from the start.
inline void fill_fd(int fd, const std::string& bytes) {
  if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()) ||
      lseek(fd, 0, SEEK_SET) != 0)
    std::abort();
}

// Everything in the file behind fd.
inline std::string read_fd(int fd) {
  std::string s;
  char buf[4096];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    s.append(buf, std::size_t(n));
    at += n;
  }
  return s;
}

}  // namespace fuzzcheck
