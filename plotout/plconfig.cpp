/*
 * Stores the serial parameters as one line of five decimal numbers; reader and writer must keep
 * the same field order.
 */
#include "plconfig.h"

#include <cstdio>

#include "pc/textfile.h"

namespace plotout {

namespace {
const char* const config_name = "plconfig.txt";
}  // namespace

bool read_plconfig(LineParams& p) {
  std::FILE* f = pc::dos::fopen(config_name, "r");
  if (!f) return false;
  bool ok = std::fscanf(f, "%d %d %d %d %d", &p.port, &p.baud, &p.parity, &p.stop, &p.data) == 5;
  std::fclose(f);
  return ok;
}

bool write_plconfig(const LineParams& p) {
  std::FILE* f = pc::dos::fopen(config_name, "w");
  if (!f) return false;
  std::fprintf(f, "%d %d %d %d %d\n", p.port, p.baud, p.parity, p.stop, p.data);
  // Buffered text may reach the disk only at the close, so its result counts.
  return std::fclose(f) == 0;
}

}  // namespace plotout
