// The signal policy of the machine's work on the host, every handler in one
// place: what ends the program (the terminal given back, the temporaries
// removed), what Ctrl-C is while a Ctrl-Break handler is installed, a stop and
// its continue, a resized terminal, which signals wait while a file is made,
// and that the threads of the views take no signal.
#pragma once
#include <signal.h>

#include <functional>
#include <string>
#include <thread>

namespace pc::host {

// The signals that end the program (after the terminal is given back and the
// temporaries are removed).
inline constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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

// Installs every handler (once): SIGINT, SIGTERM, SIGHUP and SIGQUIT end the
// program with the terminal given back and the temporaries removed; a fault
// does the same, then what it did before; SIGTSTP gives the terminal back for
// the stop, SIGCONT takes the console's mode again; SIGXFSZ is ignored.
void install_signal_handlers();

// Called in the SIGINT handler (async-signal-safe): true when Ctrl-C is taken
// as Ctrl-Break and the program goes on, false to let it end the program.
void on_ctrl_c(bool (*hook)());

// Called in the handlers (async-signal-safe) when the terminal may show
// something else than was drawn: it was resized (SIGWINCH), or a stop gave it
// back and the program goes on. From the first call on; a waiting poll of the
// program's thread is cut short by it.
void on_terminal_change(void (*hook)());

// How many Ctrl-C the program has taken as Ctrl-Break (async-signal-safe): a
// long drawing that sees it change stops, so that the break acts at once.
int ctrl_c_count();

// Ctrl-C as if typed on the terminal (from a view's own thread).
void interrupt_program();

// A thread that takes no signal: they are all the program's thread's.
std::thread quiet_thread(std::function<void()> body);

// A file that must not outlive the program when a signal ends it (a
// temporary being written). Returns a slot for unmark_for_removal, or -1 when
// all slots are taken (then nothing is removed).
int mark_for_removal(const std::string& path);
void unmark_for_removal(int slot);
// Async-signal-safe: removes every marked file. For the handlers of the
// signals that end the program.
void remove_marked_now();

}  // namespace pc::host
