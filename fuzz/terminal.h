// Standard input and output on a new pseudo-terminal for the length of a
// call: the other side types keys and collects what the screen shows.
#pragma once
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace fuzzcheck {

// Runs set_up() (which puts the terminal in the program's mode), types keys,
// runs body() and returns what reached the screen side. usual: the terminal's
// settings as a new one has them; otherwise with "stty -isig -ixon" first.
// keys must fit the terminal's input buffer (4096 bytes).
template <class SetUp, class Body>
std::string on_terminal(const std::string& keys, bool usual, SetUp set_up, Body body) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
  if (!usual) {
    termios t{};
    if (tcgetattr(slave, &t) != 0) std::abort();
    t.c_lflag &= tcflag_t(~ISIG);
    t.c_iflag &= tcflag_t(~IXON);
    if (tcsetattr(slave, TCSANOW, &t) != 0) std::abort();
  }
  int saved_in = dup(0), saved_out = dup(1);
  if (saved_in < 0 || saved_out < 0 || dup2(slave, 0) < 0 || dup2(slave, 1) < 0) std::abort();
  close(slave);

  // The screen side is read all along, so that output never fills the
  // terminal, up to a mark written after the body: what is still on its way
  // when the program's side closes can be lost.
  static constexpr char kMark[] = "\x01end of the run\x01";
  std::string screen;
  std::thread reader([&] {
    char buf[4096];
    while (screen.find(kMark) == std::string::npos) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0)
        screen.append(buf, std::size_t(n));
      else if (n < 0 && errno == EINTR)
        continue;
      else
        break;
    }
  });

  set_up();
  for (std::size_t at = 0; at < keys.size();) {
    ssize_t n = write(master, keys.data() + at, keys.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();
    at += std::size_t(n);
  }
  body();

  std::fflush(stdout);
  if (write(1, kMark, sizeof kMark - 1) != ssize_t(sizeof kMark - 1)) std::abort();
  reader.join();
  if (dup2(saved_in, 0) < 0 || dup2(saved_out, 1) < 0) std::abort();
  close(saved_in);
  close(saved_out);
  close(master);
  std::size_t mark = screen.find(kMark);
  if (mark == std::string::npos) std::abort();
  screen.erase(mark);
  return screen;
}

}  // namespace fuzzcheck
