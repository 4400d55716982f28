// What passes between the machine's parts, as events that a part subscribes to
// at its power on and another publishes: the DOS points and the console's text
// (from the console, for the display), and the keys (from the views, for the
// keyboard). The board carries them and knows none of the parts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pc {

// An event: a few plain handlers, called in the order they subscribed. Cheap
// enough for a point the console passes at every output. Subscribed on the
// program's thread at power on, before any other thread that publishes is made.
template <class... Args>
class Event {
 public:
  using Handler = void (*)(Args...);

  // Once each; a machine built with more handlers than these is built wrong.
  void subscribe(Handler handler) {
    for (std::size_t i = 0; i < count; ++i)
      if (handlers[i] == handler) return;
    if (count == capacity) std::abort();
    handlers[count++] = handler;
  }

  void operator()(Args... args) const {
    for (std::size_t i = 0; i < count; ++i) handlers[i](args...);
  }

 private:
  static constexpr std::size_t capacity = 4;
  Handler handlers[capacity] = {};
  std::size_t count = 0;
};

// A key of the PC keyboard: a character of code page 866, or an extended key
// (ch 0 and its scan code).
struct Key {
  std::uint8_t ch = 0, scan = 0;
};

// The keys, for the keyboard: a key typed in a window, and a waiting console
// woken because a view has news for its DOS point (from any thread); bytes
// read from standard input while the terminal was asked (the program's
// thread), which are keys typed meanwhile.
inline constinit Event<Key> key_typed;
inline constinit Event<> wake_keyboard;
inline constinit Event<const std::string&> give_back_typed;

// The DOS points, where the console lets the rest of the machine act: at its
// output and key-waiting tests, before it waits for a key or a line, and when a
// wait was cut short or woken.
enum class DosPoint { output, key_wait, woken };
inline constinit Event<DosPoint> dos_point;

// The code page 866 bytes the console wrote (standard output has them as they are).
inline constinit Event<std::string_view> console_text;

// What line input echoed on the terminal as a line was typed and edited, as the
// terminal got it (UTF-8, its CR LF, BS and BEL), for the recording.
inline constinit Event<std::string_view> line_echoed;

// The card begins to show something else (a mode or a page): what it showed
// until now is still there to be seen, for the recording.
inline constinit Event<> screen_changing;

}  // namespace pc
