// An HP-GL instruction as the reader hands it to the plotter: its two
// letters, the models that know it, how its parameters are read, and what
// it does. Each group of instructions (vectors, scaling, shapes, labels,
// output) keeps its rows in a file of its own; the plotter looks a name up
// in the rows of its model (table.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace pc::hpgl {

class Plotter;

// The members of the family, one bit each: a row names the models that know
// the instruction.
enum ModelBit : std::uint8_t {
  m7440A = 1,
  m7470A = 2,
  m7475A = 4,
  m7550A = 8,
};
constexpr std::uint8_t all_models = m7440A | m7470A | m7475A | m7550A;
// What the 7475A added to the 7470A's set, and the 7550A kept.
constexpr std::uint8_t since_7475A = m7475A | m7550A;

// The errors OE reports, by the number the plotter gives them.
enum class Error : std::uint8_t {
  none = 0,
  unknown = 1,       // instruction not recognised
  wrong_count = 2,   // wrong number of parameters
  out_of_range = 3,  // a parameter out of range
  unknown_set = 5,   // unknown character set
  overflow = 6,      // position overflow
};

// The numbers an instruction got, up to a bound (more is its error), or the
// one character of DT and SM.
struct Params {
  static constexpr std::size_t max = 16;
  double v[max];
  std::size_t count = 0;
  bool too_many = false;
  bool has_character = false;
  std::uint8_t character = 0;
  double operator[](std::size_t i) const { return v[i]; }
};

// How the reader takes an instruction's parameters.
enum class Takes : std::uint8_t {
  numbers,    // numbers up to the terminator, then run()
  pairs,      // coordinate pairs, each to pair() as it comes (any number of them), then run()
  stream,     // numbers, each to number() as it comes, then run()
  text,       // bytes up to the label terminator, each to text(), then run()
  character,  // one character (or none) up to the terminator, then run()
};

struct Instruction {
  char name[3];
  std::uint8_t models;
  Takes takes;
  void (*run)(Plotter&, const Params&);
  void (*begin)(Plotter&) = nullptr;  // as soon as it is named
  void (*pair)(Plotter&, double, double) = nullptr;
  void (*number)(Plotter&, double) = nullptr;
  void (*text)(Plotter&, std::uint8_t) = nullptr;
};

// The rows of each group.
std::span<const Instruction> vector_instructions();
std::span<const Instruction> setup_instructions();
std::span<const Instruction> output_instructions();
std::span<const Instruction> shape_instructions();
std::span<const Instruction> label_instructions();

}  // namespace pc::hpgl
