// Pieces shared by the devices that leave whole files behind (the screen
// image, the printed pages, the plotter's drawing).
#pragma once
#include <signal.h>

#include <string>

namespace pc::file_out {

// The signals that end the program wait while a file is made, so that it is
// left whole or not at all.
class HoldSignals {
 public:
  HoldSignals();
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t old_;
};

// The file a link points to is the one written, so that the link stays.
std::string link_target(const std::string& path);

// A device or FIFO: written in place, as it cannot be renamed over.
bool is_special(const std::string& path);

}  // namespace pc::file_out
