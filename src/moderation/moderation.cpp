/*
 * Carries out the moderators' changes to the archive as requests to the service, with the commands
 * at the end unpacking arguments for the functions above them. Moving, trashing and restoring all
 * come down to mod_umbenennen after a look at whether the target name is taken; only staging
 * folders know real deletion. Batches run item by item and stop at the first error: what was done
 * before stays done, and the error replaces the count.
 */
#include "moderation/moderation.hpp"

#include "api/dateien.hpp"
#include "api/papierkorb_namen.hpp"
#include "api/schreiben.hpp"
#include "app/app_state.hpp"
#include "util/pfad_segmente.hpp"

namespace kv::moderation {

using namespace kv::api;
using pfad::eltern_pfad;
using pfad::letztes_segment;

namespace {

// Only the first "{}" is filled; a text without one comes back unchanged.
std::string eingesetzt(std::string_view text, std::string_view wert) {
  std::string t(text);
  auto i = t.find("{}");
  if (i != std::string::npos) t.replace(i, 2, wert);
  return t;
}

ApiFehler fehler_mit(std::string_view de, std::string_view en, std::string_view wert) {
  return ApiFehler::other(eingesetzt(de, wert), eingesetzt(en, wert));
}

}  // namespace

std::expected<void, ApiFehler> mod_ordner_anlegen(ApiSitzung& s, std::string_view pfad) {
  KV_TRY(bereich_pfad(pfad));
  KV_TRY_ASSIGN(http::Antwort r, pfad_anfrage(s, "POST", "dirs", {{"path", std::string(pfad)}, {"mkdir_parents", "true"}}));
  // A conflict counts as success, so callers may ask for a folder that is already there.
  if ((r.status >= 200 && r.status < 300) || r.status == 409) return {};
  // A 500 is not taken at its word: if the parent's listing shows a folder of this name, the goal
  // is reached. A file of that name doesn't count, and a failed listing leaves the 500 as the
  // error.
  if (r.status == 500) {
    auto zeilen = verzeichnis_listen(s, eltern_pfad(pfad));
    if (zeilen)
      for (const auto& z : *zeilen)
        if (z.isDir && z.name == letztes_segment(pfad)) return {};
    return std::unexpected(ApiFehler::http(500));
  }
  return name_belegt_fehler(static_cast<std::uint16_t>(r.status), pfad);
}

std::expected<void, ApiFehler> mod_umbenennen(ApiSitzung& s, std::string_view pfad, std::string_view ziel,
                                              bool ist_ordner) {
  KV_TRY(bereich_pfad(pfad));
  KV_TRY(bereich_pfad(ziel));
  return eintrag_patch(s, ist_ordner ? "dirs" : "files", pfad, ziel);
}

std::expected<bool, ApiFehler> eintrag_existiert(ApiSitzung& s, std::string_view pfad) {
  auto zeilen = verzeichnis_listen(s, eltern_pfad(pfad));
  if (!zeilen) {
    // A missing parent can't hold the entry, so the answer is a plain no. Other errors are passed
    // on, or a failed listing would look like a free name.
    if (zeilen.error().art == ApiFehler::Art::NotFound) return false;
    return std::unexpected(zeilen.error());
  }
  for (const auto& z : *zeilen)
    if (z.name == letztes_segment(pfad)) return true;
  return false;
}

// The prefix must open the first segment: "/Zwischenspeicher-a/b" can qualify,
// "/Filme/Zwischenspeicher-a" can't.
bool ist_zwischenspeicher(std::string_view pfad) {
  if (!pfad.starts_with("/")) return false;
  auto rest = pfad.substr(1);
  return rest.starts_with("Zwischenspeicher-") && pfad::segmente_sauber(rest);
}

std::expected<void, ApiFehler> mod_loeschen(ApiSitzung& s, const std::string& pfad, bool ist_ordner) {
  // The second slash is required so that a staging folder itself can't be deleted, only what lies
  // inside: "/Zwischenspeicher-a" is refused, "/Zwischenspeicher-a/b" is not.
  if (!ist_zwischenspeicher(pfad) || pfad.find('/', 1) == std::string::npos)
    return std::unexpected(ApiFehler::other("Hier kann nichts gelöscht werden.", "Nothing can be deleted here."));
  // The contents go first, depth first, and each entry passes the same check again. An error
  // midway leaves the folder in place with part of its contents gone.
  if (ist_ordner) {
    KV_TRY_ASSIGN(auto zeilen, verzeichnis_listen(s, pfad));
    for (const auto& z : zeilen) KV_TRY(mod_loeschen(s, pfad + "/" + z.name, z.isDir));
  }
  KV_TRY_ASSIGN(http::Antwort r, api_delete_pfad(s, ist_ordner ? "dirs" : "files", pfad));
  return name_belegt_fehler(static_cast<std::uint16_t>(r.status), pfad);
}

std::expected<std::uint64_t, ApiFehler> verschieben(ApiSitzung& s, const std::vector<EnqueueItem>& items,
                                                    std::string_view ziel) {
  std::uint64_t anzahl = 0;
  for (const auto& item : items) {
    std::string name(letztes_segment(item.path));
    // The slash test separates a folder's inside from a mere name prefix: moving "/a" to "/a/b" is
    // refused, moving "/a" to "/ab" is fine. The size test keeps the index in range.
    if (item.path == ziel || (ziel.starts_with(item.path) && ziel.size() > item.path.size() && ziel[item.path.size()] == '/'))
      return std::unexpected(fehler_mit("„{}“ kann nicht in sich selbst verschoben werden.",
                                        "“{}” can't be moved into itself.", name));
    // The root already ends in a slash, so joining it like other targets would give "//name".
    std::string neu = ziel == "/" ? "/" + name : std::string(ziel) + "/" + name;
    // An item already in the target is skipped uncounted. This must come before the existence
    // check, which would find the item itself and report a clash.
    if (neu == item.path) continue;
    KV_TRY_ASSIGN(bool da, eintrag_existiert(s, neu));
    if (da) return std::unexpected(fehler_mit("Im Ziel gibt es „{}“ schon.", "“{}” already exists in the target.", name));
    KV_TRY(mod_umbenennen(s, item.path, neu, item.isDir));
    ++anzahl;
  }
  return anzahl;
}

std::expected<std::uint64_t, ApiFehler> in_papierkorb(ApiSitzung& s, const std::vector<EnqueueItem>& items,
                                                      std::string_view tag) {
  std::uint64_t anzahl = 0;
  for (const auto& item : items) {
    // Staging entries have no trash, so they are deleted for good here, yet count like the others.
    if (ist_zwischenspeicher(item.path)) {
      KV_TRY(mod_loeschen(s, item.path, item.isDir));
      ++anzahl;
      continue;
    }
    // The added slash keeps a neighbour whose name merely begins like the trash folder from
    // matching.
    if (item.path == MOD_PAPIERKORB || item.path.starts_with(std::string(MOD_PAPIERKORB) + "/"))
      return std::unexpected(ApiFehler::other("Liegt schon im Papierkorb (wird nach 30 Tagen gelöscht).",
                                              "Already in the trash (deleted after 30 days)."));
    // The source is checked before any folder is made for it in the trash,
    // so a path from another area leaves no trace there.
    KV_TRY(bereich_pfad(item.path));
    // With the tag "2024-05-01", "/Filme/a.mkv" goes to
    // "/_Papierkorb-Moderation/2024-05-01/Filme/a.mkv". wiederherstellen relies on the tag having
    // ten characters.
    std::string ziel = std::string(MOD_PAPIERKORB) + "/" + std::string(tag) + item.path;
    KV_TRY(mod_ordner_anlegen(s, eltern_pfad(ziel)));
    KV_TRY_ASSIGN(bool da, eintrag_existiert(s, ziel));
    // When the same path was already trashed under this tag, the name gets the time added, and a
    // later restore brings it back under that longer name.
    if (da) ziel = std::string(eltern_pfad(ziel)) + "/" + name_with_suffix(letztes_segment(ziel), ortszeit_hms());
    KV_TRY(mod_umbenennen(s, item.path, ziel, item.isDir));
    ++anzahl;
  }
  return anzahl;
}

std::expected<std::uint64_t, ApiFehler> wiederherstellen(ApiSitzung& s, const std::vector<EnqueueItem>& items) {
  std::uint64_t anzahl = 0;
  const std::string praefix = std::string(MOD_PAPIERKORB) + "/";
  for (const auto& item : items) {
    std::string_view rest = item.path;
    // The prefix is 24 characters long, so the date fills positions 24 to 33, a slash must stand
    // at 34 and at least one character must follow. Only this shape is checked, not whether the
    // ten characters form a date.
    bool gueltig = rest.starts_with(praefix) && rest.size() > praefix.size() + 11 &&
                   rest[praefix.size() + 10] == '/' && rest.substr(praefix.size(), 10).find('/') == std::string_view::npos;
    if (!gueltig)
      return std::unexpected(ApiFehler::other("Bitte Einträge innerhalb eines Datums-Ordners wählen.",
                                              "Please choose entries inside a date folder."));
    // Cutting 24 + 11 = 35 characters turns "/_Papierkorb-Moderation/2024-05-01/Filme/a.mkv" back
    // into "/Filme/a.mkv".
    std::string frueher = "/" + std::string(rest.substr(praefix.size() + 11));
    KV_TRY_ASSIGN(bool da, eintrag_existiert(s, frueher));
    if (da)
      return std::unexpected(fehler_mit("„{}“ gibt es schon – bitte zuerst dort umbenennen.",
                                        "“{}” already exists – please rename it there first.", frueher));
    // The old parent may be gone by now, so it is made again; the root needs no making.
    if (eltern_pfad(frueher) != "/") KV_TRY(mod_ordner_anlegen(s, eltern_pfad(frueher)));
    KV_TRY(mod_umbenennen(s, item.path, frueher, item.isDir));
    ++anzahl;
  }
  return anzahl;
}

app::BefehlErgebnis is_moderator(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string b, profil_beschreibung(*k.state.sitzung));
  return app::ok(moderator_aus_beschreibung(b));
}

