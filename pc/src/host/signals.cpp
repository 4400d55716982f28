#include "host/signals.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "host/terminal.h"

namespace pc::host {

HoldSignals::HoldSignals() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : ending_signals) sigaddset(&s, sig);
  pthread_sigmask(SIG_BLOCK, &s, &old_);
}

HoldSignals::~HoldSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

BlockSigpipe::BlockSigpipe() {
  sigemptyset(&pipe_);
  sigaddset(&pipe_, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
}

BlockSigpipe::~BlockSigpipe() {
  if (!was_pending_) {
    // The EPIPE said it all: the signal it raised goes unseen.
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

namespace {
// A path is complete before its slot is marked used, so the handler never
// sees half of one.
constexpr int slots = 8;
char marked_path[slots][PATH_MAX];
volatile sig_atomic_t marked[slots];
}  // namespace

int mark_for_removal(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < slots; ++i) {
    if (marked[i]) continue;
    std::memcpy(marked_path[i], path.c_str(), path.size() + 1);
    marked[i] = 1;
    return i;
  }
  return -1;
}

void unmark_for_removal(int slot) {
  if (slot >= 0 && slot < slots) marked[slot] = 0;
}

void remove_marked_now() {
  for (int i = 0; i < slots; ++i)
    if (marked[i]) ::unlink(marked_path[i]);
}

namespace {

// sa_flags 0 for a signal a waiting read must see, SA_RESTART for one it should sleep through.
void install_handler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

std::atomic<bool (*)()> ctrl_c_hook{nullptr};
std::atomic<void (*)()> resize_hook{nullptr};
volatile sig_atomic_t ctrl_c_taken = 0;

void on_interrupt(int sig) {
  // The program ends, or acts on Ctrl-C at its next DOS point: a terminal that
  // takes nothing must keep it from neither.
  terminal::hurry();
  if (sig == SIGINT) {
    bool (*hook)() = ctrl_c_hook.load();
    const int saved_errno = errno;
    const bool taken = hook && hook();
    errno = saved_errno;
    if (taken) {
      ctrl_c_taken = ctrl_c_taken + 1;
      return;
    }
  }
  terminal::restore_now();
  remove_marked_now();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Ctrl-Z: the terminal goes back to the shell as it was, the program stops;
// when it goes on, the console's mode is back.
void on_stop(int sig) {
  int saved_errno = errno;
  terminal::hurry();
  // A shell may have taken the terminal back already (it saw a script around
  // us stop): giving its settings back then must not stop us before the stop.
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  terminal::restore_now();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here (not at all in an orphaned process group)
  install_handler(sig, on_stop, SA_RESTART);
  terminal::resume();
  if (void (*hook)() = resize_hook.load()) hook();
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  terminal::resume();
  errno = saved_errno;
}

void on_window_change(int) {
  if (void (*hook)() = resize_hook.load()) hook();
}

// The program is ending by a fault (an abort, a bad memory access, an
// arithmetic trap): the terminal is given back and the temporaries go, then
// the signal does what it did before (the platform's end, or a checker's
// report).
constexpr int fatal_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
struct sigaction before_fatal[4];

void on_fatal(int sig, siginfo_t* info, void*) {
  terminal::hurry();
  terminal::restore_now();
  remove_marked_now();
  for (int i = 0; i < 4; ++i)
    if (fatal_signals[i] == sig) sigaction(sig, &before_fatal[i], nullptr);
  // A fault comes back when the instruction runs again, now to the old
  // action; a signal that was sent (abort's, or another process's) is sent
  // again.
  if (sig == SIGABRT || info == nullptr || info->si_code <= 0) raise(sig);
}

}  // namespace

void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : ending_signals) install_handler(sig, on_interrupt, 0);
  for (int i = 0; i < 4; ++i) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(fatal_signals[i], &sa, &before_fatal[i]);
  }
  install_handler(SIGTSTP, on_stop, SA_RESTART);
  install_handler(SIGCONT, on_continue, SA_RESTART);
  // A write past the file-size limit fails with EFBIG, as any write error.
  signal(SIGXFSZ, SIG_IGN);
}

void on_ctrl_c(bool (*hook)()) { ctrl_c_hook.store(hook); }

void on_terminal_change(void (*hook)()) {
  const bool first = resize_hook.exchange(hook) == nullptr;
  // Reads and writes go on; a key wait's poll, never restarted, hears of it.
  if (first) install_handler(SIGWINCH, on_window_change, SA_RESTART);
}

int ctrl_c_count() { return ctrl_c_taken; }

void interrupt_program() { ::kill(::getpid(), SIGINT); }

std::thread quiet_thread(std::function<void()> body) {
  // The new thread starts with the mask of the one that makes it. A fault of
  // its own it still takes, to its handler: blocked, the kernel would end the
  // program at once, the terminal left raw.
  sigset_t all, old;
  sigfillset(&all);
  for (int sig : fatal_signals) sigdelset(&all, sig);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::thread t(std::move(body));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return t;
}

}  // namespace pc::host
