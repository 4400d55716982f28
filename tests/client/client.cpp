#include "grlib/grlib.h"
#include "pc/console.h"

int main() {
  grlib::initgr();
  grlib::move(0.0f, 0.0f);
  grlib::draw(10.0f, 7.0f);
  grlib::to_text();
  pc::dos::printf("%d %d\n", grlib::X__max, grlib::Y__max);
  return 0;
}
