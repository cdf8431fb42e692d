/*
 * Computes the vault status, as a struct and as JSON, and turns what the user typed into a key.
 * The status first takes what the open state knows, then fills in the location from either the
 * chosen local path or the server. For keys, an optional key file is read with a size limit and
 * joined with the password, and a separate check applies stricter rules to new keys. Both halves
 * use the signature test: a vault file serving as key file is flagged in the status and refused
 * for a new key.
 */
#include "tresor/status.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tresor/kdbx/operations.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::tresor {
namespace {

namespace fs = std::filesystem;

// A path need not be valid UTF-8, and with the JSON library's default settings dumping such a
// string throws.
std::string pfad_text(const fs::path& p) { return utf8::ersetzen(p.native()); }

void lokaler_status(TresorStatus& s, const fs::path& p) {
  std::error_code ec;
  const bool datei = fs::is_regular_file(fs::status(p, ec));  // a picked link is followed
  // A bare file name has no folder part and counts as if its folder were missing.
  bool ordner_fehlt = !p.has_parent_path();
  if (!ordner_fehlt) {
    auto st = fs::status(p.parent_path(), ec);
    ordner_fehlt = ec || !fs::is_directory(st);
  }
  // An open vault counts as existing even if its file has vanished meanwhile. This reads s.open,
  // so the caller must set that first.
  s.exists = datei || s.open;
  // A missing file in an existing folder leaves this false; it takes a missing folder too, as with
  // a drive that is not mounted.
  s.lokal_fehlt = !datei && ordner_fehlt;
  s.path = pfad_text(p);
  s.ort = "lokal";
}

void server_status(TresorStatus& s, TresorHalter& h, const TresorOffen* z) {
  s.path = std::string(kServerOrdner) + "/" + std::string(kTresorName);
  s.ort = "server";
  // An open state answers by itself, so no server request is made here.
  if (z) {
    s.exists = true;
    s.ungespeichert = z->ungespeichert;
    s.speicher_voll = z->speicher_voll && z->ungespeichert;
    return;
  }
  auto info = server_tresor_info(*h.dienst);
  // A listed file sets exists, and an answer without one sets neither flag. A failed lookup sets
  // unklar and leaves exists false, so exists alone does not prove that there is no vault.
  s.exists = info && info->has_value();
  s.unklar = !info;
  std::error_code ec;
  auto lokal = lokale_tresor_datei(h.datenordner);
  // With the vault locked there is no state to ask, so the file on disk tells whether unsaved
  // changes are waiting.
  s.ungespeichert = lokal && fs::is_regular_file(ungespeichert_datei(*lokal), ec);
}

}  // namespace

// The size test comes first, so shorter input is never read. In little-endian order the signature
// is stored as 03 D9 A2 9A.
bool ist_kdbx(kdbx::ByteView b) { return b.size() >= 8 && kdbx::load_le<std::uint32_t>(b.data()) == 0x9AA2D903u; }

TresorStatus tresor_status_unter_sperre(TresorHalter& h, const TresorZustand& zustand) {
  TresorStatus s;
  const TresorOffen* z = std::get_if<TresorOffen>(&zustand);
  s.open = z != nullptr;
  if (z) {
    s.readonly = z->nur_lesen;
    s.entries = kdbx::count_entries(z->db.root);
    s.hinweis = z->hinweis;
    s.mit_schluesseldatei = z->schluessel.keyfile.has_value();
    s.schluessel_ist_tresor = z->schluessel.keyfile && ist_kdbx(*z->schluessel.keyfile);
  }
  if (auto ort = h.ort_holen())
    lokaler_status(s, *ort);
  else
    server_status(s, h, z);
  return s;
}

TresorStatus tresor_status_ermitteln(TresorHalter& h) {
  std::lock_guard lock(h.mutex);
  return tresor_status_unter_sperre(h, h.zustand);
}

nlohmann::ordered_json tresor_status_json(const TresorStatus& s) {
  nlohmann::ordered_json j;
  j["exists"] = s.exists;
  j["open"] = s.open;
  j["readonly"] = s.readonly;
  j["entries"] = s.entries;
  j["path"] = s.path;
  j["ort"] = s.ort;
  j["lokalFehlt"] = s.lokal_fehlt;
  j["ungespeichert"] = s.ungespeichert;
  j["speicherVoll"] = s.speicher_voll;
  // Written as null rather than left out, so the set of keys is the same in every status.
  j["hinweis"] = s.hinweis ? nlohmann::ordered_json(*s.hinweis) : nlohmann::ordered_json(nullptr);
  j["unklar"] = s.unklar;
  j["mitSchluesseldatei"] = s.mit_schluesseldatei;
  j["schluesselIstTresor"] = s.schluessel_ist_tresor;
  return j;
}

