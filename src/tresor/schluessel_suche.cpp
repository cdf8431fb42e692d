/*
 * Searches for the key file that, together with the master password, opens the current vault or
 * one of its backups. schluessel_suche_kern locks the vault, merges the picked candidates with
 * those from the server and this device into one Sammlung, settles the targets, and works through
 * all trials of one target before loading the next. The OeffnerStart taken right after locking is
 * handed on to the steps that load a target or use a hit, so a result is applied only to the state
 * the search began with. The flag suche_abbruch is shared with whoever cancels and is polled
 * between trials. The first hit ends the search.
 */
#include "tresor/schluessel_suche.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>

#include "basis/sprache.hpp"
#include "tresor/entsperren.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/status.hpp"
#include "tresor/suche_abbruch.hpp"
#include "util/ergebnis.hpp"
#include "util/utf8.hpp"

namespace kv::tresor {
namespace {

namespace fs = std::filesystem;

// Serves twice: as the cap of a whole Sammlung and as the number of files taken from one picked
// folder.
constexpr std::size_t kHoechstens = 200;

// Both bounds are inclusive, and an empty file is refused. The check is applied to stated sizes
// before reading or downloading and to real sizes afterwards.
bool passende_groesse(std::uint64_t n) { return n >= 1 && n <= kSchluesseldateiMax; }

// POSIX file names are arbitrary bytes, but these strings end up in JSON, which must be UTF-8, so
// the path passes through utf8::ersetzen first.
std::string text(const fs::path& p) { return utf8::ersetzen(p.native()); }

struct HashLoeschen {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// SHA-256 fed piece by piece.
class Hash {
 public:
  Hash() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void dazu(const std::uint8_t* p, std::size_t n) { EVP_DigestUpdate(ctx_.get(), p, n); }
  // Ends the digest, so it may be called once per Hash, with no dazu after it. SHA-256 writes 32
  // bytes, exactly the size of KandidatHash.
  KandidatHash fertig() {
    KandidatHash d{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_.get(), d.data(), &n);
    return d;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, HashLoeschen> ctx_;
};

// For contents already in memory. The result equals that of piecewise hashing, so a downloaded
// file and a copy on disk are recognised as the same content.
KandidatHash hash_von(kdbx::ByteView b) {
  Hash h;
  h.dazu(b.data(), b.size());
  return h.fertig();
}

// A regular file of the right size, read whole and hashed on the way; never
// waits on a FIFO or device (opened without blocking, checked on the open file).
std::optional<std::pair<kdbx::SecureBytes, KandidatHash>> lesen_mit_hash(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Closes the descriptor on every return below, the early ones included.
  struct Schliessen {
    int fd;
    ~Schliessen() { ::close(fd); }
  } schliessen{fd};
  struct stat st {};
  // Asking the descriptor rather than the path means the file checked is the file read, even if
  // the path is replaced in between. The size test also bounds the reservation that follows.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !passende_groesse(static_cast<std::uint64_t>(st.st_size)))
    return std::nullopt;
  kdbx::SecureBytes inhalt;
  inhalt.reserve(static_cast<std::size_t>(st.st_size));
  Hash hash;
  kdbx::SecureBytes puffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd, puffer.data(), puffer.size());
    // A signal may interrupt the read before any data arrives; that is no failure, so the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    // The file may have grown since fstat, so the limit is tested again before each piece is
    // added.
    if (inhalt.size() + static_cast<std::size_t>(n) > kSchluesseldateiMax) return std::nullopt;
    hash.dazu(puffer.data(), static_cast<std::size_t>(n));
    inhalt.insert(inhalt.end(), puffer.begin(), puffer.begin() + n);
  }
  // The file may also have been emptied since fstat, and an empty content is no candidate.
  if (inhalt.empty()) return std::nullopt;
  return std::pair{std::move(inhalt), hash.fertig()};
}

// The candidates in list order, each content once, at most 200: once full,
// nothing more is read or downloaded.
class Sammlung {
 public:
  // Earlier candidates go through aufnehmen one by one, so the cap, the size rule and the removal
  // of duplicates hold for them too.
  explicit Sammlung(std::vector<SchluesselKandidat> anfang = {}) {
    for (auto& k : anfang) aufnehmen(std::move(k));
  }
  bool voll() const { return liste_.size() >= kHoechstens; }
  // False when the content was there already (it is dropped, wiped).
  bool aufnehmen(SchluesselKandidat k) {
    // The insert stands last because it changes the set: a candidate refused for its size or for
    // lack of room must not leave its hash behind as seen.
    if (voll() || !passende_groesse(k.inhalt.size()) || !gesehen_.insert(k.hash).second) return false;
    liste_.push_back(std::move(k));
    return true;
  }
  // Tests for room before opening the file. A path that is missing, unreadable or unsuitable is
  // passed over silently, so callers may offer paths that do not exist.
  void datei(const fs::path& p, std::string name, std::string herkunft) {
    if (voll()) return;
    if (auto gelesen = lesen_mit_hash(p))
      aufnehmen({std::move(name), std::move(herkunft), std::move(gelesen->first), gelesen->second});
  }
  // Callable only on an expiring Sammlung, as it moves the candidates out instead of copying their
  // contents.
  std::vector<SchluesselKandidat> liste() && { return std::move(liste_); }
  const std::vector<SchluesselKandidat>& liste() const& { return liste_; }

