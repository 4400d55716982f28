#include "host/signals.h"

#include <limits.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace pc::host {

HoldSignals::HoldSignals() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&s, sig);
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

void install_handler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

}  // namespace pc::host
