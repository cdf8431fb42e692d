#pragma once
// The archive permission of the media state: whether the archive may be opened
// in the editors and the media player.
#include "app/befehl.hpp"

namespace kv::app {

BefehlErgebnis media_archiv(Befehlskontext& k);

}  // namespace kv::app
