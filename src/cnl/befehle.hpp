#pragma once
// The page's Click'n'Load commands: start the local receiver, and read a DLC
// container file the user picked as Base64 text.
#include <cstdint>

#include "basis/befehl.hpp"

namespace kv::cnl {

inline constexpr std::uintmax_t DLC_MAX = 2'097'152;

app::BefehlErgebnis cnl_start(app::Befehlskontext& k);
app::BefehlErgebnis dlc_lesen(app::Befehlskontext& k);

}  // namespace kv::cnl
