// libFuzzer target: plotout's serial set-up on arbitrary plconfig.txt files
// and keystrokes. The program's exit (std::exit, linked with --wrap=exit)
// jumps back here, so that one process runs input after input.
#include <fcntl.h>

#include <csetjmp>
#include <cstring>

#include "board/machine_internal.h"
#include "board/power.h"
#include "check_plconfig.h"
#include "dos/console_state.h"
#include "plotout.h"
#include "scratch.h"

namespace {

std::jmp_buf* exit_jump = nullptr;
int exit_status = 0;
std::string dir;

// What the set-up wrote, before the folder goes.
void remove_files() { unlink((dir + "/plconfig.txt").c_str()); }
}  // namespace

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (exit_jump) {
    exit_status = status;
    std::longjmp(*exit_jump, 1);
  }
  __real_exit(status);
}

namespace {

// The target works in a folder of its own, so paths given relative to where it
// was started (the corpus, artifacts, a dictionary) are made absolute first.
void make_paths_absolute(int argc, char** argv) {
  static const char* const path_flags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                           "-merge_control_file=", "-features_dir="};
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) std::abort();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::size_t at = 0;
    if (a[0] == '-') {
      at = std::string::npos;
      for (const char* f : path_flags)
        if (a.rfind(f, 0) == 0) at = std::strlen(f);
      if (at == std::string::npos) continue;
    }
    if (at == a.size() || a[at] == '/') continue;
    a.insert(at, std::string(cwd) + "/");
    argv[i] = strdup(a.c_str());  // kept for the life of the process
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  make_paths_absolute(*argc, *argv);
  // The machine reads its settings as the program starts: set them and start again.
  const char* com1 = std::getenv("PC_COM1");
  if (!com1 || std::strcmp(com1, "/dev/null") != 0) {
    setenv("PC_COM1", "/dev/null", 1);
    setenv("PC_COM2", "/dev/null", 1);
    execv("/proc/self/exe", *argv);
    std::abort();
  }
  dir = fuzzcheck::scratch_dir("plconfig");
  std::atexit(remove_files);  // runs before the folder's removal
  fuzzcheck::memory_stdio();
  pc::power_on();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // plotout opens plconfig.txt in the current folder: ours, once the corpus is read.
  static const bool moved = chdir(dir.c_str()) == 0;
  if (!moved) std::abort();
  fuzzcheck::PlconfigCase c = fuzzcheck::plconfig_case(data, size);
  unlink("plconfig.txt");
  if (c.has_file) {
    int fd = open("plconfig.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, c.file.data(), c.file.size()) != ssize_t(c.file.size())) std::abort();
    close(fd);
  }
  fuzzcheck::fill_fd(0, c.keys);
  fuzzcheck::fill_fd(1, "");
  pc::detail::fresh_console_input();
  plotout::com_port = -99;
  plotout::com_init = 0;

  fuzzcheck::PlconfigOutcome o;
  std::jmp_buf jump;
  exit_jump = &jump;
  if (setjmp(jump) == 0) {
    plotout::setup_port();
    o.status = -1;
  } else {
    o.status = exit_status;
  }
  exit_jump = nullptr;
  o.com_port = plotout::com_port;
  o.com_init = plotout::com_init;
  o.out = fuzzcheck::read_fd(1);
  int fd = open("plconfig.txt", O_RDONLY);
  o.file_after = fd >= 0;
  if (fd >= 0) o.config_after = fuzzcheck::read_fd(fd), close(fd);

  std::string fault = fuzzcheck::judge_plconfig(c, o);
  if (std::getenv("FUZZ_SHOW"))  // to look at what a run did
    std::fprintf(stderr, "status %d, port %d, init %02X\n%s\n", o.status, o.com_port, o.com_init,
                 o.out.c_str());
  if (!fault.empty()) {
    std::fprintf(stderr, "plconfig: %s\nstandard output:\n%s\n", fault.c_str(), o.out.c_str());
    std::abort();
  }
  return 0;
}
