#pragma once
// The page's file manager on the service: listing, quota and usage, folders,
// rename and move, delete for good, and the personal trash
// (/Persoenlich/_Papierkorb, one folder per day of the move, keeping each
// entry's path below it so that a restore needs no index).
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "basis/befehl.hpp"
#include "downloads/befehle.hpp"

namespace kv::api {

using downloads::EnqueueItem;

inline constexpr std::string_view PAPIERKORB = "/Persoenlich/_Papierkorb";

// Deletes one entry of the personal area for good, a folder after its content.
std::expected<void, ApiFehler> persoenlich_loeschen(ApiSitzung& s, const std::string& pfad, bool ist_ordner);

bool ist_im_papierkorb(std::string_view pfad);
// The day folder a trash path lies in.
std::optional<std::string> papierkorb_pfad(std::string_view pfad);
// Where a trash entry was before it was moved there.
std::optional<std::string> papierkorb_ursprung(std::string_view pfad);
// The target, or the target with a time suffix when its name is taken; the
// parent folders are created.
std::expected<std::string, ApiFehler> papierkorb_zeitname(ApiSitzung& s, std::string_view ziel);

std::expected<void, ApiFehler> in_papierkorb(ApiSitzung& s, const std::vector<EnqueueItem>& items, std::string_view tag);
std::expected<std::uint64_t, ApiFehler> wiederherstellen(ApiSitzung& s, const std::vector<EnqueueItem>& items);
std::expected<void, ApiFehler> papierkorb_leeren(ApiSitzung& s);

app::BefehlErgebnis list_dir(app::Befehlskontext& k);
app::BefehlErgebnis perso_quota(app::Befehlskontext& k);
app::BefehlErgebnis perso_usage(app::Befehlskontext& k);
app::BefehlErgebnis perso_mkdir(app::Befehlskontext& k);
app::BefehlErgebnis perso_mkdir_all(app::Befehlskontext& k);
app::BefehlErgebnis perso_rename(app::Befehlskontext& k);
app::BefehlErgebnis perso_delete(app::Befehlskontext& k);
app::BefehlErgebnis perso_papierkorb(app::Befehlskontext& k);
app::BefehlErgebnis perso_wiederherstellen(app::Befehlskontext& k);
app::BefehlErgebnis perso_papierkorb_leeren(app::Befehlskontext& k);

}  // namespace kv::api
