// libFuzzer target: line input and key reads of the DOS console against
// glibc's scanf and the keyboard's rules. console.cpp is compiled into this
// file so that its input state (bytes read ahead, the line buffer and its
// stream, the end flag) can be made fresh for every input; standard input and
// standard output are memory files, rewritten and read each time.
#include <sys/mman.h>

#include "../pc/src/console.cpp"
#include "check_console.h"
#include "console_seam.h"

namespace {
void fill_fd(int fd, const std::string& bytes) {
  if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()) ||
      lseek(fd, 0, SEEK_SET) != 0)
    std::abort();
}

std::string take_stdout() {
  std::string s;
  char buf[4096];
  for (off_t at = 0;;) {
    ssize_t n = pread(1, buf, sizeof buf, at);
    if (n <= 0) break;
    s.append(buf, std::size_t(n));
    at += n;
  }
  return s;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int fd : {0, 1}) {
    int m = memfd_create(fd == 0 ? "fuzz-stdin" : "fuzz-stdout", 0);
    if (m < 0 || dup2(m, fd) < 0) std::abort();
    close(m);
  }
  pc::power_on();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fill_fd(0, fuzzcheck::console_input(data, size));
  fill_fd(1, "");
  pc::fresh_console_input();
  std::string fault = fuzzcheck::console_fault(data, size, take_stdout);
  if (!fault.empty()) {
    std::fprintf(stderr, "console: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
