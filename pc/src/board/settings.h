// The machine's settings, read once from the environment at start. Each part
// owns its rows (name, values, default, help, refusal) and keeps what they
// take in a record of its own; the parser, its messages, the machine's part of
// every program's --help and the manual pages are made from the rows.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace pc {

struct Setting {
  enum class Kind { words, path, number };
  // A value as taken: the word's place in the list, the number, or the text.
  struct Value {
    std::size_t word = 0;
    double number = 0;
    std::string text;
  };
  // Another spelling of one of the words.
  struct Alias {
    const char* spelling;
    const char* word;
  };

  // One name, or one a port (the port's index goes to take).
  std::vector<const char*> names{};
  Kind kind = Kind::words;
  // What it is, in one line; the words, a whole number's bounds and the
  // default are added to it.
  const char* help = "";
  // words: every value, the default first.
  std::vector<const char*> words{};
  std::vector<Alias> aliases{};
  // number: the value when unset; path: what an unset one means; words: what
  // an unset one means when it is none of the words (take then gets no text).
  const char* unset = "";
  // number: a whole number from low to high, or a real one strictly between.
  bool whole = false;
  double low = 0, high = 0;
  // path: the names it takes, when not every one.
  bool (*fits)(const std::string& path) = nullptr;
  // What a refused value is not ("{words}", "{low}" and "{high}" filled in),
  // and what happens then (by default, "using" the default).
  const char* refusal = "";
  const char* instead = nullptr;
  // words: the one taken after a refusal, when not the default.
  const char* refused_word = nullptr;
  // Stores a value taken (the default too) in the part's record.
  void (*take)(std::size_t port, const Value& v) = nullptr;

  // As --help and the README show it.
  std::string default_text() const {
    return kind == Kind::words && !*unset ? words.front() : unset;
  }
};

// A setting's word beside the value it selects, for a table of them.
template <class T>
struct Word {
  const char* word;
  T value;
};

// The words of a table whose rows each name what they select (`word`): a
// value taken is the row's place, so no list is matched to another by hand.
template <class Row, std::size_t N>
std::vector<const char*> words_of(const Row (&rows)[N]) {
  std::vector<const char*> words;
  for (const Row& row : rows) words.push_back(row.word);
  return words;
}

// Every part's rows, in the order the machine reads them, and so says what it
// refuses.
std::span<const Setting> setting_table();

// Every setting from the environment into its part's record, once (each
// refused one said once); at power-on, and by a part asked before it.
void read_settings();

// The machine's part of --help: every setting, one to a line (wrapped under
// its help column), each with its default.
std::string settings_help();

}  // namespace pc
