#include "dos/terminal_keys.h"

namespace pc::dos::keys {

namespace {

constexpr int up = 0x48, down = 0x50, right = 0x4D, left = 0x4B, home = 0x47, end = 0x4F;
constexpr int f1 = 0x3B;

// The key of a final letter: CSI A to D, H and F, P to S (F1 to F4), Z
// (Shift-Tab); the same letters after SS3. 0: no PC key.
int letter_key(char c) {
  switch (c) {
    case 'A':
      return up;
    case 'B':
      return down;
    case 'C':
      return right;
    case 'D':
      return left;
    case 'H':
      return home;
    case 'F':
      return end;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return f1 + (c - 'P');
    case 'Z':
      return 0x0F;
    default:
      return 0;
  }
}

// The key of CSI n ~.
int tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return home;
    case 2:
      return 0x52;  // Ins
    case 3:
      return 0x53;  // Del
    case 4:
    case 8:
      return end;
    case 5:
      return 0x49;  // PgUp
    case 6:
      return 0x51;  // PgDn
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return f1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return f1 + 5 + (n - 17);  // F6 to F10
    default:
      return 0;
  }
}

AfterEscape found(int scan, std::size_t used) {
  if (scan == 0) return {AfterEscape::none, 0, used};
  return {AfterEscape::key, scan, used};
}

// The parameters of a key's sequence: none, or one or two numbers of at most
// two digits (the key's, then xterm's modifiers) split by ';'. Any other byte,
// a longer number or a third number makes a sequence of no key.
bool key_parameters(std::string_view p) {
  std::size_t digits = 0, numbers = 1;
  for (const char c : p) {
    if (c == ';') {
      if (++numbers > 2) return false;
      digits = 0;
    } else if (c < '0' || c > '9' || ++digits > 2) {
      return false;
    }
  }
  return true;
}

}  // namespace

AfterEscape after_escape(std::string_view b, bool complete) {
  const AfterEscape more{AfterEscape::more}, esc{AfterEscape::esc};
  // Begun beyond what Alt and a key give: no person types it, a pause is a slow line.
  const AfterEscape under_way{AfterEscape::more, 0, 0, true};
  if (b.empty()) return complete ? esc : more;
  if (b[0] == 'O') {  // SS3: one letter
    if (b.size() == 1) return complete ? esc : more;
    return found(letter_key(b[1]), 2);
  }
  if (b[0] == '_') {  // APC: kitty graphics answers ESC _ G ... ESC '\'
    if (b.size() == 1) return complete ? esc : more;
    return b[1] == 'G' ? AfterEscape{AfterEscape::string, 0, 2} : esc;
  }
  if (b[0] != '[') return esc;
  if (b.size() == 1) return complete ? esc : more;
  if (b[1] == '[') {  // the Linux console's F1 to F5: [[A to [[E
    if (b.size() == 2) return complete ? AfterEscape{AfterEscape::none, 0, 2} : under_way;
    const char c = b[2];
    return c >= 'A' && c <= 'E' ? found(f1 + (c - 'A'), 3) : AfterEscape{AfterEscape::none, 0, 2};
  }
  // CSI: parameter and intermediate bytes, then a final byte.
  std::size_t i = 1;
  while (i < b.size() && b[i] >= 0x20 && b[i] <= 0x3F) ++i;
  if (i == b.size()) return complete ? AfterEscape{AfterEscape::none, 0, i} : under_way;
  const char final = b[i];
  // A byte that cannot be in a sequence ends it unfinished; it is a key again.
  if (final < 0x40 || final > 0x7E) return {AfterEscape::none, 0, i};
  if (!key_parameters(b.substr(1, i - 1))) return {AfterEscape::none, 0, i + 1};
  if (final != '~') return found(letter_key(final), i + 1);  // modifiers after ';' do not count
  int n = 0;
  for (std::size_t k = 1; k < i && b[k] >= '0' && b[k] <= '9'; ++k) n = n * 10 + (b[k] - '0');
  return found(tilde_key(n), i + 1);
}

}  // namespace pc::dos::keys
