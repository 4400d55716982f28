// The signal policy of the machine's work on the host: which signals wait
// while a file is made, and which temporaries a signal that ends the program
// takes with it.
#pragma once
#include <signal.h>

#include <string>

namespace pc::host {

// The signals that end the program (INT, TERM, HUP, QUIT) wait while this
// lives, so that a file is left whole or not at all.
class HoldSignals {
 public:
  HoldSignals();
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t old_;
};

// A write to a FIFO whose reader has gone fails with EPIPE instead of ending
// the program, without changing the program's own SIGPIPE handling.
class BlockSigpipe {
 public:
  BlockSigpipe();
  ~BlockSigpipe();
  BlockSigpipe(const BlockSigpipe&) = delete;
  BlockSigpipe& operator=(const BlockSigpipe&) = delete;

 private:
  sigset_t pipe_, old_;
  bool was_pending_;
};

// Installs handler for sig with these sa_flags (0 for a signal a waiting read
// must see, SA_RESTART for one it should sleep through), no signal blocked.
void install_handler(int sig, void (*handler)(int), int flags);

// A file that must not outlive the program when a signal ends it (a
// temporary being written). Returns a slot for unmark_for_removal, or -1 when
// all slots are taken (then nothing is removed).
int mark_for_removal(const std::string& path);
void unmark_for_removal(int slot);
// Async-signal-safe: removes every marked file. For the handlers of the
// signals that end the program.
void remove_marked_now();

}  // namespace pc::host
