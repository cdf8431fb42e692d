#include "cloud/rcd.hpp"

#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "api/geheim.hpp"
#include "cloud/rclone.hpp"
#include "http/http.hpp"
#include "platform/kind_beenden.hpp"
#include "util/ergebnis.hpp"
#include "util/hex.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv::cloud {

namespace {

constexpr auto ANLAUF_FRIST = std::chrono::seconds(15);

int freier_port() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t l = sizeof a;
  int port = -1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

std::expected<Geheim, ApiFehler> zufallstext() {
  unsigned char z[18];
  if (RAND_bytes(z, sizeof z) != 1) return std::unexpected(ApiFehler::io("RAND_bytes"));
  return Geheim(hex::kodieren({z, sizeof z}));
}

// The rcd child, ended when dropped.
struct Rcd {
  pid_t pid = -1;
  ~Rcd() {
    if (pid > 0) platform::kind_beenden(pid, std::chrono::seconds(5));
  }
  bool laeuft() {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
  }
};

std::string fehlertext(const http::Antwort& a) {
  try {
    auto j = nlohmann::json::parse(a.koerper);
    if (j.contains("error") && j["error"].is_string()) return "rclone: " + j["error"].get<std::string>();
  } catch (const nlohmann::json::exception&) {
  }
  return "rclone: HTTP " + std::to_string(a.status);
}

}  // namespace

std::expected<void, ApiFehler> remote_anlegen_geheim(const framework::App& app, const std::string& remote,
                                                     const std::string& typ, const nlohmann::json& parameter) {
  KV_TRY_ASSIGN(RcloneBefehl befehl, rclone_command(app));
  KV_TRY_ASSIGN(const Geheim benutzer, zufallstext());
  KV_TRY_ASSIGN(const Geheim kennwort, zufallstext());
  const int port = freier_port();
  if (port <= 0) return std::unexpected(ApiFehler::io("no loopback port"));
  const std::string basis = "http://127.0.0.1:" + std::to_string(port);
  befehl.args.insert(befehl.args.end(), {"rcd", "--rc-addr", "127.0.0.1:" + std::to_string(port)});
  befehl.umgebung.emplace_back("RCLONE_RC_USER", benutzer.text());
  befehl.umgebung.emplace_back("RCLONE_RC_PASS", kennwort.text());
  auto pid = platform::prozess_starten(befehl.programm, befehl.args, befehl.umgebung);
  if (!pid) return std::unexpected(ApiFehler::io(pid.error()));
  Rcd rcd{*pid};

  http::ClientKonfig k;
  k.nur_https = false;
  k.verbindung = std::chrono::seconds(2);
  auto client = http::Client::bauen(k);
  if (!client) return std::unexpected(ApiFehler::network(client.error()));
  const std::string anmeldung = "Basic " + [&] {
    const std::string roh = benutzer.text() + ":" + kennwort.text();
    std::string out(4 * ((roh.size() + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(roh.data()),
                    static_cast<int>(roh.size()));
    return out;
  }();
  auto anfrage = [&](const std::string& pfad, const std::string& koerper) {
    http::Anfrage a;
    a.methode = "POST";
    a.url = basis + pfad;
    a.kopf = {{"Authorization", anmeldung}, {"Content-Type", "application/json"}};
    a.koerper = koerper;
    a.zeitlimit = std::chrono::seconds(60);
    return client->senden(a);
  };
  // Until the rcd answers (or ends: a damaged configuration, a wrong password).
  const auto bis = std::chrono::steady_clock::now() + ANLAUF_FRIST;
  while (true) {
    auto r = anfrage("/rc/noop", "{}");
    if (r && r->status == 200) break;
    if (!rcd.laeuft()) {
      rcd.pid = -1;
      // The same run in the foreground gives rclone's own last line.
      auto probe = rclone_run(app, {"config", "dump"});
      return std::unexpected(probe ? ApiFehler::other("rclone: rcd") : probe.error());
    }
    if (std::chrono::steady_clock::now() >= bis) return std::unexpected(ApiFehler::other("rclone: rcd antwortet nicht"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  nlohmann::json koerper = {{"name", remote},
                            {"type", typ},
                            {"parameters", parameter},
                            {"opt", {{"nonInteractive", true}, {"obscure", true}}}};
  std::string text = koerper.dump();
  auto r = anfrage("/config/create", text);
  std::fill(text.begin(), text.end(), '\0');
  if (!r) return std::unexpected(ApiFehler::network(r.error()));
  if (r->status != 200) return std::unexpected(ApiFehler::other(fehlertext(*r)));
  return {};
}

}  // namespace kv::cloud
