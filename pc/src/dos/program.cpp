#include "pc/program.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace pc::dos {

void take_no_arguments(int argc, char** argv, const char* name, const char* help) {
  if (argc <= 1) return;
  const char* a = argv[1];
  int status = 0;
  if (argc == 2 && std::strcmp(a, "--help") == 0) {
    std::fputs(help, stdout);
  } else if (argc == 2 && std::strcmp(a, "--version") == 0) {
    std::printf("%s %s\n", name, PLOTSUITE_VERSION);
  } else {
    std::fprintf(stderr, "%s: takes no arguments (%s --help says what it asks)\n", name, name);
    status = 2;
  }
  // Ends before the machine is switched on: no terminal mode, no device opened.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace pc::dos