app::BefehlErgebnis mod_rename(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  KV_TRY_ASSIGN(auto ziel, k.arg<std::string>("target"));
  KV_TRY_ASSIGN(bool ordner, k.arg<bool>("isDir"));
  KV_TRY(mod_umbenennen(s, pfad, ziel, ordner));
  return app::ok();
}

app::BefehlErgebnis mod_mkdir(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  KV_TRY(mod_ordner_anlegen(s, pfad));
  return app::ok();
}

app::BefehlErgebnis mod_move(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto items, k.arg<std::vector<EnqueueItem>>("items"));
  KV_TRY_ASSIGN(auto ziel, k.arg<std::string>("target"));
  KV_TRY_ASSIGN(auto n, verschieben(s, items, ziel));
  return app::ok(n);
}

app::BefehlErgebnis mod_trash(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  // The date is read once for the whole batch, so a run across midnight stays in one day's folder.
  std::string tag = ortsdatum();
  KV_TRY_ASSIGN(auto items, k.arg<std::vector<EnqueueItem>>("items"));
  KV_TRY_ASSIGN(auto n, in_papierkorb(s, items, tag));
  return app::ok(n);
}

app::BefehlErgebnis mod_restore(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto items, k.arg<std::vector<EnqueueItem>>("items"));
  KV_TRY_ASSIGN(auto n, wiederherstellen(s, items));
  return app::ok(n);
}

}  // namespace kv::moderation
