#pragma once
// The user's cloud connections: rclone remotes named "kv-..." in the
// encrypted configuration. Listing, adding Nextcloud, removing.
#include "basis/befehl.hpp"

namespace kv::cloud {

app::BefehlErgebnis cloud_remotes(app::Befehlskontext& k);
app::BefehlErgebnis cloud_add_nextcloud(app::Befehlskontext& k);
app::BefehlErgebnis cloud_remove(app::Befehlskontext& k);

// The entries {name, kind} of the program's remotes in a configuration dump, sorted by name.
nlohmann::ordered_json verbindungen_aus_dump(std::string_view dump);

// The WebDAV address of a Nextcloud: the trimmed address without trailing
// "/", and "/remote.php/dav/files/<user>/" unless it already names remote.php.
// The user name is one percent-encoded path segment.
std::expected<std::string, ApiFehler> nextcloud_webdav(std::string_view url, std::string_view user);

}  // namespace kv::cloud
