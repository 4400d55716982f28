#include "hpgl/labels.h"

#include "hpgl/plotter.h"

namespace pc::hpgl {

namespace {

constexpr Instruction rows[] = {
    // The label terminator: ETX unless another character is given.
    {"DT", all_models, Takes::character,
     [](Plotter& p, const Params& n) { p.state.label_end = n.has_character ? n.character : 0x03; }},
};

}  // namespace

std::span<const Instruction> label_instructions() { return rows; }

}  // namespace pc::hpgl
