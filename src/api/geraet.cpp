/*
 * Provides the two parts of the device header: a token kept per user and an ID computed for the
 * machine. Tokens are read from the credential store first and from a file in the data folder
 * second, but are written only to the store. The session's copy is shared between threads and
 * guarded by geraete_sperre.
 */
#include "api/geraet.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>


#include "app/shell_helfer.hpp"
#include "platform/schluesselbund.hpp"
#include "util/datei.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::api {

namespace {

constexpr std::size_t MAX_DATEI_TOKEN = 200;
constexpr std::size_t MAX_DATEI_BYTES = 4096;

std::string umgebung_oder(std::initializer_list<const char*> namen, std::string_view sonst = {}) {
  // The first variable that is set wins, even if it is empty.
  for (const char* n : namen)
    if (const char* v = std::getenv(n)) return v;
  return std::string(sonst);
}

}  // namespace

std::string maschinen_id(std::optional<std::string> machine_id_text, std::string_view host, std::string_view nutzer) {
  if (machine_id_text) {
    std::string_view t = *machine_id_text;
    t = leerraum::ascii_trimmen(t.substr(0, t.find('\n')));
    // Only a first line of at least 8 characters counts as an ID. With "abc", host "pc" and user
    // "anna" the result is "rueckfall:pc:anna".
    if (t.size() > 7) return std::string(t);
  }
  return "rueckfall:" + std::string(leerraum::ascii_trimmen(host)) + ":" + std::string(leerraum::ascii_trimmen(nutzer));
}

const std::string& hwid_berechnen() {
  static const std::string hwid = [] {
    std::optional<std::string> text;
    for (const char* pfad : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
      // The first readable file ends the search, even if its content then proves too short.
      if (auto t = datei::lesen(pfad)) {
        text = *t;
        break;
      }
    }
    std::string host = umgebung_oder({"COMPUTERNAME", "HOSTNAME"});
    if (host.empty())
      if (auto t = datei::lesen("/etc/hostname")) host = *t;
    std::string id = maschinen_id(text, host, umgebung_oder({"USERNAME", "USER"}));
    // Any change to the prefix, the trimming or the fallback form gives the machine a different
    // ID.
    return sha256_hex(std::string(HWID_PRAEFIX) + std::string(leerraum::ascii_trimmen(id)));
  }();
  return hwid;
}

std::optional<std::string> geraete_kopf_wert(const ApiSitzung& s) {
  std::shared_lock lock(s.geraete_sperre);
  if (!s.geraete_token) return std::nullopt;
  return s.geraete_token->text() + "." + hwid_berechnen();
}

std::string geraete_eintrag(std::string_view benutzer) {
  // Lower case makes "Anna" and "anna" share one entry.
  return "geraet:" + utf8::klein(benutzer);
}

std::optional<Geheim> geraete_datei_lesen(const std::filesystem::path& pfad) {
  // O_NOFOLLOW refuses a symbolic link as the last path element, and O_NONBLOCK keeps the open
  // from waiting on a pipe.
  int fd = ::open(pfad.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  // Checked on the open descriptor, so the answer concerns the very file that is read below.
  const bool vertrauenswuerdig = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                                 (st.st_mode & 07777) == 0600 && st.st_size <= static_cast<off_t>(MAX_DATEI_BYTES);
  if (!vertrauenswuerdig) {
    ::close(fd);
    return std::nullopt;
  }
  // The extra byte reveals a file that grew after the size check: 4097 bytes read means refusal.
  std::string puffer(MAX_DATEI_BYTES + 1, '\0');
  std::size_t gelesen = 0;
  bool fehler = false;
  while (gelesen < puffer.size()) {
    ssize_t n = ::read(fd, puffer.data() + gelesen, puffer.size() - gelesen);
    if (n < 0 && errno == EINTR) continue;
    fehler = n < 0;
    if (n <= 0) break;
    gelesen += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::optional<Geheim> text;
  if (!fehler && gelesen <= MAX_DATEI_BYTES) text = Geheim(std::string_view(puffer.data(), gelesen));
  // Wiped on success and failure alike, after the secret has its own copy.
  OPENSSL_cleanse(puffer.data(), puffer.size());
  return text;
}

void geraete_token_speichern(std::string_view benutzer, std::string_view token) {
  (void)platform::geheimnis_speichern(geraete_eintrag(benutzer), token);
}

std::optional<Geheim> geraete_token_lesen(std::string_view benutzer) {
  // A store error, a missing entry and an empty one all lead on to the file.
  if (auto r = platform::geheimnis_lesen(geraete_eintrag(benutzer)); r && *r && !(*r)->leer()) return std::move(**r);
  auto pfad = datenordner_datei(benutzer);
  if (!pfad) return std::nullopt;
  auto roh = geraete_datei_lesen(*pfad);
  if (!roh) return std::nullopt;
  std::string_view t = leerraum::ascii_trimmen(roh->text());
  if (t.empty() || t.size() > MAX_DATEI_TOKEN) return std::nullopt;
  return Geheim(t);
}

void geraete_token_loeschen(std::string_view benutzer) {
  (void)platform::geheimnis_loeschen(geraete_eintrag(benutzer));
  // The file must go too, or geraete_token_lesen would find the token there again. A failed
  // removal is ignored.
  if (auto pfad = datenordner_datei(benutzer)) {
    std::error_code ec;
    std::filesystem::remove(*pfad, ec);
  }
}

void geraete_token_setzen(ApiSitzung& s, std::optional<Geheim> token) {
  std::unique_lock lock(s.geraete_sperre);
  s.geraete_token = std::move(token);
}

}  // namespace kv::api
