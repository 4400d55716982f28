// libFuzzer target: line input of the DOS console against glibc's scanf.
// console.cpp is compiled into this file so that its input state (bytes read
// ahead, the line buffer and its stream, the end flag) can be made fresh for
// every input; standard input is a memory file rewritten each time.
#include <sys/mman.h>

#include "../pc/src/console.cpp"
#include "check_console.h"
#include "console_seam.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int fd = memfd_create("fuzz-stdin", 0);
  if (fd < 0 || dup2(fd, 0) < 0) std::abort();
  close(fd);
  pc::power_on();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzzcheck::console_input(data, size);
  if (ftruncate(0, 0) != 0 || pwrite(0, input.data(), input.size(), 0) != ssize_t(input.size()) ||
      lseek(0, 0, SEEK_SET) != 0)
    std::abort();
  pc::fresh_console_input();
  std::string got = fuzzcheck::console_transcript(data, size);
  std::string want = fuzzcheck::reference_transcript(data, size);
  if (got != want) {
    std::fprintf(stderr, "console line input differs from glibc\nglibc:\n%s\nconsole:\n%s\n",
                 want.c_str(), got.c_str());
    std::abort();
  }
  return 0;
}
