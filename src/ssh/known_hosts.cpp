/*
 * Decides whether a server's host key is accepted and remembers the answer. hostschluessel_pruefen
 * looks the key up under the host's name, asks when it is unknown or changed, and stores it after
 * a yes. Lookup and removal both rely on eintrag_fuer and the algorithm, so the lines that make a
 * key count as changed are the ones replaced on saving.
 */
#include "ssh/known_hosts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "basis/sprache.hpp"
#include "ssh/schluessel.hpp"
#include "ssh/zeilen.hpp"
#include "util/base64.hpp"
#include "util/datei.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::ssh {
namespace {


// Fields separated by runs of Unicode white space.
std::vector<std::string_view> felder(std::string_view zeile) {
  std::vector<std::string_view> out;
  // npos means that no field is open. An invalid UTF-8 sequence doesn't count as white space and
  // so stays part of its field.
  std::size_t anfang = std::string_view::npos;
  for (std::size_t i = 0; i < zeile.size();) {
    const auto z = utf8::lesen(zeile, i);
    const bool leer = z.gueltig && leerraum::unicode(z.wert);
    if (leer && anfang != std::string_view::npos) {
      out.push_back(zeile.substr(anfang, i - anfang));
      anfang = std::string_view::npos;
    } else if (!leer && anfang == std::string_view::npos) {
      anfang = i;
    }
    i += z.laenge;
  }
  if (anfang != std::string_view::npos) out.push_back(zeile.substr(anfang));
  return out;
}

std::optional<std::string> base64_text(ssh_key key) {
  char* b64 = nullptr;
  // The library allocates the text, so it is copied and then released with the library's own
  // function.
  if (ssh_pki_export_pubkey_base64(key, &b64) != SSH_OK || !b64) return std::nullopt;
  std::string out = b64;
  ssh_string_free_char(b64);
  return out;
}

std::optional<std::vector<std::uint8_t>> blob(ssh_key key) {
  auto text = base64_text(key);
  return text ? base64::streng_lesen(*text) : std::nullopt;
}

// A line's entry for the name: its algorithm and key blob, when the line
// names it and holds a valid key.
struct Eintrag {
  std::string algorithmus;
  std::vector<std::uint8_t> blob;
};
std::optional<Eintrag> eintrag_fuer(std::string_view zeile, std::string_view name) {
  const auto f = felder(zeile);
  if (f.size() < 3 || f[0].starts_with('#')) return std::nullopt;
  bool genannt = false;
  // Walks the comma-separated names and compares each one whole. For "a.example,[a.example]:2222"
  // and the name "[a.example]:2222", the first round fails, the prefix up to the comma is removed,
  // and the second matches.
  for (std::string_view namen = f[0]; !genannt;) {
    const auto komma = namen.find(',');
    genannt = namen.substr(0, komma) == name;
    if (komma == std::string_view::npos) break;
    namen.remove_prefix(komma + 1);
  }
  if (!genannt) return std::nullopt;
  const auto typ = ssh_key_type_from_name(std::string(f[1]).c_str());
  ssh_key k = nullptr;
  if (typ == SSH_KEYTYPE_UNKNOWN || ssh_pki_import_pubkey_base64(std::string(f[2]).c_str(), typ, &k) != SSH_OK)
    return std::nullopt;
  SshSchluessel gelesen(k);
  auto bytes = base64::streng_lesen(f[2]);
  if (!bytes) return std::nullopt;
  // The algorithm is taken from the imported key rather than from the line's second field, so it
  // has the same spelling as that of the server's key.
  return Eintrag{schluessel_algorithmus(k), std::move(*bytes)};
}

bool zertifikat(ssh_key key) { return schluessel_algorithmus(key).ends_with("-cert-v01@openssh.com"); }

std::expected<void, std::string> zeile_anhaengen(const std::filesystem::path& pfad, std::string_view alt,
                                                 const std::string& zeile) {
  // If the last line has no line end, one is written first; otherwise the new entry would run on
  // from it.
  const std::string text = (alt.empty() || alt.ends_with('\n') ? "" : "\n") + zeile + "\n";
  // Without O_CREAT the file must already exist, and O_NOFOLLOW makes the open fail when the path
  // is a symbolic link.
  const int fd = ::open(pfad.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  const bool ganz = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // Saved at once, because close may overwrite errno.
  const int fehler = errno;
  ::close(fd);
  if (!ganz) return std::unexpected(std::string(std::strerror(fehler)));
  return {};
}

}  // namespace

// " Host.Example " gives "host.example" for port 22 and "[host.example]:2222" for port 2222.
// Searching and saving must both use this form, as names are compared exactly.
std::string known_hosts_name(std::string_view host, std::uint16_t port) {
  const std::string name = utf8::klein(leerraum::unicode_trimmen(host));
  return port == 22 ? name : "[" + name + "]:" + std::to_string(port);
}

std::string schluessel_algorithmus(ssh_key key) {
  const char* n = ssh_key_type_to_char(ssh_key_type(key));
  return n ? n : "";
}

std::string fingerabdruck_sha256(ssh_key key) {
  unsigned char* hash = nullptr;
  std::size_t laenge = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &laenge) != 0) return "SHA256:";
  // The 32 hash bytes encode to 44 characters ending in one "=", which is removed, leaving the 43
  // that OpenSSH shows.
  std::string b64 = base64::kodieren({hash, laenge});
  ssh_clean_pubkey_hash(&hash);
  while (b64.ends_with('=')) b64.pop_back();
  return "SHA256:" + b64;
}

