/*
 * Carries out the file manager's commands: each reads its arguments, calls a helper and passes
 * errors on. An entry moved to the trash keeps its old path below a day folder, so restoring only
 * has to cut the prefix off. Both directions use papierkorb_zeitname to create the parent folders
 * and avoid a taken name. Lists are worked through in order and stop at the first error; what was
 * done before it stays done.
 */
#include "api/persoenlich.hpp"

#include "api/dateien.hpp"
#include "api/papierkorb_namen.hpp"
#include "api/schreiben.hpp"
#include "app/app_state.hpp"

namespace kv::api {

namespace {

// The ending slash keeps a sibling such as "/Persoenlich/_Papierkorb2" from counting as trash.
constexpr std::string_view KORB_PRAEFIX = "/Persoenlich/_Papierkorb/";

ApiFehler wurzel_fehler() {
  return ApiFehler::other("Der persönliche Bereich selbst kann nicht gelöscht werden.",
                          "The personal area itself can't be deleted.");
}

app::BefehlErgebnis antwort(std::expected<void, ApiFehler> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return app::ok();
}

}  // namespace

// Works depth first: a folder's rows are deleted by recursion before the folder itself. The area
// check runs again at each level, and an error ends the whole run with the parent folder still in
// place.
std::expected<void, ApiFehler> persoenlich_loeschen(ApiSitzung& s, const std::string& pfad, bool ist_ordner) {
  KV_TRY(nur_persoenlich(pfad));
  if (pfad == PERSO_WURZEL) return std::unexpected(wurzel_fehler());
  if (!ist_ordner) return eintrag_loeschen(s, pfad, false);
  KV_TRY_ASSIGN(auto zeilen, verzeichnis_listen(s, pfad));
  for (const auto& z : zeilen) KV_TRY(persoenlich_loeschen(s, pfad + "/" + z.name, z.isDir));
  return eintrag_loeschen(s, pfad, true);
}

bool ist_im_papierkorb(std::string_view pfad) {
  return pfad == PAPIERKORB || pfad.starts_with(KORB_PRAEFIX);
}

// "/Persoenlich/_Papierkorb/tag/a/b.txt" gives "/Persoenlich/_Papierkorb/tag". A day folder's path
// gives itself, which wiederherstellen uses to recognise one; the trash root gives nothing. The
// form of the day name is not checked.
std::optional<std::string> papierkorb_pfad(std::string_view pfad) {
  if (!pfad.starts_with(KORB_PRAEFIX)) return std::nullopt;
  auto rest = pfad.substr(KORB_PRAEFIX.size());
  auto tag = rest.substr(0, rest.find('/'));
  if (tag.empty()) return std::nullopt;
  return std::string(PAPIERKORB) + "/" + std::string(tag);
}

// "/Persoenlich/_Papierkorb/tag/Fotos/a.jpg" gives "/Persoenlich/Fotos/a.jpg". The day folder
// itself, with or without an ending slash, has no origin.
std::optional<std::string> papierkorb_ursprung(std::string_view pfad) {
  if (!pfad.starts_with(KORB_PRAEFIX)) return std::nullopt;
  auto rest = pfad.substr(KORB_PRAEFIX.size());
  auto strich = rest.find('/');
  if (strich == std::string_view::npos || strich + 1 == rest.size()) return std::nullopt;
  return "/Persoenlich/" + std::string(rest.substr(strich + 1));
}

// ziel must contain a slash, since the parent is what stands before the last one. The parent is
// created before it is listed, so that a first entry in a new folder doesn't fail on the listing.
std::expected<std::string, ApiFehler> papierkorb_zeitname(ApiSitzung& s, std::string_view ziel) {
  auto strich = ziel.rfind('/');
  std::string eltern(ziel.substr(0, strich));
  std::string_view name = ziel.substr(strich + 1);
  KV_TRY(ordner_anlegen(s, eltern));
  KV_TRY_ASSIGN(auto zeilen, verzeichnis_listen(s, eltern));
  for (const auto& z : zeilen)
    if (z.name == name) return eltern + "/" + name_with_suffix(name, ortszeit_hms());
  return std::string(ziel);
}

std::expected<void, ApiFehler> in_papierkorb(ApiSitzung& s, const std::vector<EnqueueItem>& items, std::string_view tag) {
  const std::string tagesordner = std::string(PAPIERKORB) + "/" + std::string(tag);
  // Every refusal comes before the first change: no day folder made, no entry moved.
  for (const auto& item : items) KV_TRY(bleibt_in_systemsicherung(item.path, tagesordner));
  for (const auto& item : items) {
    KV_TRY(nur_persoenlich(item.path));
    // Deleting something that already lies in the trash removes it for good.
    if (ist_im_papierkorb(item.path)) {
      KV_TRY(persoenlich_loeschen(s, item.path, item.isDir));
    } else if (item.path.size() > 13) {
      // "/Persoenlich/" has 13 characters, so "/Persoenlich/Fotos/a.jpg" lands at "Fotos/a.jpg"
      // below the day folder. A path of 13 or fewer has nothing left after the prefix and is
      // refused as the area itself.
      KV_TRY_ASSIGN(std::string ziel, papierkorb_zeitname(s, tagesordner + "/" + item.path.substr(13)));
      KV_TRY(eintrag_verschieben(s, item.path, ziel, item.isDir));
    } else {
      return std::unexpected(wurzel_fehler());
    }
  }
  return {};
}

// Returns the number of moved entries, not of items: a day folder with three rows counts three,
// and a folder below it counts one whatever it holds.
std::expected<std::uint64_t, ApiFehler> wiederherstellen(ApiSitzung& s, const std::vector<EnqueueItem>& items) {
  std::uint64_t anzahl = 0;
  for (const auto& item : items) {
    KV_TRY(nur_persoenlich(item.path));
    std::vector<EnqueueItem> arbeit;
    auto tag = papierkorb_pfad(item.path);
    if (papierkorb_ursprung(item.path)) {
      arbeit.push_back(item);
    } else if (item.isDir && tag && *tag == item.path) {
      // A day folder has no earlier place of its own, so its direct rows are restored one by one
      // instead.
      KV_TRY_ASSIGN(auto zeilen, verzeichnis_listen(s, item.path));
      for (const auto& z : zeilen) arbeit.push_back({item.path + "/" + z.name, z.isDir, 0});
    } else {
      return std::unexpected(ApiFehler::other("Nur Einträge im Papierkorb lassen sich wiederherstellen.",
                                              "Only entries in the trash can be restored."));
    }
    for (const auto& e : arbeit) {
      auto frueher = papierkorb_ursprung(e.path);
      if (!frueher) return std::unexpected(ApiFehler::other("Ungültiger Pfad."));
      KV_TRY_ASSIGN(std::string ziel, papierkorb_zeitname(s, *frueher));
      KV_TRY(eintrag_verschieben(s, e.path, ziel, e.isDir));
      ++anzahl;
    }
    if (tag) {
      // Tidies up the day folder once nothing is left in it. Errors are dropped because the
      // entries are already back. After restoring only "tag/a/b.txt" the folder "tag/a" remains,
      // so the day folder stays as well.
      auto rest = verzeichnis_listen(s, *tag);
      if (rest && rest->empty()) (void)eintrag_loeschen(s, *tag, true);
    }
  }
  return anzahl;
}

std::expected<void, ApiFehler> papierkorb_leeren(ApiSitzung& s) {
  // Looking for the trash in the listing first makes emptying a trash that was never created a
  // success. The trash folder itself is deleted too; the next move creates it again.
  KV_TRY_ASSIGN(auto zeilen, verzeichnis_listen(s, PERSO_WURZEL));
  for (const auto& z : zeilen)
    if (z.isDir && z.name == "_Papierkorb") return persoenlich_loeschen(s, std::string(PAPIERKORB), true);
  return {};
}

app::BefehlErgebnis list_dir(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  KV_TRY_ASSIGN(auto zeilen, verzeichnis_listen(s, pfad));
  // Has to run before the rows are turned into JSON text, which goes out as it is.
  fuer_die_liste_ordnen(zeilen);
  return framework::Antwortwert(framework::JsonText{dir_entries_json_text(zeilen)});
}

app::BefehlErgebnis perso_quota(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto q, profil_quota(*k.state.sitzung));
  // Null tells the page that there is no quota value, as distinct from a quota of 0.
  return app::ok(q ? nlohmann::ordered_json(*q) : nlohmann::ordered_json(nullptr));
}

