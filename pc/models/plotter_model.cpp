#include "plotter_model.h"

#include <cstdio>
#include <cstring>

namespace pc::plot {

std::string Figures::text() const {
  char down[96];
  std::snprintf(down, sizeof down, "%.3f m pen down", pen_down_m);
  // The length sent, where the limits cut it.
  char commanded[48];
  std::snprintf(commanded, sizeof commanded, "%.3f", commanded_down_m);
  if (std::strncmp(down, commanded, std::strlen(commanded)) != 0 ||
      down[std::strlen(commanded)] != ' ')
    std::snprintf(down, sizeof down, "%.3f m pen down (%s m commanded)", pen_down_m, commanded);
  char buf[320];
  std::snprintf(buf, sizeof buf,
                "%llu instructions, %s, %.3f m pen up, %.3f s of plotting, %llu "
                "bytes lost, %llu moves clipped",
                static_cast<unsigned long long>(instructions), down, pen_up_m, seconds,
                static_cast<unsigned long long>(bytes_lost),
                static_cast<unsigned long long>(clipped));
  return buf;
}

}  // namespace pc::plot
