#pragma once
// The page's upload commands: enqueue files and folders into the personal
// area or the free area, show, cancel and clear the list, and the endings the
// free area takes.
#include <cstdint>
#include <string>

#include "basis/befehl.hpp"

namespace kv::uploads {

// "1023 B", "1.0 KB", "1.5 MB", "3.0 GB", up to TB.
std::string groesse_text(std::uint64_t bytes);
// "u" and 12 base-36 digits, least significant first, new for every call.
std::string stapelname();

app::BefehlErgebnis enqueue_uploads(app::Befehlskontext& k);
app::BefehlErgebnis uploads(app::Befehlskontext& k);
app::BefehlErgebnis cancel_upload(app::Befehlskontext& k);
app::BefehlErgebnis clear_uploads(app::Befehlskontext& k);
app::BefehlErgebnis upload_endungen(app::Befehlskontext& k);

}  // namespace kv::uploads
