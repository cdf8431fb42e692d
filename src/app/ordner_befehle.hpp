#pragma once
// Opening a local folder in the system's file manager.
#include <string>
#include <string_view>

#include "basis/befehl.hpp"

namespace kv::app {

// The file address of an absolute local path: every byte outside the
// unreserved set and "/" is percent-encoded.
std::string datei_adresse(std::string_view pfad);

// `ordner`: an existing absolute folder; a file stands for the folder it lies in.
BefehlErgebnis iso_ordner_oeffnen(Befehlskontext& k);

}  // namespace kv::app
