// update_check and update_install (the Linux package road).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <openssl/evp.h>

#include "api/dienst_basis.hpp"
#include "basis/sprache.hpp"
#include "platform/prozess.hpp"
#include "update/minisign.hpp"
#include "update/update.hpp"
#include "util/ascii.hpp"
#include "util/hex.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::update {

namespace {

ApiFehler update_fehler(std::string_view text) { return ApiFehler::other("Update: " + std::string(text)); }

// Reads errno, so call it straight after the failed system call, before another call can overwrite
// it.
std::string systemfehler() { return std::strerror(errno); }

// Members of the manifest that the updater does not read.
struct Zusatz {
  // A running version below this one makes the offered update mandatory.
  std::optional<std::string> mindestversion;
  std::optional<std::string> notes_en;
};

// Fetches the manifest a second time, on a best-effort basis: each failure returns the fields read
// so far, usually none, and update_check still answers from what update_suchen found.
Zusatz zusatz_lesen() {
  Zusatz z;
  http::ClientKonfig konfig;
  konfig.user_agent.clear();
  konfig.lesen = std::nullopt;
  konfig.ca_datei = dienst_ca();
  auto client = http::Client::bauen(konfig);
  if (!client) return z;
  http::Anfrage a;
  a.url = manifest_adresse();
  a.zeitlimit = std::chrono::seconds(15);
  a.max_koerper = 1u << 20;
  auto r = client->senden(a);
  if (!r || r->koerper_fehler || r->status < 200 || r->status > 299) return z;
  // With exceptions switched off, broken JSON comes back as a discarded value, which the next line
  // has to test for.
  auto j = nlohmann::json::parse(r->koerper, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return z;
  if (auto it = j.find("mindestversion"); it != j.end() && it->is_string()) z.mindestversion = it->get<std::string>();
  if (auto it = j.find("notes_en"); it != j.end() && it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    // Trimming serves only the blank test; the text is stored as it came. Blank English notes stay
    // absent, so update_check falls back to the general notes.
    if (!leerraum::ascii_trimmen(s).empty()) z.notes_en = s;
  }
  return z;
}

// A private folder for the download, removed with everything in it.
class TempOrdner {
 public:
  static std::expected<TempOrdner, std::string> anlegen() {
    std::string muster = (std::filesystem::temp_directory_path() / "korvane-update-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so muster holds the real folder name afterwards.
    // The folder is open to its owner only.
    if (!::mkdtemp(muster.data())) return std::unexpected(systemfehler());
    return TempOrdner(muster);
  }
  // The source path is emptied explicitly, because a moved-from path has no guaranteed value and
  // the source's destructor would otherwise delete the folder now owned here.
  TempOrdner(TempOrdner&& o) noexcept : pfad_(std::move(o.pfad_)) { o.pfad_.clear(); }
  ~TempOrdner() {
    std::error_code ec;
    if (!pfad_.empty()) std::filesystem::remove_all(pfad_, ec);
  }
  const std::filesystem::path& pfad() const { return pfad_; }

 private:
  explicit TempOrdner(std::filesystem::path p) : pfad_(std::move(p)) {}
  std::filesystem::path pfad_;
};

// Owns one file descriptor and closes it on each way out, unless schliessen has already done so.
class Datei {
 public:
  explicit Datei(int fd) : fd_(fd) {}
  ~Datei() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  bool schliessen() {
    int r = ::close(fd_);
    // Forgotten even when close fails: Linux has released the number by then, and a second close
    // could hit a file opened elsewhere in the meantime.
    fd_ = -1;
    return r == 0;
  }

 private:
  int fd_;
};

// write may accept only part of the data, so the loop continues with the rest: of 10 bytes with 4
// taken, 6 remain. An interrupted call is repeated; a result of 0 counts as failure, which keeps
// the loop from spinning.
bool alles_schreiben(int fd, std::span<const char> daten) {
  while (!daten.empty()) {
    ssize_t n = ::write(fd, daten.data(), daten.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    daten = daten.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// Hashes the file in pieces of 1 MiB, so memory use does not grow with the package. A symbolic
// link as the last path component is refused by O_NOFOLLOW.
std::expected<std::string, ApiFehler> sha256_datei(const std::filesystem::path& pfad) {
  int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(ApiFehler::io(systemfehler()));
  Datei datei(fd);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> puffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, puffer.data(), puffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      EVP_MD_CTX_free(ctx);
      return std::unexpected(ApiFehler::io(systemfehler()));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx, puffer.data(), static_cast<std::size_t>(n));
  }
  // The buffer fits the largest digest OpenSSL has; laenge becomes 32 for SHA-256, which gives 64
  // hex digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  EVP_DigestFinal_ex(ctx, digest, &laenge);
  EVP_MD_CTX_free(ctx);
  return hex::kodieren(std::span<const std::uint8_t>(digest, laenge));
}

// One installation at a time.
std::atomic<bool> installation_laeuft{false};

// Clears the flag on each return from update_install. Create it only after the flag was won: in a
// refused second call it would release the installation still running.
struct Sperre {
  ~Sperre() { installation_laeuft.store(false); }
};

}  // namespace

// The offer decides success: if update_suchen fails, so does the command, while missing extra
// members only leave the answer poorer. The version, notes and date keys are present in each
// answer, as null without an offer.
app::BefehlErgebnis update_check(app::Befehlskontext&) {
  const std::string aktuell = AKTUELLE_VERSION;
  auto angebot = update_suchen(aktuell);
  if (!angebot) return std::unexpected(update_fehler(angebot.error()));
  Zusatz zusatz = zusatz_lesen();
  framework::AntwortJson j;
  j["current"] = aktuell;
  j["available"] = angebot->has_value();
  j["version"] = nullptr;
  j["notes"] = nullptr;
  j["date"] = nullptr;
  j["mandatory"] = false;
  if (*angebot) {
    const UpdateAngebot& a = **angebot;
    j["version"] = a.version;
    // Without a mindestversion this is false, and without an offer the line is not reached, so an
    // update is never called mandatory when there is none to install.
    j["mandatory"] = zusatz.mindestversion && niedriger(version_lesen(aktuell), version_lesen(*zusatz.mindestversion));
    // The English notes need both an English interface and a manifest that has them; otherwise the
    // general notes are shown, whatever their language.
    std::optional<std::string> notes = ist_englisch() && zusatz.notes_en ? zusatz.notes_en : a.notes;
    if (notes) j["notes"] = *notes;
    if (a.datum) j["date"] = *a.datum;
  }
  // The installation runs through pkexec, which asks for the system password.
  j["canInstall"] = selbst_installierbar();
  j["fragtKennwort"] = true;
  j["downloadPage"] = dienst_basis() + "/";
  return app::ok(std::move(j));
}

// Searches again instead of relying on an earlier update_check, then downloads, compares the
// checksum, checks the signature and only then starts the root installer. Each step returns on
// failure, so a later one can count on those before it.
app::BefehlErgebnis update_install(app::Befehlskontext& k) {
  // Setting and testing happen in one atomic step, so two calls at the same moment cannot both
  // read false.
  if (installation_laeuft.exchange(true))
    return std::unexpected(ApiFehler::other("Eine Aktualisierung läuft bereits.", "An update is already being installed."));
  Sperre sperre;

  auto gefunden = update_suchen(AKTUELLE_VERSION);
  if (!gefunden) return std::unexpected(update_fehler(gefunden.error()));
  if (!*gefunden) return std::unexpected(ApiFehler::other("Kein Update verfügbar.", "No update available."));
  const UpdateAngebot& angebot = **gefunden;
  const std::string& version = angebot.version;
  // The version becomes part of two addresses and a file name, so only digits and dots may pass:
  // "1.4.0" does, "1.4.0-rc1" or a text with a slash does not.
  if (version.find_first_not_of("0123456789.") != std::string::npos)
    return std::unexpected(ApiFehler::other("Ungültige Versionsangabe.", "Invalid version."));

  // The key and the signature are read before anything is fetched.
  auto schluessel = schluessel_lesen(update_schluessel());
  if (!schluessel) return std::unexpected(update_fehler("no valid update signing key is configured"));
  auto signatur = signatur_lesen(angebot.signatur);
  if (!signatur) return std::unexpected(update_fehler(signatur.error()));

  const std::string ordner = dienst_basis() + "/client";
  // The package address is built from the service base and the version; the url of the offer is
  // not used here.
  const std::string paket = "Korvane-Download_" + version + "_amd64.deb";
  http::ClientKonfig konfig;
  konfig.user_agent = "korvane-client/" + std::string(AKTUELLE_VERSION);
  konfig.ca_datei = dienst_ca();
  auto client = http::Client::bauen(konfig);
  if (!client) return std::unexpected(update_fehler(client.error()));

  http::Anfrage liste_anfrage;
  liste_anfrage.url = ordner + "/SHA256SUMS-" + version;
  liste_anfrage.max_koerper = 1u << 20;
  auto liste = client->senden(liste_anfrage, k.stop);
  if (!liste) return std::unexpected(update_fehler(liste.error()));
  if (liste->status >= 400 && liste->status <= 599)
    return std::unexpected(update_fehler("HTTP status " + std::to_string(liste->status)));
  if (liste->koerper_fehler) return std::unexpected(update_fehler(*liste->koerper_fehler));
  KV_TRY_ASSIGN(std::string erwartet, pruefsummen_lesen(liste->koerper, paket));

  // Declared before datei, so on return the file is closed first and the folder removed after it.
  // It must live until the installer has ended, because that reads the package from here.
  auto temp = TempOrdner::anlegen();
  if (!temp) return std::unexpected(ApiFehler::io(temp.error()));
  const std::filesystem::path datei_pfad = temp->pfad() / ("korvane-update-" + version + ".deb");
  int fd = ::open(datei_pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(ApiFehler::io(systemfehler()));
  Datei datei(fd);

  std::uint64_t empfangen = 0;
  std::optional<std::uint64_t> gesamt;
  std::optional<ApiFehler> fehler;
  http::Anfrage paket_anfrage;
  paket_anfrage.url = ordner + "/" + paket;
  // Both callbacks leave their reason in fehler and return false to stop the transfer.
  http::Strom strom{[&](const http::Kopf& kopf) {
                      if (kopf.status >= 400 && kopf.status <= 599) {
                        fehler = update_fehler("HTTP status " + std::to_string(kopf.status));
                        return false;
                      }
                      gesamt = kopf.laenge();
                      return true;
                    },
                    [&](std::span<const char> stueck) {
                      if (!alles_schreiben(datei.fd(), stueck)) {
                        fehler = ApiFehler::io(systemfehler());
                        return false;
                      }
                      empfangen += stueck.size();
                      nlohmann::json f;
                      f["downloaded"] = empfangen;
                      // Without a length in the response head the total is null, and a progress
                      // display has only the received bytes to go by.
                      f["total"] = gesamt ? nlohmann::json(*gesamt) : nlohmann::json(nullptr);
                      k.app.emit("update-progress", f);
                      return true;
                    }};
  auto r = client->streamen(paket_anfrage, strom, k.stop);
  // Comes before the test of r, since fehler names the actual cause when a callback broke off the
  // transfer.
  if (fehler) return std::unexpected(*fehler);
  if (!r) return std::unexpected(update_fehler(r.error()));
  // fsync and close can report write errors that write itself did not. The file is complete and
  // closed before it is read back for the checksum.
  if (::fsync(datei.fd()) != 0 || !datei.schliessen()) return std::unexpected(ApiFehler::io(systemfehler()));

  KV_TRY_ASSIGN(std::string summe, sha256_datei(datei_pfad));
  if (!ascii::gleich_ohne_fall(summe, erwartet))
    return std::unexpected(ApiFehler::other("Prüfsumme des Pakets stimmt nicht – abgebrochen.",
                                            "Package checksum doesn't match – canceled."));
  // Nothing runs as root unless the package carries the configured key's signature.
  if (auto ok = datei_pruefen(datei_pfad, *signatur, *schluessel); !ok)
    return std::unexpected(update_fehler(ok.error()));

  // The path contains slashes, so apt-get takes it as a local file and not as a package name. The
  // -y answers its questions, as nobody can do so here.
  auto lauf = platform::prozess_ausfuehren(installer_programm(),
                                           {PAKET_INSTALLER, "install", "-y", "--allow-downgrades", datei_pfad.string()});
  if (!lauf) return std::unexpected(update_fehler(lauf.error()));
  // pkexec itself ends with 126 when the dialog is dismissed and 127 when authorization fails,
  // whereas apt-get reports its own errors as 100.
  if (lauf->exit_code == 126 || lauf->exit_code == 127)
    return std::unexpected(ApiFehler::other("Abgebrochen – ohne Kennwort kann Linux das Paket nicht installieren.",
                                            "Canceled – without the password Linux can't install the package."));
  if (lauf->exit_code != 0) {
    // The error output may hold invalid UTF-8, so it is repaired before a line is picked and
    // shortened.
    std::string grund = letzte_fehlerzeile(utf8::ersetzen(lauf->fehler_ausgabe)).value_or("unbekannter Fehler");
    return std::unexpected(ApiFehler::other(
        text_nach_sprache("Installation fehlgeschlagen: ", "Installation failed: ") + std::string(utf8::kuerzen(grund, 300))));
  }
  // Set before the program is told to end, because the shell looks at it then.
  neustart_gewuenscht.store(true);
  k.app.beenden(0);
  return app::ok();
}

}  // namespace kv::update
