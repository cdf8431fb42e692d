/*
 * Stores a device's repository password as an entry of the password vault. Under the vault's mutex
 * it obtains the open vault for writing, fetches or creates the fixed group, then changes the
 * entry with the device's title or adds one, and saves.
 */
#include "systemsicherung/tresor_eintrag.hpp"

#include <mutex>

#include "tresor/dienste.hpp"
#include "tresor/dienste_systemsicherung.hpp"
#include "tresor/speichern.hpp"
#include "util/ergebnis.hpp"

namespace kv::systemsicherung {

std::string tresor_titel(std::string_view geraet) { return "💻 Systemsicherung " + std::string(geraet); }

std::expected<void, ApiFehler> systemsicherung_passwort_speichern(tresor::TresorHalter& h, std::string_view geraet,
                                                                 std::string_view passwort) {
  // Held until the save is done, since the vault pointer, the group reference and the entry
  // pointer all reach into shared state.
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(tresor::TresorOffen * z,
                tresor::zum_schreiben(h, tresor::kPasswortTresorGesperrt, tresor::kTresorOfflineGeoeffnet));
  const tresor::kdbx::Time jetzt = tresor::kdbx::now_utc();
  bool angelegt = false;
  tresor::kdbx::Group& gruppe = tresor::feste_gruppe_holen(z->db, tresor::kSystemsicherung, jetzt, angelegt);
  // The title is both search key and stored field, so a second call for the same device finds the
  // entry again instead of adding another.
  const std::string titel = tresor_titel(geraet);
  const std::string g(geraet);
  const std::string url = "korvane:/Persoenlich/Systemsicherung/" + g;
  const std::string notiz = "Schlüssel der Korvane-Systemsicherung für das Gerät „" + g +
                            "“ (Ordner /Persoenlich/Systemsicherung/" + g +
                            ").\nOhne dieses Passwort lässt sich die Sicherung nicht entschlüsseln – Eintrag nicht "
                            "löschen oder ändern.\nTechnisch: restic-Repository, lesbar auch ohne Korvane mit „restic“ "
                            "und diesem Passwort.";
  const tresor::FeldWert felder[] = {
      {"Title", titel}, {"UserName", g}, {"Password", passwort, true}, {"URL", url}, {"Notes", notiz}};
  tresor::kdbx::Entry* vorhanden = nullptr;
  for (auto& e : gruppe.entries)
    if (tresor::feld(e, "Title") == titel) {
      // The first match is taken; further entries with the same title stay untouched.
      vorhanden = &e;
      break;
    }
  if (vorhanden) {
    tresor::eintrag_aendern(*vorhanden, z->db.meta, felder, jetzt);
    // Set here to the same instant that was passed to the change above.
    vorhanden->times.last_modification = jetzt;
  } else {
    tresor::eintrag_anlegen(gruppe, felder, jetzt);
  }
  return tresor::tresor_speichern_kern(h, *z);
}

}  // namespace kv::systemsicherung
