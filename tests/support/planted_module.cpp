// A module anyone could leave where a careless loader looks: loading it is
// enough to leave its mark, the file PLANTED_MARKER names.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void leave_mark() {
  const char* marker = std::getenv("PLANTED_MARKER");
  if (!marker) return;
  if (std::FILE* f = std::fopen(marker, "w")) {
    std::fputs("loaded\n", f);
    std::fclose(f);
  }
}
