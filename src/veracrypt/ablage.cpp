/*
 * Manages the files that belong to a container name: the ".hc" file and its ".hc.lock" on the
 * server, and the local ".hc" copy with its ".json" marker in the data folder. container_hochladen
 * compares the local copy with the marker, then streams it to the server; it writes no marker
 * itself. That is left to hochladen_bestaetigen, which takes a server entry, compares the sizes
 * and renews or removes the marker. Reading a lock or a marker turns a failure into an empty
 * result, and deleting either one ignores it.
 */
#include "veracrypt/ablage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <memory>

#include <openssl/evp.h>

#include "api/schreiben.hpp"
#include "basis/sprache.hpp"
#include "tresor/tresor_dienst_sitzung.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/fd.hpp"
#include "util/hex.hpp"
#include "veracrypt/werkzeug.hpp"

namespace kv::veracrypt {

namespace {
constexpr std::size_t PUFFER = 1u << 20;
}  // namespace

std::string server_pfad(std::string_view datei) { return std::string(SERVER_ORDNER) + "/" + std::string(datei); }

// Creates the folder if needed on each call, so even a mere path lookup through container_datei or
// marker_datei can touch the disk and fail.
std::expected<fs::path, ApiFehler> container_ordner(const framework::App& app) {
  if (app.datenordner().empty())
    return std::unexpected(ApiFehler::other("Datenordner unbekannt", "Data folder unknown"));
  const fs::path ordner = app.datenordner() / "container";
  if (auto r = datei::ordner_privat_anlegen(ordner); !r) return std::unexpected(ApiFehler::io(r.error()));
  return ordner;
}

std::expected<fs::path, ApiFehler> container_datei(const framework::App& app, std::string_view name) {
  KV_TRY_ASSIGN(auto ordner, container_ordner(app));
  return ordner / (std::string(name) + ".hc");
}

std::expected<fs::path, ApiFehler> marker_datei(const framework::App& app, std::string_view name) {
  KV_TRY_ASSIGN(auto ordner, container_ordner(app));
  return ordner / (std::string(name) + ".json");
}

std::expected<std::vector<api::DirEntry>, ApiFehler> container_eintraege(api::ApiSitzung& s) {
  auto liste = api::verzeichnis_listen(s, SERVER_ORDNER);
  // A server without the folder simply has no containers yet, so NotFound becomes an empty list;
  // other errors go on to the caller.
  if (!liste && liste.error().art == ApiFehler::Art::NotFound) return std::vector<api::DirEntry>{};
  return liste;
}

// Points into the caller's list: valid only while that list lives and is not changed. Null when no
// name matches exactly.
const api::DirEntry* eintrag_namens(const std::vector<api::DirEntry>& liste, std::string_view datei) {
  for (const auto& e : liste)
    if (e.name == datei) return &e;
  return nullptr;
}

// Lists the folder, hands a copy of the entries to server_ersetzen_vollenden for this one file,
// and lists again only if that reports a change, since the first list is then out of date.
std::expected<std::vector<api::DirEntry>, ApiFehler> eintraege_bereinigt(const Umgebung& u, std::string_view name) {
  KV_TRY_ASSIGN(auto liste, container_eintraege(*u.sitzung));
  std::vector<tresor::DienstEintrag> dienst_liste;
  for (const auto& e : liste) dienst_liste.push_back({e.name, e.isDir, e.size, e.lastModified});
  tresor::SitzungsTresorDienst dienst(u.sitzung);
  KV_TRY_ASSIGN(bool geaendert,
                tresor::server_ersetzen_vollenden(dienst, SERVER_ORDNER, std::string(name) + ".hc", dienst_liste));
  if (!geaendert) return liste;
  return container_eintraege(*u.sitzung);
}

// Absent, refused, too long and failed requests all give nothing, so an empty result is no proof
// that no lock exists.
std::optional<LockInfo> lock_lesen(api::ApiSitzung& s, std::string_view name) {
  std::string text;
  long status = 0;
  http::Strom strom{[&](const http::Kopf& k) {
                      status = k.status;
                      return k.status >= 200 && k.status < 300;
                    },
                    [&](std::span<const char> stueck) {
                      if (text.size() + stueck.size() > (64u << 10)) return false;  // no lock is that long
                      text.append(stueck.data(), stueck.size());
                      return true;
                    }};
  auto r = api::datei_anfrage(s, server_pfad(std::string(name) + ".hc.lock"), 0, strom);
  if (!r || r->angehalten || status < 200 || status >= 300) return std::nullopt;
  return lock_parsen(text);
}

std::expected<void, ApiFehler> lock_schreiben(api::ApiSitzung& s, std::string_view name, const LockInfo& l) {
  const std::string text = lock_json(l);
  return api::datei_hochladen(s, api::UploadPersoenlich{std::string(SERVER_ORDNER)}, std::string(name) + ".hc.lock",
                              std::span<const char>(text.data(), text.size()));
}

void lock_loeschen(api::ApiSitzung& s, std::string_view name) {
  (void)api::eintrag_loeschen(s, server_pfad(std::string(name) + ".hc.lock"), false);
}

// A folder error or an unreadable file gives a default Marker, so a caller cannot tell these cases
// apart.
Marker marker_lesen(const framework::App& app, std::string_view name) {
  auto pfad = marker_datei(app, name);
  if (!pfad) return {};
  auto text = datei::lesen(*pfad);
  if (!text) return {};
  return marker_parsen(*text);
}

std::expected<void, ApiFehler> marker_schreiben(const framework::App& app, std::string_view name, const Marker& m) {
  KV_TRY_ASSIGN(auto pfad, marker_datei(app, name));
  if (auto r = datei::atomar_schreiben(pfad, marker_json(m)); !r) return std::unexpected(ApiFehler::io(r.error()));
  return {};
}

void marker_loeschen(const framework::App& app, std::string_view name) {
  if (auto pfad = marker_datei(app, name)) ::unlink(pfad->c_str());
}

void container_ereignis(framework::App& app, std::string_view name, std::string_view phase, std::uint64_t done,
                        std::uint64_t total) {
  framework::AntwortJson j;
  j["name"] = name;
  j["phase"] = phase;
  j["done"] = done;
  j["total"] = total;
  app.emit("container-changed", j);
}

// Hashes the file in pieces of 1 MiB, so memory use does not grow with the container; the result
// is 64 hex digits for the 32 bytes.
std::expected<std::string, ApiFehler> datei_sha256(const fs::path& pfad) {
  Fd fd(::open(pfad.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.gueltig()) return std::unexpected(ApiFehler::io_errno(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected(ApiFehler::io("SHA-256 unavailable"));
  std::vector<unsigned char> puffer(PUFFER);
  for (;;) {
    const ssize_t n = ::read(fd.get(), puffer.data(), puffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ApiFehler::io_errno(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), puffer.data(), static_cast<std::size_t>(n));
  }
  unsigned char wert[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  EVP_DigestFinal_ex(ctx.get(), wert, &laenge);
  return hex::kodieren(std::span<const std::uint8_t>(wert, laenge));
}

ApiFehler schon_vorhanden_fehler() {
  return ApiFehler::other("Einen Container mit diesem Namen gibt es schon.", "A container with this name already exists.");
}

namespace {

// The body of an upload read from the open copy in pieces of at most 1 MiB,
// counting what it hands out and sending progress at most every tick.
struct Hochladequelle {
  framework::App& app;
  std::string name;
  // Borrowed: the Fd in container_hochladen owns and closes it, so this source must not be read
  // after that function returns, even if a copy of the shared pointer lives on.
  int fd;
  std::uint64_t laenge;
  std::atomic<std::uint64_t> gesendet{0};
  std::chrono::steady_clock::time_point naechstes{};

  void melden(bool immer) {
    const auto jetzt = std::chrono::steady_clock::now();
    if (!immer && jetzt < naechstes) return;
    naechstes = jetzt + std::chrono::milliseconds(500);
    // Capped, because a file that grows during the upload could be read past the length taken at
    // the start.
    container_ereignis(app, name, "hochladen", std::min(gesendet.load(), laenge), laenge);
  }

  std::expected<std::size_t, std::string> lesen(std::span<char> ziel) {
    // Reports before reading, so the numbers cover the pieces handed out by earlier calls; the
    // last one is covered by the closing event in container_hochladen.
    melden(false);
    const std::size_t wunsch = std::min(ziel.size(), PUFFER);
    for (;;) {
      const ssize_t n = ::read(fd, ziel.data(), wunsch);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
      gesendet.fetch_add(static_cast<std::uint64_t>(n));
      return static_cast<std::size_t>(n);
    }
  }
  // Lets the body be sent again from the start; the count goes back to zero with it, or progress
  // would add up both runs.
  bool zurueck() {
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    gesendet = 0;
    return true;
  }
};

}  // namespace

std::expected<void, ApiFehler> container_hochladen(const Umgebung& u, std::string_view name, const fs::path& lokal,
                                                   bool neu) {
  Fd fd(::open(lokal.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.gueltig()) return std::unexpected(ApiFehler::io_errno(errno));
  struct stat st{};
  // Asks the open descriptor, not the path, so size and content come from the same file even if
  // the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(ApiFehler::io_errno(errno));
  const auto groesse = static_cast<std::uint64_t>(st.st_size);
  const Marker m = marker_lesen(u.app, name);
  // A size of 0 in the marker means there is nothing to compare with. Otherwise a copy cut short,
  // say 4194304 bytes where the marker has 10485760, is refused before anything is sent.
  if (m.remote_size != 0 && m.remote_size != groesse) {
    const std::string n(name), l = std::to_string(groesse), r = std::to_string(m.remote_size);
    return std::unexpected(ApiFehler::other(
        "Lokale Kopie von „" + n + "“ hat die falsche Grösse (" + l + " statt " + r +
            " Bytes) – nicht hochgeladen. Bitte „Öffnen“ wählen, damit die Server-Fassung neu geladen wird.",
        "Local copy of “" + n + "” has the wrong size (" + l + " instead of " + r +
            " bytes) – not uploaded. Please choose “Open” so the server version is downloaded again."));
  }
  auto quelle = std::make_shared<Hochladequelle>(u.app, std::string(name), fd.get(), groesse);
  http::KoerperQuelle koerper{groesse, [quelle](std::span<char> z) { return quelle->lesen(z); },
                              [quelle] { return quelle->zurueck(); }};
  tresor::SitzungsTresorDienst dienst(u.sitzung);
  const std::string datei = std::string(name) + ".hc";
  tresor::ServerErsetzen ziel{SERVER_ORDNER, datei, "Container", "container", std::nullopt};
  if (neu) ziel.schon_da = schon_vorhanden_fehler();
  auto r = tresor::server_datei_ersetzen(dienst, ziel, std::move(koerper));
  // Sent whether or not the upload worked; only r tells.
  container_ereignis(u.app, name, "hochladen", groesse, groesse);
  return r;
}

// Compares sizes only; sha is stored as given and not checked here. Without an entry the server
// size counts as 0.
std::expected<void, ApiFehler> hochladen_bestaetigen(const Umgebung& u, const std::string& sha,
                                                     const api::DirEntry* eintrag, std::string_view name,
                                                     const fs::path& lokal) {
  std::error_code ec;
  const std::uint64_t lokal_groesse = fs::file_size(lokal, ec);
  const std::uint64_t server = eintrag ? eintrag->size : 0;
  // On error file_size returns a huge value, so ec has to be looked at first.
  if (!ec && lokal_groesse == server)
    return marker_schreiben(u.app, name, {lokal_groesse, eintrag ? eintrag->lastModified : std::nullopt, sha});
  // The marker no longer describes a confirmed state, so it goes before the error is returned.
  marker_loeschen(u.app, name);
  const std::string n(name), s = std::to_string(server), l = std::to_string(ec ? 0 : lokal_groesse);
  return std::unexpected(ApiFehler::other(
      "Der Server hat den Upload von „" + n + "“ nicht übernommen (Server " + s + " Bytes, lokal " + l +
          "). Die vorherige Fassung auf dem Server bleibt gültig – bitte „Öffnen“ wählen, damit sie neu geladen wird.",
      "The server didn't accept the upload of “" + n + "” (server " + s + " bytes, local " + l +
          "). The previous version on the server stays valid – please choose “Open” so it is downloaded again."));
}

}  // namespace kv::veracrypt
