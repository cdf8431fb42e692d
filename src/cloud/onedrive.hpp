#pragma once
// The drive of a OneDrive connection: the drives the account reaches (from
// Microsoft Graph with the access token rclone keeps), the own one marked,
// setting another, and choosing the own one for a connection without a drive.
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "basis/befehl.hpp"

namespace kv::cloud {

struct CloudState;

struct OneDriveLaufwerk {
  std::string id, name, typ, besitzer;
  bool eigenes = false, aktiv = false;
};
nlohmann::ordered_json onedrive_laufwerk_json(const OneDriveLaufwerk& l);

// Graph's address: KORVANE_GRAPH_BASIS in test builds, else Microsoft's v1.0 endpoint.
std::string graph_basis();
std::expected<nlohmann::json, ApiFehler> graph_get(const std::string& token, const std::string& pfad);

// The list from the two Graph answers (either may have failed) and the remote's drive_id.
std::expected<std::vector<OneDriveLaufwerk>, ApiFehler> laufwerke_bauen(const std::expected<nlohmann::json, ApiFehler>& eigenes,
                                                                       const std::expected<nlohmann::json, ApiFehler>& alle,
                                                                       const std::string& aktiv_id);

struct OneDriveListe {
  std::vector<OneDriveLaufwerk> laufwerke;
  std::string aktiv_id;  // the remote's drive_id, empty when it has none
};
std::expected<OneDriveListe, ApiFehler> onedrive_drives(const framework::App& app, std::string_view name);
std::expected<void, ApiFehler> onedrive_drive_set(const framework::App& app, CloudState& c, std::string_view name,
                                                  const std::string& id);
// True when it has just set the own drive; only for a remote without a drive_id.
bool onedrive_eigenes_laufwerk(const framework::App& app, CloudState& c, const std::string& remote);

app::BefehlErgebnis cloud_onedrive_laufwerke(app::Befehlskontext& k);
app::BefehlErgebnis cloud_onedrive_laufwerk_setzen(app::Befehlskontext& k);

}  // namespace kv::cloud
