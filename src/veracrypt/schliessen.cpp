// Closing containers: dismount, wait until the drive is gone and the copy is
// free, leave the table, upload a changed copy, release the lock.
#include <thread>

#include "basis/sprache.hpp"
#include "util/ascii.hpp"
#include "util/ergebnis.hpp"
#include "veracrypt/ablaeufe.hpp"

namespace kv::veracrypt {

namespace {

// Reads the mounts anew at each call, so the waiting loop sees the drive disappear.
bool laufwerk_noch_da(const framework::App& app, const std::string& laufwerk) {
  for (const auto& l : veracrypt_laufwerke(app))
    if (ascii::gleich_ohne_fall(l, laufwerk)) return true;
  return false;
}

}  // namespace

// True means that a changed copy was uploaded; false means read-only or unchanged.
std::expected<bool, ApiFehler> container_schliessen_kern(const Umgebung& u, ContainerZustand& c,
                                                         const std::string& name, bool force) {
  OffenerContainer e;
  {
    std::lock_guard lock(c.mutex);
    auto it = c.offen.find(name);
    if (it == c.offen.end())
      return std::unexpected(ApiFehler::other("Der Container ist nicht geöffnet.", "The container is not open."));
    if (it->second.oeffnet)
      return std::unexpected(ApiFehler::other("Der Container wird gerade geöffnet.", "The container is being opened."));
    // The entry is copied so that the mutex is free during the dismount, the wait and the upload.
    e = it->second;
  }
  KV_TRY(veracrypt_trennen(u.app, e.laufwerk, force));
  bool frei = false;
  for (int versuch = 0; versuch < 10 && !frei; ++versuch) {
    // Both must hold: the drive is gone and nothing keeps the copy open. Hashing earlier could
    // miss data that is still being written.
    frei = !laufwerk_noch_da(u.app, e.laufwerk) && !datei_in_benutzung(e.pfad);
    if (!frei) std::this_thread::sleep_for(takt());
  }
  // The entry is still in the table here, so the user can close the files and try again.
  if (!frei)
    return std::unexpected(ApiFehler::other(
        "NOCH_EINGEHAENGT: " + e.laufwerk +
            " lässt sich nicht trennen – vermutlich sind darin noch Dateien, Ordner (Explorer-Fenster) oder Programme geöffnet.",
        "NOCH_EINGEHAENGT: " + e.laufwerk +
            " can't be disconnected – files, folders (Explorer windows) or programs are probably still open in it."));
  {
    // From here the container counts as closed, even if the upload fails. The copy, the old marker
    // and the lock then remain, and container_retten can still find the change and upload it.
    std::lock_guard lock(c.mutex);
    c.offen.erase(name);
  }
  // A read-only open wrote no lock, so there is none to release and no change to look for.
  if (e.readonly) return false;
  container_ereignis(u.app, name, "pruefen", 0, 0);
  KV_TRY_ASSIGN(auto sha, datei_sha256(e.pfad));
  const bool geaendert = sha != e.sha;
  if (geaendert) {
    KV_TRY(eintraege_bereinigt(u, name));
    KV_TRY(container_hochladen(u, name, e.pfad));
    KV_TRY_ASSIGN(auto liste, container_eintraege(*u.sitzung));
    KV_TRY(hochladen_bestaetigen(u, sha, eintrag_namens(liste, name + ".hc"), name, e.pfad));
  }
  // Reached only when the copy was unchanged or its upload confirmed; after an error the lock goes
  // on holding other devices off.
  lock_loeschen(*u.sitzung, name);
  return geaendert;
}

std::expected<void, ApiFehler> container_alle_schliessen(const Umgebung& u, ContainerZustand& c) {
  // The names are collected first, because container_schliessen_kern takes the same mutex and
  // erases entries from the table.
  std::vector<std::string> namen;
  {
    std::lock_guard lock(c.mutex);
    for (const auto& [name, _] : c.offen) namen.push_back(name);
  }
  // The first container that cannot be closed ends the loop, and those after it stay open.
  for (const auto& name : namen) KV_TRY(container_schliessen_kern(u, c, name, false));
  return {};
}

}  // namespace kv::veracrypt
