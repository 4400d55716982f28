// The plot file's name and stream and the console questions.
#include <climits>

#include "pc/console.h"
#include "pc/cp866.h"
#include "plotout.h"

using namespace pc;

namespace plotout {

std::string file_name;
std::FILE* in_file = nullptr;

namespace {

// A refused reply is dropped with the rest of its line, so that the question
// asked again reads a fresh one.
void drop_line() {
  for (int c = dos::getchar(); c != '\n' && c != EOF; c = dos::getchar()) {
  }
}

}  // namespace

void end_of_input() {
  dos::printf("%s", "\nВвод закончился, ответа нет\n"_cp866);
  dos::exit(1);
}

int ask_yn() {
  int key = dos::read_key_echo() & 0xFF;
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  return key;
}

float ask_scale() {
  for (;;) {
    dos::printf("%s", "\nВведите коэффициент масштабирования :\n"_cp866);
    dos::printf("%s", "(f = 1: реальная длина \n"_cp866);
    dos::printf("%s", " f > 1: увеличение     \n"_cp866);
    dos::printf("%s", " f < 1: уменьшение      ) : "_cp866);
    float f = 0;
    int n = dos::scanf("%f", &f);
    if (n == EOF) end_of_input();
    // Every number "%f" takes is a factor, nan and inf too: the drawing's own
    // tests see the points they give as off the screen or the paper.
    if (n == 1) {
      dos::getchar();  // the line end after the number
      return f;
    }
    drop_line();
    dos::printf("%s", "\nНужно число, повторите ввод\n"_cp866);
  }
}

int ask_int(const char* prompt) {
  for (;;) {
    dos::printf("%s", prompt);
    long v = 0;  // wider than int, so that an overlong number is seen, not wrapped
    int n = dos::scanf("%ld", &v);
    if (n == EOF) end_of_input();
    if (n == 1 && v >= INT_MIN && v <= INT_MAX) return int(v);
    drop_line();
    dos::printf("%s", "\nНужно целое число, повторите ввод\n"_cp866);
  }
}

}  // namespace plotout
