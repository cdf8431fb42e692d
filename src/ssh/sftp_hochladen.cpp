/*
 * Sends a local file to the server under a random temporary name and renames it once every byte is
 * confirmed. Checks that need no remote file come first: the name, an existing target, and whether
 * the source can be read. After the temporary file exists, inhalt_schreiben copies and closes it,
 * and every later failure runs through the single cleanup at the end of sftp_hochladen.
 */
#include "ssh/sftp_hochladen.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "ssh/sftp_aenderungen.hpp"
#include "ssh/sftp_pfad.hpp"
#include "ssh/ssh_fehler.hpp"
#include "util/ergebnis.hpp"
#include "util/hex.hpp"

namespace kv::ssh {
namespace {

constexpr std::size_t PUFFER = 262144;
constexpr auto FORTSCHRITT_ABSTAND = std::chrono::milliseconds(200);

// Closes the descriptor on every return path. It may hold a negative value from a failed open, and
// copying is barred because two owners would close the same number twice.
class LokaleDatei {
 public:
  explicit LokaleDatei(int fd) : fd_(fd) {}
  ~LokaleDatei() {
    if (fd_ >= 0) ::close(fd_);
  }
  LokaleDatei(const LokaleDatei&) = delete;
  LokaleDatei& operator=(const LokaleDatei&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string temporaerer_name() {
  std::uint8_t zufall[8] = {};
  RAND_bytes(zufall, sizeof zufall);
  return ".korvane-" + hex::kodieren(zufall) + ".teil";
}

ApiFehler schreibfehler(const SftpFehler& f) { return ApiFehler::io(sftp_fehler_text(f)); }

std::expected<void, ApiFehler> inhalt_schreiben(SftpClient::Datei& ziel, int fd, std::uint64_t gesamt,
                                                const Hochladefortschritt& fortschritt, const Hochladeuhr& uhr) {
  std::vector<char> puffer(PUFFER, '\0');
  std::uint64_t fertig = 0;
  auto zuletzt = uhr();
  for (;;) {
    const ssize_t n = ::read(fd, puffer.data(), puffer.size());
    // A signal can interrupt the read before any byte arrives, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ApiFehler::io_errno(errno));
    if (n == 0) break;
    if (auto w = ziel.schreiben({puffer.data(), static_cast<std::size_t>(n)}); !w)
      return std::unexpected(schreibfehler(w.error()));
    // Counts bytes handed to the client; some of their write requests may still be unanswered.
    fertig += static_cast<std::uint64_t>(n);
    const auto jetzt = uhr();
    // A transfer that never passes this gap reports just once, at the end.
    if (jetzt - zuletzt > FORTSCHRITT_ABSTAND) {
      zuletzt = jetzt;
      if (fortschritt) fortschritt(fertig, gesamt);
    }
  }
  // Closing waits for the outstanding writes, so a late write error surfaces here. It must succeed
  // before the final report and the rename.
  if (auto z = ziel.schliessen(); !z) return std::unexpected(schreibfehler(z.error()));
  if (fortschritt) fortschritt(fertig, gesamt);
  return {};
}

}  // namespace

std::expected<std::string, ApiFehler> hochlade_name(std::string_view quelle) {
  for (;;) {
    while (!quelle.empty() && quelle.back() == '/') quelle.remove_suffix(1);
    const auto schnitt = quelle.rfind('/');
    const std::string_view letzter = schnitt == std::string_view::npos ? quelle : quelle.substr(schnitt + 1);
    // Dropping the dot exposes the slash before it: "a/b/." becomes "a/b/", then "a/b", and yields
    // "b". A lone "." becomes empty and is refused below.
    if (letzter == ".") {
      quelle.remove_suffix(1);
      continue;
    }
    if (letzter.empty() || letzter == "..")
      return std::unexpected(ApiFehler::other("Ungültiger Dateiname.", "Invalid file name."));
    return std::string(letzter);
  }
}

std::expected<std::string, ApiFehler> sftp_hochladen(SftpClient& client, std::string_view quelle,
                                                    std::string_view ordner, bool ueberschreiben,
                                                    const Hochladefortschritt& fortschritt, const Hochladeuhr& uhr) {
  KV_TRY_ASSIGN(const std::string name, hochlade_name(quelle));
  const std::string ziel = sftp_pfad_verbinden(ordner, name);
  const ApiFehler schon_da = sftp_schon_da(name);
  // This check spares a useless transfer; it cannot rule out a target that appears during the
  // upload.
  if (!ueberschreiben && sftp_existiert(client, ziel)) return std::unexpected(schon_da);

  LokaleDatei lokal(::open(std::string(quelle).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (lokal.fd() < 0 || ::fstat(lokal.fd(), &st) != 0) return std::unexpected(ApiFehler::io_errno(errno));
  // Opening a folder read-only succeeds, so it has to be refused here, before anything is created
  // on the server.
  if (S_ISDIR(st.st_mode)) return std::unexpected(ApiFehler::io_errno(EISDIR));

  const std::string temporaer = sftp_pfad_verbinden(ordner, temporaerer_name());
  // If the exclusive open fails, the function returns without removing anything, since that name
  // may belong to someone else.
  auto datei = client.oeffnen(temporaer, SFTP_SCHREIBEN | SFTP_ANLEGEN | SFTP_EXKLUSIV);
  if (!datei) return std::unexpected(sftp_fehler(datei.error()));

  auto fertig = inhalt_schreiben(*datei, lokal.fd(), static_cast<std::uint64_t>(st.st_size), fortschritt, uhr);
  if (fertig) {
    auto umbenannt = ueberschreiben && client.hat_erweiterung("posix-rename@openssh.com")
                         ? client.posix_umbenennen(temporaer, ziel)
                         : client.umbenennen(temporaer, ziel);
    if (umbenannt) return ziel;
    // The target is looked up again after a refused rename, so that one created meanwhile gets the
    // clear "already there" error instead of the server's status.
    fertig = std::unexpected(!ueberschreiben && sftp_existiert(client, ziel) ? schon_da : sftp_fehler(umbenannt.error()));
  }
  (void)datei->schliessen();
  (void)client.entfernen(temporaer);
  return std::unexpected(fertig.error());
}

}  // namespace kv::ssh
