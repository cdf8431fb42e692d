// The server's staging cache: its share in use, the transfer of finished
// downloads to the archive and deleting failed ones.
#include "fake_mod.hpp"
#include "fake_mod_hilfen.hpp"

namespace kvfake {

using namespace mod;

// The value is stored as given. From 90 on, "laden" puts new jobs on the waiting list and the
// status reports "fast_voll".
void FakeMod::zwischenspeicher_belegt(int prozent) {
  std::lock_guard lock(mutex_);
  belegt_ = prozent;
}

// One segment is the status, two are an action.
FakeMod::Antwort FakeMod::zwischenspeicher(const std::vector<std::string>& s, const std::string& methode, const Json& k) {
  if (s.size() == 1) {
    if (methode != "GET") return falsche_methode();
    Json fertige = Json::array();
    // The two kinds are judged differently: a Usenet job by its archive state, a hoster package by
    // its status alone.
    for (const auto& u : usenet_)
      if (u.fertig && u.archiv == "wartet") fertige.push_back(Json{{"quelle", "usenet"}, {"id", u.id}, {"name", u.name}});
    for (const auto& p : pakete_)
      if (p.status == "fertig") fertige.push_back(Json{{"quelle", "hoster"}, {"id", p.id}, {"name", p.name}});
    // Stays null until a transfer of everything has been started. After that the byte counts are
    // fixed and only seit_s grows.
    Json uebertragung = nullptr;
    if (uebertragung_) {
      const auto seit = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - uebertragung_seit_);
      uebertragung = Json{{"kopiert", 3'000'000'000ull}, {"gesamt", 8'000'000'000ull}, {"seit_s", seit.count()}};
    }
    return {200, Json{{"belegt_prozent", belegt_},
                      {"fast_voll", belegt_ >= 90},
                      {"uebertragung", uebertragung},
                      {"naechstes_buendel", jetzt_iso(3600)},
                      {"fertige", fertige}}};
  }
  if (s.size() != 2 || methode != "POST") return fehler(404, "Unbekannte Route.");
  if (s[1] == "leeren") {
    // Even without any arguments the body is checked, so stray fields are refused before something
    // is deleted.
    if (!felder(k, {})) return angaben_fehlen();
    std::erase_if(usenet_, [](const Usenet& u) { return u.status == "Failed"; });
    std::erase_if(pakete_, [](const Paket& p) { return p.status == "fehler"; });
    return meldung("Fehlgeschlagene und abgebrochene Downloads gelöscht.");
  }
  if (s[1] == "jetzt") {
    // An empty body means everything, a body with source and id a single download; the empty form
    // has to be tried first, since the second check would refuse it. Starting again resets the
    // clock behind seit_s.
    if (felder(k, {})) {
      uebertragung_ = true;
      uebertragung_seit_ = std::chrono::steady_clock::now();
      return meldung("Übertragung ins Archiv gestartet.");
    }
    if (!felder(k, {{"quelle", 's'}, {"id", 's'}})) return angaben_fehlen();
    const std::string quelle = text(k, "quelle"), id = text(k, "id");
    // The new archive state takes the job off the "fertige" list at the next status request. A job
    // still running is not matched and ends in 404.
    if (quelle == "usenet")
      for (auto& u : usenet_)
        if (u.id == id && u.fertig) return u.archiv = "wird_uebertragen", meldung("„" + u.name + "“ wird ins Archiv übertragen.");
    if (quelle == "hoster")
      for (auto& p : pakete_)
        if (p.id == id && p.status == "fertig") return meldung("„" + p.name + "“ wird ins Archiv übertragen.");
    return fehler(404, "Download nicht gefunden.");
  }
  return fehler(404, "Unbekannte Route.");
}

}  // namespace kvfake
