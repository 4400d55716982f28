// Labels: text drawn in the plotter's stroke font, and what sets its size,
// direction, slant and character sets. What they set is kept in the
// plotter's state.
#pragma once

namespace pc::hpgl {

struct LabelState {};

}  // namespace pc::hpgl
