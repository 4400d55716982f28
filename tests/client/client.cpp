#include <cstring>

#include "grlib/grlib.h"
#include "pc/console.h"

// With the argument "print", a printed copy of the screen too.
int main(int argc, char** argv) {
  grlib::initgr();
  grlib::move(0.0f, 0.0f);
  grlib::draw(10.0f, 7.0f);
  if (argc > 1 && std::strcmp(argv[1], "print") == 0)
    grlib::hardcopy(0, grlib::X__max, 0, grlib::Y__max);
  grlib::to_text();
  pc::dos::printf("%d %d\n", grlib::X__max, grlib::Y__max);
  return 0;
}