std::expected<kdbx::SecureBytes, ApiFehler> schluesseldatei_lesen(std::string_view pfad_roh) {
  const fs::path pfad{std::string(pfad_roh)};
  // A path ending in a slash has no file name; messages then show the text as given.
  const std::string name = pfad.has_filename() ? pfad_text(pfad.filename()) : std::string(pfad_roh);
  auto lesefehler = [&](int err) {
    const std::string t = std::error_code(err, std::generic_category()).message();
    return std::unexpected(ApiFehler::other("Schlüsseldatei „" + name + "“ nicht lesbar: " + t,
                                            "Key file “" + name + "” not readable: " + t));
  };
  // Without blocking: a FIFO or device named as key file must not hold the task.
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return std::unexpected(ApiFehler::other(
          "Die Schlüsseldatei „" + name + "“ liegt nicht mehr an ihrem Ort (" + std::string(pfad_roh) +
              "). Mit ✕ entfernen oder unter „🔍 Schlüssel suchen“ die richtige Datei finden.",
          "The key file “" + name + "” is no longer at its location (" + std::string(pfad_roh) +
              "). Remove it with ✕ or find the right file with “🔍 Find key”."));
    return lesefehler(errno);
  }
  struct stat st {};
  // Examines the opened descriptor, not the path, so the file checked is the file read.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // fstat succeeds on a folder and sets no errno, hence the explicit EISDIR. After a failed
    // fstat the zeroed st is no folder and errno counts. It is saved before close, which may
    // change it.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return lesefehler(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(ApiFehler::other("Schlüsseldatei „" + name + "“ ist keine gewöhnliche Datei.",
                                            "Key file “" + name + "” is not a regular file."));
  }
  // Read at most one byte past the limit, so a huge file costs no memory.
  kdbx::SecureBytes bytes;
  bytes.reserve(64 * 1024);
  std::uint8_t puffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, puffer, sizeof puffer);
    // A signal interrupted the read before any data came; it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      // puffer is a plain stack array, so key bytes are wiped from it by hand, here and after the
      // loop.
      OPENSSL_cleanse(puffer, sizeof puffer);
      return lesefehler(err);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), puffer, puffer + n);
    // Checked after each append, so bytes can exceed the limit by up to one read of 64 KiB.
    // Exactly 10,485,760 bytes does not stop here and is accepted at end of file.
    if (bytes.size() > kSchluesseldateiMax) break;
  }
  ::close(fd);
  OPENSSL_cleanse(puffer, sizeof puffer);
  if (bytes.empty() || bytes.size() > kSchluesseldateiMax)
    return std::unexpected(ApiFehler::other("Schlüsseldatei ist leer oder zu gross (max. 10 MB).",
                                            "Key file is empty or too large (max. 10 MB)."));
  return bytes;
}

std::expected<TresorSchluessel, ApiFehler> tresor_schluessel_bauen(std::string_view master,
                                                                   const std::optional<std::string>& keyfile) {
  TresorSchluessel s;
  // Trimming only decides whether a key file was named at all; the path itself is passed on as
  // typed, blanks included.
  if (keyfile && !leerraum::unicode_trimmen(*keyfile).empty()) {
    auto bytes = schluesseldatei_lesen(*keyfile);
    if (!bytes) return std::unexpected(bytes.error());
    s.keyfile = std::move(*bytes);
  }
  // Either part is enough and a password of any length will do, so a vault with a short password
  // can still be opened. The minimum length is left to neuen_schluessel_pruefen.
  if (!s.keyfile && master.empty())
    return std::unexpected(ApiFehler::other("Bitte Master-Passwort und/oder Schlüsseldatei angeben.",
                                            "Please enter the master password and/or key file."));
  s.master.assign(master);
  return s;
}

std::expected<void, ApiFehler> neuen_schluessel_pruefen(const TresorSchluessel& s) {
  if (s.keyfile && ist_kdbx(*s.keyfile))
    return std::unexpected(ApiFehler::other(
        "Das ist eine Tresor-Datei (KeePass) – sie ändert sich bei jedem Speichern und taugt nicht als "
        "Schlüsseldatei. Bitte eine eigene Schlüsseldatei wählen oder keine.",
        "That is a vault file (KeePass) – it changes with every save and can't be used as a key file. Please choose "
        "a real key file or none."));
  const std::size_t zeichen = utf8::zeichen_zaehlen(s.master.view());
  // A key file permits an empty password, not a short one: 0 characters with a key file pass, 9
  // with the same file fail.
  if (zeichen >= 10 || (zeichen == 0 && s.keyfile)) return {};
  return std::unexpected(ApiFehler::other("Das Master-Passwort muss mindestens 10 Zeichen haben.",
                                          "The master password must have at least 10 characters."));
}

}  // namespace kv::tresor
