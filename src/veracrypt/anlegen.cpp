// Creating a container with the volume tool and taking over an existing
// container file: both upload the new local copy under a name that must
// still be free and end with the marker, so the next open needs no download.
#include <unistd.h>

#include "basis/sprache.hpp"
#include "util/ergebnis.hpp"
#include "util/utf8.hpp"
#include "veracrypt/ablaeufe.hpp"

namespace kv::veracrypt {

namespace {

// Used in both directions: megabytes to bytes for the quota check, and free bytes to megabytes for
// its message.
constexpr std::uint64_t MIB = 1'048'576;

// Passes when the profile names no quota. Otherwise the free space is the quota minus what is in
// use, and `bytes` may fill it exactly. The message rounds down: 3,000,000 free bytes read as 2
// MB.
std::expected<void, ApiFehler> platz_pruefen(api::ApiSitzung& s, std::uint64_t bytes) {
  KV_TRY_ASSIGN(auto quota, api::profil_quota(s));
  if (!quota) return {};
  KV_TRY_ASSIGN(auto belegt, api::perso_belegung(s));
  // The values are unsigned, so a folder already over its quota must give 0 here; the plain
  // difference would wrap to a huge amount.
  const std::uint64_t frei = belegt > *quota ? 0 : *quota - belegt;
  if (bytes <= frei) return {};
  const std::string mb = std::to_string(frei / MIB);
  return std::unexpected(ApiFehler::other("Nicht genug Speicher: " + mb + " MB frei.", "Not enough storage: " + mb + " MB free."));
}

bool container_vorhanden(const std::vector<api::DirEntry>& liste, const std::string& name) {
  return eintrag_namens(liste, name + ".hc") != nullptr;
}

// The new copy goes up under a free name; a marker left by an earlier
// container of that name goes first. A taken name removes the copy again.
std::expected<void, ApiFehler> neu_hochladen_und_merken(const Umgebung& u, const std::string& name, const fs::path& l) {
  // Has to come before the upload, whose size guard would refuse the new copy if a leftover marker
  // named another size.
  marker_loeschen(u.app, name);
  if (auto r = container_hochladen(u, name, l, true); !r) {
    // After any other error the copy stays in the container folder.
    if (r.error() == schon_vorhanden_fehler()) ::unlink(l.c_str());
    return r;
  }
  KV_TRY_ASSIGN(auto sha, datei_sha256(l));
  // Listed again after the upload, because the marker records the size and time the server itself
  // reports. Without an entry it gets size 0 and no time.
  KV_TRY_ASSIGN(auto liste, container_eintraege(*u.sitzung));
  const api::DirEntry* e = eintrag_namens(liste, name + ".hc");
  return marker_schreiben(u.app, name, {e ? e->size : 0, e ? e->lastModified : std::nullopt, sha});
}

}  // namespace

std::expected<void, ApiFehler> container_anlegen(const Umgebung& u, const Anlegen& a) {
  KV_TRY(container_name_pruefen(a.name));
  KV_TRY_ASSIGN(auto schluessel, schluesseldatei_pruefen(a.schluesseldatei));
  // Counts characters, not bytes, and gives 0 for text that is not valid UTF-8.
  const std::size_t zeichen = utf8::gueltig(a.passwort) ? utf8::zeichen_zaehlen(a.passwort) : 0;
  // With a key file, 0 characters or at least 10 pass and 1 to 9 are refused; without one, fewer
  // than 10 are refused.
  const bool zu_kurz = schluessel ? (zeichen > 0 && zeichen < 10) : zeichen < 10;
  // The second test is needed with a key file: invalid text counts as 0 characters there and would
  // pass as an empty password.
  if (zu_kurz || !utf8::gueltig(a.passwort))
    return std::unexpected(
        ApiFehler::other("Das Passwort muss mindestens 10 Zeichen haben (mit Schlüsseldatei darf es leer bleiben).",
                         "The password must have at least 10 characters (it may stay empty with a key file)."));
  KV_TRY_ASSIGN(auto verschluesselung, tabelle_nachschlagen(Tabelle::Verschluesselung, a.verschluesselung));
  KV_TRY_ASSIGN(auto hash, tabelle_nachschlagen(Tabelle::Hash, a.hash));
  // The upper bound also keeps the product with MIB, at most 524,288,000,000, well inside 64 bits.
  if (a.groesse_mb < 10 || a.groesse_mb > 500'000)
    return std::unexpected(ApiFehler::other("Grösse: 10 MB bis 500 GB.", "Size: 10 MB to 500 GB."));
  KV_TRY_ASSIGN(auto liste, eintraege_bereinigt(u, a.name));
  // Refuses a taken name before a volume of up to 500 GB is built; the upload tests the name once
  // more.
  if (container_vorhanden(liste, a.name)) return std::unexpected(schon_vorhanden_fehler());
  KV_TRY(platz_pruefen(*u.sitzung, a.groesse_mb * MIB));
  if (auto st = veracrypt_status(); !st.installed) return std::unexpected(ApiFehler::other(*st.hint));
  KV_TRY_ASSIGN(auto l, container_datei(u.app, a.name));
  ::unlink(l.c_str());
  container_ereignis(u.app, a.name, "erstellen", 0, a.groesse_mb);
  KV_TRY(volume_erstellen({l, a.groesse_mb, a.passwort, verschluesselung, hash, schluessel}));
  return neu_hochladen_und_merken(u, a.name, l);
}

std::expected<void, ApiFehler> container_uebernehmen(const Umgebung& u, const std::string& lokal,
                                                     const std::string& name) {
  KV_TRY(container_name_pruefen(name));
  std::error_code ec;
  const auto status = fs::status(lokal, ec);
  if (ec || !fs::exists(status))
    return std::unexpected(ApiFehler::other("Datei nicht gefunden.", "File not found."));
  // A directory or other special file counts as size 0 and so ends in the too-small error. `ec` is
  // tested before the size, since a failed file_size returns the largest value.
  const std::uint64_t groesse = fs::is_regular_file(status) ? fs::file_size(lokal, ec) : 0;
  if (ec || groesse < 262'144)
    return std::unexpected(ApiFehler::other("Die Datei ist zu klein für einen VeraCrypt-Container.",
                                            "The file is too small for a VeraCrypt container."));
  KV_TRY_ASSIGN(auto liste, eintraege_bereinigt(u, name));
  if (container_vorhanden(liste, name)) return std::unexpected(schon_vorhanden_fehler());
  KV_TRY(platz_pruefen(*u.sitzung, groesse));
  KV_TRY_ASSIGN(auto l, container_datei(u.app, name));
  container_ereignis(u.app, name, "pruefen", 0, 0);
  // Works on a copy, so the chosen file stays as it is; an older local copy under the name is
  // overwritten.
  fs::copy_file(lokal, l, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  return neu_hochladen_und_merken(u, name, l);
}

}  // namespace kv::veracrypt
