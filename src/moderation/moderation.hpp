#pragma once
// The archive as moderators reorganise it: folders, rename, batch move, the
// moderation trash "/_Papierkorb-Moderation" (one folder per day, keeping the
// full archive path below it) and delete for good inside the staging folders
// "Zwischenspeicher-*" of the download service, which have no trash.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "basis/befehl.hpp"
#include "downloads/befehle.hpp"

namespace kv::moderation {

using downloads::EnqueueItem;

inline constexpr std::string_view MOD_PAPIERKORB = "/_Papierkorb-Moderation";

std::expected<void, ApiFehler> mod_ordner_anlegen(api::ApiSitzung& s, std::string_view pfad);
std::expected<void, ApiFehler> mod_umbenennen(api::ApiSitzung& s, std::string_view pfad, std::string_view ziel,
                                              bool ist_ordner);
// Whether the parent of the path holds an entry of its last segment.
std::expected<bool, ApiFehler> eintrag_existiert(api::ApiSitzung& s, std::string_view pfad);
bool ist_zwischenspeicher(std::string_view pfad);
std::expected<void, ApiFehler> mod_loeschen(api::ApiSitzung& s, const std::string& pfad, bool ist_ordner);

std::expected<std::uint64_t, ApiFehler> verschieben(api::ApiSitzung& s, const std::vector<EnqueueItem>& items,
                                                    std::string_view ziel);
std::expected<std::uint64_t, ApiFehler> in_papierkorb(api::ApiSitzung& s, const std::vector<EnqueueItem>& items,
                                                      std::string_view tag);
std::expected<std::uint64_t, ApiFehler> wiederherstellen(api::ApiSitzung& s, const std::vector<EnqueueItem>& items);

app::BefehlErgebnis is_moderator(app::Befehlskontext& k);
app::BefehlErgebnis mod_rename(app::Befehlskontext& k);
app::BefehlErgebnis mod_mkdir(app::Befehlskontext& k);
app::BefehlErgebnis mod_move(app::Befehlskontext& k);
app::BefehlErgebnis mod_trash(app::Befehlskontext& k);
app::BefehlErgebnis mod_restore(app::Befehlskontext& k);

}  // namespace kv::moderation
