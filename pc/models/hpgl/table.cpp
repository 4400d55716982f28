// The instructions each model knows, by their letters, from every group's rows.
#include <array>

#include "hpgl/instruction.h"

namespace pc::hpgl {

namespace {

using Table = std::array<const Instruction*, 26 * 26>;

Table make(std::uint8_t model) {
  Table t{};
  // HP-GL/2 takes over the instructions it keeps from HP-GL; its own rows
  // come last and take the place of those it changes.
  const bool hpgl2 = model == mHPGL2;
  for (auto group : {vector_instructions(), setup_instructions(), output_instructions(),
                     shape_instructions(), label_instructions(), hpgl2_instructions()})
    for (const Instruction& i : group)
      if ((i.models & model) || (hpgl2 && (i.models & m7550A) && hpgl2_keeps(i.name)))
        t[(i.name[0] - 'A') * 26 + (i.name[1] - 'A')] = &i;
  return t;
}

}  // namespace

const Table& instructions_of(std::uint8_t model) {
  static const Table tables[] = {make(m7440A), make(m7470A), make(m7475A), make(m7550A),
                                 make(mHPGL2)};
  int i = 0;
  while (i < 4 && !(model & (1 << i))) ++i;
  return tables[i];
}

}  // namespace pc::hpgl
