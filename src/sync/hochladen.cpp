// The upload step of a pass: each file checked against its server copy
// (kept as a conflict copy when it changed, taken over when it holds the
// local bytes), the quota, the upload itself, and the refresh of the server's
// data afterwards.
#include "sync/pass_intern.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "api/papierkorb_namen.hpp"
#include "api/persoenlich.hpp"
#include "api/schreiben.hpp"
#include "basis/sprache.hpp"
#include "sync/schleife.hpp"
#include "uploads/befehle.hpp"
#include "util/ergebnis.hpp"
#include "util/pfad_segmente.hpp"

namespace kv::sync {

namespace pass_intern {

// Adoption only when the server copy holds exactly the local bytes; a local
// read that fails is no difference but the file's own problem.
std::expected<Vergleich, ApiFehler> Pass::gleiche_bytes(const std::string& rel, int fd, std::uint64_t size) {
  // Fetches errno at once, before another call can overwrite it, and leaves the text in
  // lese_fehler for the caller's message.
  auto lokal_gescheitert = [this] {
    lese_fehler = std::strerror(errno);
    return Vergleich::lokal_fehler;
  };
  // The local file is read in step with the download, so both must begin at byte 0.
  if (::lseek(fd, 0, SEEK_SET) != 0) return lokal_gescheitert();
  bool gleich = true, lokal_fehler = false;
  std::uint64_t gelesen = 0;
  std::vector<char> puffer;
  std::optional<ApiFehler> fehler;
  http::Strom strom{[&](const http::Kopf& k) {
                      if (k.status >= 200 && k.status < 300) return true;
                      fehler = ApiFehler::http(static_cast<std::uint16_t>(k.status));
                      return false;
                    },
                    [&](std::span<const char> stueck) {
                      puffer.resize(stueck.size());
                      // Reads as many local bytes as the piece holds. Fewer means that the local
                      // file ends earlier, which is a difference and not an error.
                      const auto n = ganz_lesen(fd, puffer.data(), stueck.size());
                      gelesen += stueck.size();
                      if (n < 0) {
                        lokal_fehler = true;
                        lese_fehler = std::strerror(errno);
                      }
                      else if (static_cast<std::size_t>(n) != stueck.size() ||
                               std::memcmp(puffer.data(), stueck.data(), stueck.size()) != 0)
                        gleich = false;
                      return gleich && !lokal_fehler;
                    }};
  auto r = api::datei_anfrage(s, pair.remoteDir + "/" + rel, 0, strom, stop);
  // Asked before the request's own result: a local failure concerns this file alone, whereas an
  // error returned from here ends the whole upload step.
  if (lokal_fehler) return Vergleich::lokal_fehler;
  if (!r) return std::unexpected(r.error());
  if (fehler) return std::unexpected(*fehler);
  if (!gleich) return Vergleich::verschieden;
  // One byte more shows whether the local file goes on after the download's end. If the server
  // sent 100 bytes and the local file has grown to 120, all pieces match, but this read yields 1
  // and the copies count as different.
  char rest;
  const auto n = ganz_lesen(fd, &rest, 1);
  if (n < 0) return lokal_gescheitert();
  return gelesen == size && n == 0 ? Vergleich::gleich : Vergleich::verschieden;
}

// Hands back size and mtime as the open file has them now, not as the scan saw them, so that the
// state records what was measured just before sending.
std::expected<void, ApiFehler> Pass::hochladen(const std::string& rel, int fd, std::uint64_t& size,
                                               std::uint64_t& mtime) {
  struct stat st{};
  // The rewind matters because gleiche_bytes may have read the same descriptor before and left it
  // somewhere behind the start.
  if (::fstat(fd, &st) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(ApiFehler::io(std::strerror(errno)));
  size = static_cast<std::uint64_t>(st.st_size);
  mtime = zeit_ms(st.st_mtim);
  http::KoerperQuelle quelle{size, [fd](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
                               auto n = ::read(fd, ziel.data(), std::min(ziel.size(), STUECK));
                               if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
                               return static_cast<std::size_t>(n);
                             },
                             [fd] { return ::lseek(fd, 0, SEEK_SET) == 0; }};
  return api::datei_hochladen(s, api::UploadPersoenlich{pair.remoteDir}, rel, std::move(quelle), stop);
}

// Renames the server's copy of a path that the server spells in another case
// (a following upload of the path would be refused as a name taken).
std::expected<void, ApiFehler> Pass::name_angleichen(const std::string& rel, RemoteFile& server) {
  const std::string name = name_von(rel);
  if (server.name == name) return {};
  const std::string ordner = ordner_von(rel);
  // For "a/B.txt" held by the server as "b.txt", this is the remote folder plus "/a", and only the
  // last part of the path changes. A file at the top has no folder, and no second slash may
  // appear.
  const std::string wurzel = ordner.empty() ? pair.remoteDir : pair.remoteDir + "/" + ordner;
  auto r = api::eintrag_verschieben(s, wurzel + "/" + server.name, wurzel + "/" + name, false);
  if (!r && r.error().art != ApiFehler::Art::NotFound) {
    // Only errors that concern the whole pass go up. Another failed rename is logged and the pass
    // goes on, with server.name left as it was.
    if (zyklus_fehler(r.error())) return std::unexpected(r.error());
    sync_log(e, std::string(tr("Umbenennen auf dem Server fehlgeschlagen: ", "Renaming on the server failed: ")) + rel +
                    " (" + api_fehler_text(r.error()) + ")");
    return {};
  }
  sync_log(e, ist_englisch() ? "Renamed on the server: “" + server.name + "” → “" + name + "”"
                             : "Auf dem Server umbenannt: „" + server.name + "“ → „" + name + "“");
  // Both the caller's copy and the remembered listing take the new name, so that a later lookup in
  // this pass does not ask for the rename again.
  server.name = name;
  fern.name_setzen(rel);
  return {};
}

std::expected<void, ApiFehler> Pass::namen_angleichen() {
  // Sorted first because unique drops only neighbouring duplicates; each path is then handled
  // once.
  std::sort(angleichen.begin(), angleichen.end());
  angleichen.erase(std::unique(angleichen.begin(), angleichen.end()), angleichen.end());
  for (const auto& rel : angleichen) {
    if (anhalten()) break;
    KV_TRY_ASSIGN(auto server, fern.lookup(s, rel));
    if (server) KV_TRY(name_angleichen(rel, *server));
  }
  return {};
}

// Works through the uploads one by one: skip a known failure, open the local file, compare with
// the server, check the space, move a conflicting copy aside, send. Success is also returned when
// the loop stops early for a halt or full storage; the latter is told by voll_meldung.
std::expected<void, ApiFehler> Pass::hochladen_alle() {
  for (const auto& rel : uploads) {
    if (anhalten()) break;
    const LocalFile lokal = scan.dateien.at(rel);
    {
      std::lock_guard l(e.fehlschlaege_mutex);
      auto it = e.fehlschlaege.find({pair.id, rel});
      // A file that failed before is not tried again while size and mtime are the same. It still
      // counts as done, so that the progress reaches its total; a change to either value opens the
      // way again.
      if (it != e.fehlschlaege.end() && it->second.size == lokal.size && it->second.mtime == lokal.mtime) {
        ++done;
        continue;
      }
    }
    // What cannot be read locally is the file's problem before anything on
    // the server is touched for it.
    auto datei = lokal_oeffnen(lokaler_pfad(rel, lokal));
    if (!datei) {
      fehlschlag(rel, lokal, api_fehler_text(ApiFehler::io(datei.error())));
      if (++done % 25 == 0) zwischenspeichern();
      continue;
    }
    KV_TRY_ASSIGN(auto server, fern.lookup(s, rel));
    auto eintrag = map.find(rel);
    bool konflikt = false;
    if (server) {
      // Without a live entry in the state, this pair has no record of having put the server's copy
      // there, so it must not simply be overwritten.
      if (eintrag == map.end() || eintrag->second.removed) {
        konflikt = true;
      } else {
        const FileState& f = eintrag->second;
        // The time counts only when one was recorded. After an upload it stays empty until
        // auffrischen fills it in, and until then the size alone decides.
        konflikt = server->size != f.remoteSize ||
                   (f.remoteMtime && (!server->lastModified || *server->lastModified != *f.remoteMtime));
      }
      // A server copy that holds the local bytes already is taken over: a
      // file new to the state, or an upload that reached the server while
      // its reply was lost.
      if (konflikt && server->size == lokal.size) {
        // Equal sizes come first because this comparison downloads the file; copies of different
        // size cannot match anyway.
        KV_TRY_ASSIGN(const Vergleich v, gleiche_bytes(rel, datei->get(), lokal.size));
        if (v == Vergleich::lokal_fehler) {
          fehlschlag(rel, lokal, api_fehler_text(ApiFehler::io(lese_fehler)));
          if (++done % 25 == 0) zwischenspeichern();
          continue;
        }
        if (v == Vergleich::gleich) {
          KV_TRY(name_angleichen(rel, *server));
          // The server's size and time are known from the lookup, so an adopted file needs no
          // refresh and is not put on hochgeladen_liste.
          eintragen(rel, FileState{lokal.size, lokal.mtime, server->size, server->lastModified, false, 0});
          ++done;
          continue;
        }
      }
      // A conflicting copy keeps its spelling here, since it is about to be moved to another name.
      if (!konflikt) KV_TRY(name_angleichen(rel, *server));
    }
    const std::uint64_t server_size = server ? server->size : 0;
    // The comparison guards the unsigned subtraction: 700 local bytes over 500 on the server give
    // 200, while 300 over 500 give 0 and not a huge number.
    const std::uint64_t noetig = lokal.size > server_size ? lokal.size - server_size : 0;
    if (!quota) {
      KV_TRY_ASSIGN(auto q, api::profil_quota(s));
      if (!q)
        return std::unexpected(ApiFehler::other("Persönlicher Bereich ist für dieses Konto nicht freigeschaltet.",
                                                "The personal area is not enabled for this account."));
      KV_TRY_ASSIGN(auto belegt, api::perso_belegung(s));
      // From here on, quota means the bytes still free, not the account's limit. It is asked for
      // once, at the first file that gets this far, and then reduced by each upload; usage above
      // the limit gives 0.
      quota = *q > belegt ? *q - belegt : 0;
    }
    if (*quota < noetig) {
      voll_meldung = ist_englisch() ? "Storage full – “" + rel + "” needs " + uploads::groesse_text(noetig) + ", " +
                                          uploads::groesse_text(*quota) + " are free."
                                    : "Speicher voll – „" + rel + "“ braucht " + uploads::groesse_text(noetig) +
                                          ", frei sind " + uploads::groesse_text(*quota) + ".";
      // Ends the loop rather than skipping the file, so later and smaller files wait too.
      break;
    }
    status([&](PairStatus& z) {
      z.current = rel;
      z.done = done;
    });
    if (konflikt) {
      const std::string name = name_von(rel), ordner = ordner_von(rel);
      std::string neu = api::name_with_suffix(name, "Konflikt " + api::ortsdatum());
      KV_TRY_ASSIGN(auto belegt, fern.lookup(s, ordner.empty() ? neu : ordner + "/" + neu));
      if (belegt) neu = api::name_with_suffix(name, "Konflikt " + api::ortszeit_format("%Y-%m-%d %H%M%S"));
      const std::string quelle = pair.remoteDir + "/" + rel;
      // Must succeed before the upload, which goes to this very path; if the move fails, the step
      // ends with the server's copy still in place.
      KV_TRY(api::eintrag_verschieben(s, quelle, std::string(pfad::eltern_pfad(quelle)) + "/" + neu, false));
      ++konflikte;
      sync_log(e, ist_englisch() ? "Conflict: server copy kept as “" + neu + "”"
                                 : "Konflikt: Server-Kopie behalten als „" + neu + "“");
    }
    std::uint64_t size = 0, mtime = 0;
    auto r = hochladen(rel, datei->get(), size, mtime);
    if (r) {
      *quota = *quota > noetig ? *quota - noetig : 0;
      std::uint8_t wieder = 0;
      if (wieder_set.contains(rel)) {
        auto it = map.find(rel);
        // Held at 255, because the counter has eight bits and one more would wrap it to 0. An
        // earlier 254 becomes 255 and stays there; files not in wieder_set start again at 0.
        wieder = it == map.end() ? 1 : static_cast<std::uint8_t>(std::min(255, it->second.wieder + 1));
      }
      eintragen(rel, FileState{size, mtime, size, std::nullopt, false, wieder});
      {
        std::lock_guard l(e.fehlschlaege_mutex);
        e.fehlschlaege.erase({pair.id, rel});
      }
      hochgeladen_liste.push_back(rel);
      ++hochgeladen;
    } else if (zyklus_fehler(r.error())) {
      return std::unexpected(r.error());
    } else if (r.error().art == ApiFehler::Art::SpaceFull) {
      voll_meldung = std::string(tr("Speicher voll – nicht genug Platz frei.", "Storage full – not enough space free."));
      // The server's refusal shows that the reckoned free space was wrong, so the figure is
      // dropped.
      quota.reset();
      break;
    } else {
      fehlschlag(rel, lokal, api_fehler_text(r.error()));
    }
    if (++done % 25 == 0) zwischenspeichern();
  }
  return {};
}

std::expected<void, ApiFehler> Pass::auffrischen() {
  // All affected folders are forgotten before the first lookup, so that no answer comes from a
  // listing older than the uploads.
  for (const auto& rel : hochgeladen_liste) fern.ordner_vergessen(ordner_von(rel));
  fern.voll_verwerfen();
  for (const auto& rel : hochgeladen_liste) {
    KV_TRY_ASSIGN(auto server, fern.lookup(s, rel));
    auto it = map.find(rel);
    // A file no longer found on the server keeps the entry written at its upload, without a time.
    if (server && it != map.end()) {
      it->second.remoteSize = server->size;
      it->second.remoteMtime = server->lastModified;
      geaendert = true;
    }
  }
  return {};
}


}  // namespace pass_intern

}  // namespace kv::sync
