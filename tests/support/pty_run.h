// Runs a program of the build on a pseudo-terminal, as a person at a terminal would.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct PtyStep {
  std::string wait_for;  // text to wait for on the terminal (empty: none)
  std::string send;      // then these keystrokes
  int signal = 0;        // or this signal to the program
};

struct PtyResult {
  std::string screen;  // every byte the program wrote to the terminal
  int status = -1;
  bool canonical_after = false;  // ICANON and ECHO set again after the program ended
  bool timed_out = false;
};

PtyResult run_pty(const std::string& name, const std::vector<std::string>& args,
                  const std::vector<PtyStep>& steps,
                  const std::map<std::string, std::string>& env = {}, double timeout = 20.0);

}  // namespace testing_support
