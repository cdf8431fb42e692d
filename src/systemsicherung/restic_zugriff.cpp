/*
 * Gives restic access to one device's repository in two ways. restic_ausfuehren runs restic to its
 * end with rclone as its backend, while restic_server_starten leaves an rclone server running on
 * the loopback address and returns the object that owns it. Both take their environment from
 * speicher_umgebung and their folder from geraete_ordner, so they reach the same repository.
 */
#include "systemsicherung/restic_zugriff.hpp"
#include "util/ergebnis.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "api/dienst_basis.hpp"
#include "basis/sprache.hpp"
#include "cloud/korvane_remote.hpp"
#include "cloud/rclone.hpp"
#include "platform/kind_beenden.hpp"
#include "systemsicherung_win/restic.hpp"

namespace kv::systemsicherung {

namespace {

// The text is chosen by language first and the cause put in afterwards, so both versions need
// their own "{}"; without one the text stays as it is.
std::string mit_ursache(std::string_view de, std::string_view en, std::string_view ursache) {
  std::string muster(tr(de, en));
  if (auto pos = muster.find("{}"); pos != std::string::npos) muster.replace(pos, 2, ursache);
  return muster;
}

// For the device "pc" this gives "/Persoenlich/Systemsicherung/pc". The leading slash matters,
// since the server's URL appends this path directly to the port.
std::string geraete_ordner(const std::string& geraet) { return std::string(SICHERUNGS_ORDNER) + "/" + geraet; }

// A port the system hands out on 127.0.0.1, free a moment ago.
std::expected<int, ApiFehler> port_reservieren() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(ApiFehler::io_errno(errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t laenge = sizeof a;
  // The port field is still 0, which lets the kernel choose; getsockname then writes the chosen
  // port back into the address.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &laenge) != 0) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    return std::unexpected(ApiFehler::io_errno(e));
  }
  ::close(fd);
  return ntohs(a.sin_port);
}

bool port_antwortet(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  // An accepted connection is proof enough that the server listens; no request is sent.
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::expected<std::vector<std::pair<std::string, std::string>>, ApiFehler> speicher_umgebung(const SpeicherZugang& z) {
  cloud::RcloneBefehl b;
  KV_TRY(cloud::korvane_remote_env(b, z.benutzer, z.verschleiert, z.geraete_kopf));
  b.umgebung.emplace_back("RCLONE_CONFIG", "/dev/null");
  if (auto ca = dienst_ca()) b.umgebung.emplace_back("RCLONE_CA_CERT", *ca);
  // A member is not moved implicitly on return, so the move avoids copying the list.
  return std::move(b.umgebung);
}

std::expected<platform::ProzessErgebnis, ApiFehler> restic_ausfuehren(const SpeicherZugang& z, const std::string& geraet,
                                                                     const std::string& passwort,
                                                                     const std::vector<std::string>& argumente,
                                                                     std::stop_token stop) {
  platform::ProzessOptionen o;
  KV_TRY_ASSIGN(o.umgebung, speicher_umgebung(z));
  o.umgebung.emplace_back("RESTIC_PASSWORD", passwort);
  o.stop = stop;
  o.endet_mit_programm = true;
  // The repository and the rclone program come first, so the caller's arguments start with the
  // restic command. The option makes restic launch the same rclone that the server uses.
  std::vector<std::string> args = {"-r", "rclone:korvane:" + geraete_ordner(geraet), "-o",
                                   "rclone.program=" + cloud::rclone_exe_path()};
  args.insert(args.end(), argumente.begin(), argumente.end());
  auto r = platform::prozess_ausfuehren(systemsicherung_win::restic_pfad(), args, o);
  if (!r)
    return std::unexpected(ApiFehler::other(
        mit_ursache("restic konnte nicht gestartet werden ({}).", "restic couldn't be started ({}).", r.error())));
  return std::move(*r);
}

LokalerServer::~LokalerServer() {
  // A moved-from object holds -1 and ends nothing, so the process is ended once, by its last
  // owner.
  if (pid_ > 0) platform::kind_beenden(pid_, std::chrono::seconds(2));
}

std::expected<LokalerServer, ApiFehler> restic_server_starten(const SpeicherZugang& z, const std::string& geraet,
                                                              std::stop_token stop) {
  KV_TRY_ASSIGN(const int port, port_reservieren());
  const std::string benutzer = zufallspasswort(16);
  const std::string passwort = zufallspasswort(32);
  KV_TRY_ASSIGN(auto umgebung, speicher_umgebung(z));
  // rclone takes its login from these two variables; the same pair goes into the repository URL
  // below, so the two must match.
  umgebung.emplace_back("RCLONE_USER", benutzer);
  umgebung.emplace_back("RCLONE_PASS", passwort);
  const std::string ordner = geraete_ordner(geraet);
  auto pid = platform::prozess_starten(
      cloud::rclone_exe_path(),
      {"serve", "restic", "korvane:" + ordner, "--addr", "127.0.0.1:" + std::to_string(port), "--baseurl", ordner},
      umgebung);
  if (!pid)
    return std::unexpected(ApiFehler::other(
        mit_ursache("rclone konnte nicht gestartet werden ({}).", "rclone couldn't be started ({}).", pid.error())));
  LokalerServer server(*pid, "rest:http://" + benutzer + ":" + passwort + "@127.0.0.1:" + std::to_string(port) + ordner +
                                 "/");
  // The wait lasts about five seconds at most. A stop is noticed before the next try and ends in
  // the same error as a timeout.
  for (int versuch = 0; versuch < 50 && !stop.stop_requested(); ++versuch) {
    if (port_antwortet(port)) return server;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::unexpected(ApiFehler::other("Die lokale Verbindung zum Speicher startet nicht.",
                                          "The local connection to storage doesn't start."));
}

}  // namespace kv::systemsicherung
