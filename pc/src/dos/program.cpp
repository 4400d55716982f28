#include "pc/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/settings.h"

namespace pc::dos {

namespace {

const char* program = "";

// Ends before the machine is switched on: no terminal mode, no device opened.
// Text that could not be written is a failure, as with the GNU tools.
[[noreturn]] void end(int status) {
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status == 0) {
    std::fprintf(stderr, "%s: write error: %s\n",
                 *program ? program : program_invocation_short_name,
                 std::strerror(errno ? errno : EIO));
    status = 1;
  }
  std::fflush(stderr);
  _exit(status);
}

}  // namespace

void show_help(const char* help) {
  std::fputs(help, stdout);
  std::fputs(settings_help().c_str(), stdout);
  end(0);
}

void show_version(const char* name) {
  program = name;
  std::printf("%s %s\n", name, PLOTSUITE_VERSION);
  end(0);
}

void take_no_arguments(int argc, char** argv, const char* name, const char* help) {
  if (argc <= 1) return;
  program = name;
  const char* a = argv[1];
  int status = 0;
  if (argc == 2 && std::strcmp(a, "--help") == 0) {
    show_help(help);
  } else if (argc == 2 && std::strcmp(a, "--version") == 0) {
    show_version(name);
  } else {
    std::fprintf(stderr, "%s: takes no arguments (%s --help says what it asks)\n", name, name);
    status = 2;
  }
  end(status);
}

}  // namespace pc::dos