app::BefehlErgebnis perso_usage(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto n, perso_belegung(*k.state.sitzung));
  return app::ok(n);
}

app::BefehlErgebnis perso_mkdir(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  KV_TRY(nur_persoenlich(pfad));
  // Sends a single creation request and lets name_belegt_fehler judge its status, whereas
  // perso_mkdir_all leaves the work to ordner_anlegen.
  KV_TRY_ASSIGN(http::Antwort r, pfad_anfrage(s, "POST", "dirs", {{"path", pfad}}));
  return antwort(name_belegt_fehler(static_cast<std::uint16_t>(r.status), pfad));
}

app::BefehlErgebnis perso_mkdir_all(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  return antwort(ordner_anlegen(s, pfad));
}

app::BefehlErgebnis perso_rename(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  KV_TRY_ASSIGN(auto ziel, k.arg<std::string>("target"));
  KV_TRY_ASSIGN(bool ordner, k.arg<bool>("isDir"));
  return antwort(eintrag_verschieben(s, pfad, ziel, ordner));
}

app::BefehlErgebnis perso_delete(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto items, k.arg<std::vector<EnqueueItem>>("items"));
  // Goes past the trash: these entries can't be restored afterwards.
  for (const auto& i : items) KV_TRY(persoenlich_loeschen(s, i.path, i.isDir));
  return app::ok();
}

app::BefehlErgebnis perso_papierkorb(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  // Read once for the whole call, so a move that runs past midnight still puts all its entries
  // into one day folder.
  std::string tag = ortsdatum();
  KV_TRY_ASSIGN(auto items, k.arg<std::vector<EnqueueItem>>("items"));
  return antwort(in_papierkorb(s, items, tag));
}

app::BefehlErgebnis perso_wiederherstellen(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto items, k.arg<std::vector<EnqueueItem>>("items"));
  KV_TRY_ASSIGN(auto n, wiederherstellen(s, items));
  return app::ok(n);
}

app::BefehlErgebnis perso_papierkorb_leeren(app::Befehlskontext& k) {
  return antwort(papierkorb_leeren(*k.state.sitzung));
}

}  // namespace kv::api