Bekannt known_hosts_suchen(std::string_view text, std::string_view name, ssh_key key) {
  const std::string algorithmus = schluessel_algorithmus(key);
  const auto eigener = blob(key);
  Bekannt ergebnis = Bekannt::Unbekannt;
  for (std::string_view z : textzeilen(text)) {
    auto e = eintrag_fuer(z, name);
    // A key of another algorithm is no contradiction: a host stored only with an RSA key that now
    // presents Ed25519 is Unbekannt, not Geaendert.
    if (!e || e->algorithmus != algorithmus) continue;
    if (eigener && e->blob == *eigener) return Bekannt::Vertraut;
    // The search goes on, since a later line for the same name may hold the matching key and then
    // wins.
    ergebnis = Bekannt::Geaendert;
  }
  return ergebnis;
}

std::vector<std::string> known_hosts_behalten(std::string_view text, std::string_view name, ssh_key key,
                                              bool geaendert) {
  const std::string algorithmus = schluessel_algorithmus(key);
  std::vector<std::string> out;
  for (std::string_view z : textzeilen(text)) {
    // Only a changed key displaces lines, and only those with the same name and algorithm; for a
    // new key each line stays.
    if (geaendert)
      if (auto e = eintrag_fuer(z, name); e && e->algorithmus == algorithmus) continue;
    out.emplace_back(z);
  }
  return out;
}

std::expected<void, std::string> known_hosts_speichern(const std::filesystem::path& pfad, std::string_view name,
                                                       ssh_key key, bool geaendert) {
  if (pfad.empty()) return std::unexpected(std::string("no path for the file"));
  const auto b64 = base64_text(key);
  if (!b64) return std::unexpected(std::string("key not writable"));
  const std::string zeile = std::string(name) + " " + schluessel_algorithmus(key) + " " + *b64;

  std::string alt;
  std::error_code ec;
  if (std::filesystem::exists(pfad, ec)) {
    auto gelesen = datei::lesen(pfad);
    if (!gelesen) return std::unexpected(gelesen.error());
    alt = std::move(*gelesen);
    // A file that isn't valid UTF-8 is not rewritten; the entry is appended, so its existing bytes
    // stay as they are.
    if (!utf8::gueltig(alt)) return zeile_anhaengen(pfad, alt, zeile);
  }
  std::string neu;
  // The new entry goes to the end, after the kept lines. A missing file leaves alt empty, so the
  // result is just this entry.
  for (const auto& z : known_hosts_behalten(alt, name, key, geaendert)) neu += z + "\n";
  neu += zeile + "\n";
  if (auto o = datei::ordner_privat_anlegen(pfad.parent_path()); !o) return o;
  return datei::atomar_schreiben(pfad, neu);
}

bool hostschluessel_pruefen(ssh_key key, std::string_view host, std::uint16_t port,
                            const std::filesystem::path& pfad, const std::function<void(std::string)>& status,
                            const std::function<bool(const HostschluesselFrage&)>& fragen) {
  if (zertifikat(key)) {
    status(text_nach_sprache("Der Server meldet sich mit einem Zertifikat – das wird noch nicht unterstützt.",
                             "The server presents a certificate – that is not supported yet."));
    return false;
  }
  const std::string name = known_hosts_name(host, port);
  std::string text;
  // A file that is missing, unreadable or not valid UTF-8 leaves the text empty, so the key counts
  // as unknown and the user is asked.
  if (!pfad.empty())
    if (auto t = datei::lesen(pfad); t && utf8::gueltig(*t)) text = std::move(*t);
  const Bekannt bekannt = known_hosts_suchen(text, name, key);
  if (bekannt == Bekannt::Vertraut) return true;
  const HostschluesselFrage frage{fingerabdruck_sha256(key), schluessel_algorithmus(key), bekannt == Bekannt::Geaendert};
  if (!fragen(frage)) return false;
  // A failed save is only logged: the user has agreed, so the key is accepted for this connection
  // anyway.
  if (auto s = known_hosts_speichern(pfad, name, key, frage.geaendert); !s)
    std::cerr << "known_hosts nicht speicherbar: " << s.error() << "\n";
  return true;
}

}  // namespace kv::ssh
