// What passes between the machine's parts: keys typed, and the DOS points where the console lets
// the rest of the machine act.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

// A key of the PC keyboard: a character of code page 866, or an extended key
// (ch 0 and its scan code).
struct Key {
  std::uint8_t ch = 0, scan = 0;
};

// The keyboard's way in for the views: a key typed in a window, and a waiting
// console woken because a view has news for its DOS point (from any thread);
// bytes read from standard input while the terminal was asked (the program's
// thread), which are keys typed meanwhile.
void key_typed(Key key);
void wake_keyboard();
void give_back_typed(const std::string& bytes);

// The DOS points, where the console lets the rest of the machine act: at its
// output and key-waiting tests, before it waits for a key or a line, and when a
// wait was cut short or woken.
enum class DosPoint { output, key_wait, woken };
void dos_point(DosPoint point);

}  // namespace pc
