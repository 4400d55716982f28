// Bytes from outside (a setting's value, a device's answer) as they may be
// shown on a terminal: nothing in them is a byte the terminal acts on.
#pragma once
#include <string>
#include <string_view>

namespace pc::host {

// Valid printable UTF-8 as it is; the C0 and C1 controls, DEL, the
// bidirectional controls and every byte that is not part of a valid UTF-8
// sequence as \xHH.
std::string shown(std::string_view bytes);

}  // namespace pc::host