 private:
  std::vector<SchluesselKandidat> liste_;
  std::set<KandidatHash> gesehen_;
};

// One picked path: a regular file (links followed) with a file name.
void gewaehlte_datei(Sammlung& s, const fs::path& p) {
  // A path ending in a slash has no file name and is skipped. A bare name such as "a.key" has no
  // parent, so its origin stays empty.
  if (!p.has_filename()) return;
  s.datei(p, text(p.filename()), p.has_parent_path() ? text(p.parent_path()) : "");
}

// A folder that cannot be listed, or a file that cannot be downloaded, contributes nothing and
// does not stop the search.
void server_kandidaten(TresorDienst& dienst, std::string_view ordner, const std::string& herkunft, Sammlung& s) {
  auto liste = dienst.auflisten(ordner);
  if (!liste) return;
  for (const auto& e : *liste) {
    if (s.voll()) return;
    // The listed size spares a pointless download; the size of what really arrived is tested again
    // below, since the file may have changed after the listing.
    if (e.ordner || !passende_groesse(e.size)) continue;
    auto bytes = dienst.laden(ordner, e.name);
    if (!bytes || !passende_groesse(bytes->size())) continue;
    SchluesselKandidat k{e.name, herkunft, kdbx::SecureBytes(bytes->begin(), bytes->end()), hash_von(*bytes)};
    // The contents now live in the SecureBytes copy, so the download buffer is overwritten before
    // it is freed. A plain memset there could be optimised away.
    OPENSSL_cleanse(bytes->data(), bytes->size());
    s.aufnehmen(std::move(k));
  }
}

void geraet_kandidaten(TresorHalter& h, const OeffnerStart& start, Sammlung& s) {
  std::vector<fs::path> pfade;
  if (auto lokal = lokale_tresor_datei(h.datenordner)) {
    pfade.push_back(*lokal);
    pfade.push_back(ungespeichert_datei(*lokal));
  }
  if (start.ort) {
    fs::path bak = *start.ort;
    // Replaces the last extension: "a.kdbx" becomes "a.kdbx.bak".
    bak.replace_extension("kdbx.bak");
    pfade.push_back(bak);
    pfade.push_back(*start.ort);
  }
  const std::string herkunft = text_nach_sprache("auf diesem Gerät", "on this device");
  for (const auto& p : pfade) s.datei(p, text(p.filename()), herkunft);
}

// The search begins: the vault is locked, and what is opened later must find
// it still locked and in the same place.
std::expected<OeffnerStart, ApiFehler> anfangen(TresorHalter& h, std::string_view master) {
  // Clears a cancellation left over from an earlier search, which would otherwise end this one
  // before its first trial.
  suche_abbruch.store(false);
  // Refused before the lock below, so an empty password leaves an open vault open.
  if (master.empty())
    return std::unexpected(ApiFehler::other("Bitte das Master-Passwort eingeben.", "Please enter the master password."));
  // Locking comes before oeffner_start, so that the recorded start describes the locked vault.
  h.sperren();
  return oeffner_start(h);
}

std::vector<SchluesselKandidat> alle_kandidaten(TresorHalter& h, const OeffnerStart& start,
                                                std::vector<SchluesselKandidat> gewaehlt) {
  // The picked files go in first: they get the places before the cap is reached, and a content
  // found again elsewhere keeps the name and origin of the picked file.
  Sammlung s(std::move(gewaehlt));
  server_kandidaten(*h.dienst, kServerOrdner, "Korvane: Passwörter", s);
  server_kandidaten(*h.dienst, kSicherungsOrdner, "Korvane: Passwörter/Sicherungen", s);
  geraet_kandidaten(h, start, s);
  return std::move(s).liste();
}

struct Ziel {
  std::optional<std::string> sicherung;  // none: the current vault
};

std::vector<Ziel> ziele_bestimmen(TresorHalter& h, const OeffnerStart& start) {
  // The current vault comes first, so it wins over any backup the same key would open. Backups
  // follow newest first, and only when start.ort is empty; if they cannot be listed, the current
  // vault is the only target.
  std::vector<Ziel> ziele{Ziel{}};
  if (!start.ort)
    if (auto liste = sicherungen_auflisten(h))
      for (const auto& s : *liste) ziele.push_back(Ziel{s.name});
  return ziele;
}

// The current vault's bytes come with the listing taken before them (what a
// hit records); a backup's alone.
std::expected<TresorStand, ApiFehler> ziel_laden(TresorHalter& h, const OeffnerStart& start, const Ziel& z) {
  if (!z.sicherung) return tresor_stand_holen(h, start, false);
  TresorStand stand;
  // Only the bytes are filled in. That is enough, because treffer_nutzen does not read the stand
  // for a backup.
  KV_TRY_ASSIGN(stand.bytes, sicherung_finden(*h.dienst, *z.sicherung));
  return stand;
}

// The index is one more than the position in the candidate list: 3 means kandidaten[2].
struct Treffer {
  std::size_t kandidat = 0;  // 0: the password alone
  TresorSchluessel schluessel;
};

// The trials of one target; none: no hit, its trials counted as made.
std::expected<std::optional<Treffer>, ApiFehler> ziel_pruefen(const TresorStand& stand,
                                                            const std::vector<SchluesselKandidat>& kandidaten,
                                                            std::string_view master, std::uint64_t gesamt,
                                                            SchluesselSucheErgebnis& e, const SucheMelden& melden) {
  const std::size_t n = kandidaten.size();
  // Runs n + 1 times, starting with the password alone.
  for (std::size_t i = 0; i <= n; ++i) {
    // Returned as an error, not as "no hit", so that the caller ends the whole search instead of
    // moving to the next target. A decryption already running is finished first.
    if (suche_abbruch.load()) return std::unexpected(ApiFehler::other("Suche abgebrochen.", "Search cancelled."));
    Treffer t{i, {}};
    t.schluessel.master.assign(master);
    if (i > 0) t.schluessel.keyfile = kandidaten[i - 1].inhalt;
    ++e.geprueft;
    melden({{"geprueft", e.geprueft}, {"gesamt", gesamt}});
    auto db = tresor_entschluesseln(stand.bytes, t.schluessel);
    if (db) return t;
    // Only a wrong key makes another candidate worth trying; with any other error the remaining
    // ones are skipped.
    if (!db.error().falscher_schluessel) {
      // With n = 4 and a failure at i = 1, two trials are counted already and 3 are added, giving
      // the full 5 of this target.
      e.geprueft += n - i;  // a damaged file: its remaining trials count as made
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A hit on a backup keeps its key for the restore; one on the current vault
// opens it as an unlock would, with the bytes and listing tried.
std::expected<void, ApiFehler> treffer_nutzen(TresorHalter& h, const OeffnerStart& start, const Ziel& ziel,
                                              const TresorStand& stand, TresorSchluessel schluessel) {
  if (!ziel.sicherung) {
    KV_TRY(tresor_stand_oeffnen(h, start, stand, std::move(schluessel)));
    return {};
  }
  std::lock_guard lock(h.mutex);
  // The search runs long without the mutex, so the vault may have been locked or opened meanwhile.
  // The generation is compared under the same lock that guards the write, so a key from an
  // outdated search is not stored.
  if (h.generation != start.generation) return std::unexpected(inzwischen_gesperrt_fehler());
  h.gefunden = GefundenerSchluessel{*ziel.sicherung, std::move(schluessel)};
  return {};
}

}  // namespace

nlohmann::ordered_json schluessel_suche_json(const SchluesselSucheErgebnis& e) {
  auto oder_null = [](const std::optional<std::string>& s) {
    return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
  };
  // Missing values are written as null rather than left out, so the object has the same keys for
  // every result.
  return {{"gefunden", e.gefunden},   {"datei", oder_null(e.datei)},       {"herkunft", oder_null(e.herkunft)},
          {"sicherung", oder_null(e.sicherung)}, {"geprueft", e.geprueft}, {"kandidaten", e.kandidaten}};
}

std::vector<SchluesselKandidat> schluessel_kandidaten_sammeln(const std::vector<std::string>& dateien,
                                                              const std::vector<std::string>& ordner) {
  Sammlung s;
  for (const auto& d : dateien) gewaehlte_datei(s, d);
  for (const auto& o : ordner) {
    std::vector<fs::path> eintraege;
    std::error_code ec;
    // An error when opening or advancing ends the loop without throwing; the entries read so far
    // are still used.
    for (fs::directory_iterator it(o, ec), ende; !ec && it != ende; it.increment(ec)) eintraege.push_back(it->path());
    // The iterator's order is unspecified. Sorting makes it repeatable which files fall within the
    // limit.
    std::sort(eintraege.begin(), eintraege.end());
    std::size_t genommen = 0;
    for (const auto& p : eintraege) {
      if (genommen == kHoechstens || s.voll()) break;
      if (!p.has_filename()) continue;
      // Read here rather than through Sammlung::datei, because the folder's count needs to know
      // whether a file was readable, not whether its content was new.
      auto gelesen = lesen_mit_hash(p);
      if (!gelesen) continue;
      ++genommen;  // a copy of a file taken before counts towards the folder's 200
      s.aufnehmen({text(p.filename()), text(p.parent_path()), std::move(gelesen->first), gelesen->second});
    }
  }
  return std::move(s).liste();
}

std::expected<SchluesselSucheErgebnis, ApiFehler> schluessel_suche_kern(TresorHalter& h,
                                                                        std::vector<SchluesselKandidat> gewaehlt,
                                                                        std::string_view master,
                                                                        const SucheMelden& melden) {
  KV_TRY_ASSIGN(const OeffnerStart start, anfangen(h, master));
  const std::vector<SchluesselKandidat> kandidaten = alle_kandidaten(h, start, std::move(gewaehlt));
  const std::vector<Ziel> ziele = ziele_bestimmen(h, start);
  const std::size_t n = kandidaten.size();
  SchluesselSucheErgebnis e;
  e.kandidaten = n;
  // With 3 candidates and 2 backups there are (3 + 1) * 3 = 12 trials.
  const std::uint64_t gesamt = (n + 1) * ziele.size();
  for (const auto& ziel : ziele) {
    auto stand = ziel_laden(h, start, ziel);
    if (!stand) {
      // A target that cannot be loaded counts as fully tried, which keeps the progress in step
      // with gesamt, and the search goes on.
      e.geprueft += n + 1;
      continue;
    }
    KV_TRY_ASSIGN(auto treffer, ziel_pruefen(*stand, kandidaten, master, gesamt, e, melden));
    if (!treffer) continue;
    e.gefunden = true;
    if (treffer->kandidat > 0) {
      e.datei = kandidaten[treffer->kandidat - 1].name;
      e.herkunft = kandidaten[treffer->kandidat - 1].herkunft;
    }
    e.sicherung = ziel.sicherung;
    // The hit is reported only once it has been put to use; if that fails, the caller gets the
    // error instead of the result.
    KV_TRY(treffer_nutzen(h, start, ziel, *stand, std::move(treffer->schluessel)));
    return e;
  }
  // No hit: every target has added its n + 1 trials, so geprueft equals gesamt here.
  return e;
}

}  // namespace kv::tresor
