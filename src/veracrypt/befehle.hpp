#pragma once
// Commands of the encrypted containers that this build answers.
#include "basis/befehl.hpp"

namespace kv::veracrypt {

// Closes every open container. With none open there is nothing to do.
app::BefehlErgebnis container_close_all(app::Befehlskontext& k);

}  // namespace kv::veracrypt
