// Rescue (every VeraCrypt drive dismounted, the table emptied, changed copies
// uploaded, own locks released) and deletion of a closed container.
#include <unistd.h>

#include <set>
#include <thread>

#include "api/schreiben.hpp"
#include "basis/sprache.hpp"
#include "util/ergebnis.hpp"
#include "veracrypt/ablaeufe.hpp"

namespace kv::veracrypt {

namespace {

// Joins with a comma and a blank: "D:" and "E:" give "D:, E:", and an empty list gives an empty
// text.
std::string verbunden(const std::vector<std::string>& teile) {
  std::string out;
  for (const auto& t : teile) out += (out.empty() ? "" : ", ") + t;
  return out;
}

// The listing after interrupted replaces of every container named in it
// (also by a side file alone) were finished or undone.
std::expected<std::vector<api::DirEntry>, ApiFehler> alle_bereinigt(const Umgebung& u) {
  KV_TRY_ASSIGN(auto liste, container_eintraege(*u.sitzung));
  // A set, because a container may have both side files but must be repaired once. "Steuer.hc.neu"
  // loses its last seven characters and gives "Steuer".
  std::set<std::string> mit_resten;
  for (const auto& e : liste)
    for (std::string_view rest : {".hc.neu", ".hc.alt"})
      if (!e.isDir && e.name.ends_with(rest)) mit_resten.insert(e.name.substr(0, e.name.size() - rest.size()));
  // Without side files the first listing is still true, which saves a second request.
  if (mit_resten.empty()) return liste;
  for (const auto& name : mit_resten) KV_TRY(eintraege_bereinigt(u, name));
  // The repairs may have renamed or removed entries, so the listing is fetched again.
  return container_eintraege(*u.sitzung);
}

}  // namespace

// Dismounts first and uploads afterwards, since a mounted copy can still change. An error on the
// way ends the rescue; containers handled before it stay uploaded and unlocked.
std::expected<std::string, ApiFehler> container_retten(const Umgebung& u, ContainerZustand& c, bool force) {
  KV_TRY(veracrypt_trennen(u.app, std::nullopt, force));
  auto haengend = veracrypt_laufwerke(u.app);
  // Looks up to ten more times, one takt() apart: about five seconds at the default of 500 ms.
  for (int versuch = 0; versuch < 10 && !haengend.empty(); ++versuch) {
    std::this_thread::sleep_for(takt());
    haengend = veracrypt_laufwerke(u.app);
  }
  if (!haengend.empty()) {
    const std::string liste = verbunden(haengend);
    return std::unexpected(ApiFehler::other(
        "NOCH_EINGEHAENGT: " + liste +
            " lässt/lassen sich nicht trennen – bitte darin geöffnete Dateien, Ordner (Explorer-Fenster) und Programme schliessen.",
        "NOCH_EINGEHAENGT: " + liste +
            " can't be disconnected – please close files, folders (Explorer windows) and programs open in it."));
  }
  {
    // Cleared only once no drive is left. Entries that are still opening go too, which is why the
    // destructor of Platzhalter checks whether its entry exists.
    std::lock_guard lock(c.mutex);
    c.offen.clear();
  }
  KV_TRY_ASSIGN(auto liste, alle_bereinigt(u));
  std::vector<std::string> hochgeladen;
  // The server's listing leads the loop, so a local copy whose container is no longer on the
  // server is left alone.
  for (const auto& e : liste) {
    auto name = container_name_von(e);
    if (!name) continue;
    KV_TRY_ASSIGN(auto kopie, container_datei(u.app, *name));
    const Marker m = marker_lesen(u.app, *name);
    std::error_code ec;
    // Without a marker digest there is nothing to compare with, so such a copy is not uploaded;
    // nor is one that is still in use, since its content may change.
    if (fs::exists(kopie, ec) && !m.sha.empty() && !datei_in_benutzung(kopie)) {
      KV_TRY_ASSIGN(auto sha, datei_sha256(kopie));
      if (sha != m.sha) {
        KV_TRY(container_hochladen(u, *name, kopie));
        // The upload is confirmed against a listing fetched after it, because the entry in the
        // loop describes the file before the replacement.
        KV_TRY_ASSIGN(auto neu, container_eintraege(*u.sitzung));
        KV_TRY(hochladen_bestaetigen(u, sha, eintrag_namens(neu, e.name), *name, kopie));
        hochgeladen.push_back(*name);
      }
    }
    // Only locks with this device's name are released, whatever their age. A failed upload returns
    // before this line, so that container stays locked.
    if (auto lock = lock_lesen(*u.sitzung, *name); lock && lock->geraet == u.geraet) lock_loeschen(*u.sitzung, *name);
  }
  if (!hochgeladen.empty()) {
    const std::string namen = verbunden(hochgeladen);
    return text_nach_sprache("Alle Container-Laufwerke getrennt. Änderungen hochgeladen: " + namen + ".",
                             "All container drives disconnected. Changes uploaded: " + namen + ".");
  }
  return text_nach_sprache("Alle Container-Laufwerke getrennt, keine Änderungen hochzuladen.",
                           "All container drives disconnected, no changes to upload.");
}

std::expected<void, ApiFehler> container_loeschen(const Umgebung& u, ContainerZustand& c, const std::string& name) {
  KV_TRY(container_name_pruefen(name));
  {
    // The table also holds containers that are just being opened, so those cannot be deleted
    // either.
    std::lock_guard lock(c.mutex);
    if (c.offen.contains(name))
      return std::unexpected(ApiFehler::other("Bitte den Container zuerst schliessen.", "Please close the container first."));
  }
  // Another device's active lock stops the deletion before anything has changed; an own or stale
  // lock is removed.
  if (auto lock = lock_lesen(*u.sitzung, name)) {
    if (lock_beurteilen(*lock, u.geraet, u.uhr()) == LockStand::Aktiv)
      return std::unexpected(ApiFehler::other("Der Container ist auf „" + lock->geraet + "“ geöffnet.",
                                              "The container is open on “" + lock->geraet + "”."));
    lock_loeschen(*u.sitzung, name);
  }
  KV_TRY(eintraege_bereinigt(u, name));
  // The server's file goes first. If that fails, the local copy and its marker are still there.
  KV_TRY(api::eintrag_loeschen(*u.sitzung, server_pfad(name + ".hc"), false));
  // Both paths are worked out before the first file is removed, so an error here leaves the two
  // together. The results of unlink are ignored, since a container that was not opened on this
  // device has neither file.
  KV_TRY_ASSIGN(auto kopie, container_datei(u.app, name));
  KV_TRY_ASSIGN(auto marker, marker_datei(u.app, name));
  ::unlink(kopie.c_str());
  ::unlink(marker.c_str());
  return {};
}

}  // namespace kv::veracrypt
