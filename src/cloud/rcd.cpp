/*
 * Creates a remote by running rclone as a short-lived remote-control server and sending it one
 * config/create request. The command comes from rclone_command, so the server opens the user's
 * configuration with its password already in the environment. Control then runs in a fixed order:
 * start the child, read its standard error until it names its port, log in with the random
 * credentials it was started with, and post the JSON body. Rcd owns the process and the pipe, so
 * every return after the start also ends the server.
 */
#include "cloud/rcd.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "api/geheim.hpp"
#include "cloud/rclone.hpp"
#include "http/http.hpp"
#include "platform/kind_beenden.hpp"
#include "util/ergebnis.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"

namespace kv::cloud {

namespace {

constexpr auto ANLAUF_FRIST = std::chrono::seconds(15);

// 18 random bytes become 36 hex digits. Hex contains no colon, so the "user:password" text built
// from two of these splits in exactly one place.
std::expected<Geheim, ApiFehler> zufallstext() {
  unsigned char z[18];
  if (RAND_bytes(z, sizeof z) != 1) return std::unexpected(ApiFehler::io("RAND_bytes"));
  return Geheim(hex::kodieren({z, sizeof z}));
}

// The rcd child, ended when dropped, with the read end of its standard error.
struct Rcd {
  pid_t pid = -1;
  int fehler_fd = -1;
  std::string fehler_ausgabe;
  bool beendet = false;  // its standard error ended before the address came
  ~Rcd() {
    // One object owns the child and the descriptor; a copy would end the same pid and close the
    // same number twice. The read end stays open until the child has been dealt with, so its last
    // output still has a reader.
    if (pid > 0) platform::kind_beenden(pid, std::chrono::seconds(5));
    if (fehler_fd >= 0) ::close(fehler_fd);
  }
  // The address rclone announces once it listens ("Serving remote control on
  // http://127.0.0.1:PORT/"): the port is then the child's own, whoever else
  // runs on this computer. Empty when it ends or the time is up first.
  std::string adresse_abwarten(std::chrono::steady_clock::time_point bis) {
    constexpr std::string_view ANSAGE = "Serving remote control on http://127.0.0.1:";
    char puffer[4096];
    while (std::chrono::steady_clock::now() < bis) {
      if (auto a = fehler_ausgabe.find(ANSAGE); a != std::string::npos) {
        const auto anfang = a + ANSAGE.size();
        // Output arrives in arbitrary pieces. If the buffer stops inside the digits, as in
        // "...127.0.0.1:438", no end is found and the loop reads on instead of taking 438 for the
        // port.
        const auto ende = fehler_ausgabe.find_first_not_of("0123456789", anfang);
        // "43817/" gives five digits and a slash and is accepted. No digits, six digits or another
        // character after them fall through to the empty result below.
        if (ende != std::string::npos && ende > anfang && ende - anfang <= 5 && fehler_ausgabe[ende] == '/')
          return "http://127.0.0.1:" + fehler_ausgabe.substr(anfang, ende - anfang);
        if (ende != std::string::npos) return "";
      }
      pollfd p{fehler_fd, POLLIN, 0};
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - std::chrono::steady_clock::now());
      // The wait is cut to 1–250 ms: 9000 ms left gives 250, 40 gives 40, and -3 gives 1. A
      // negative value would make poll wait without limit.
      int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(rest.count(), 250))));
      if (r < 0 && errno != EINTR) return "";
      if (r <= 0) continue;
      ssize_t n = ::read(fehler_fd, puffer, sizeof puffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Tells the caller that the output has ended, so its last line explains the failure. After
        // a mere timeout the flag stays false and a general message is used.
        beendet = true;
        return "";
      }
      // What rclone says while starting is short; a flood is cut.
      if (fehler_ausgabe.size() < 65536) fehler_ausgabe.append(puffer, static_cast<std::size_t>(n));
    }
    return "";
  }
};

// rclone reports failures as JSON with an "error" text. A body that isn't JSON, or lacks that
// text, leaves only the status: an HTML page with 502 gives "rclone: HTTP 502".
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
  // Port 0 lets the system pick a free port, which is why the address has to be read from the
  // child's output.
  befehl.args.insert(befehl.args.end(), {"rcd", "--rc-addr", "127.0.0.1:0"});
  befehl.umgebung.emplace_back("RCLONE_RC_USER", benutzer.text());
  befehl.umgebung.emplace_back("RCLONE_RC_PASS", kennwort.text());
  auto kind = platform::prozess_starten_mit_fehlerausgabe(befehl.programm, befehl.args, befehl.umgebung);
  if (!kind) return std::unexpected(ApiFehler::io(kind.error()));
  // Handed over at once, so that no later return can leave the server running.
  Rcd rcd{kind->pid, kind->fehler_fd, {}, false};
  const std::string basis = rcd.adresse_abwarten(std::chrono::steady_clock::now() + ANLAUF_FRIST);
  if (basis.empty()) {
    // Ended (a damaged configuration, a wrong password) or silent: its own last line.
    if (!rcd.beendet) return std::unexpected(ApiFehler::other("rclone: rcd antwortet nicht"));
    return std::unexpected(ApiFehler::other(rclone_fehlerzeile(utf8::ersetzen(rcd.fehler_ausgabe))));
  }

  http::ClientKonfig k;
  // The server on loopback speaks plain HTTP, which an https-only client would refuse.
  k.nur_https = false;
  k.verbindung = std::chrono::seconds(2);
  auto client = http::Client::bauen(k);
  if (!client) return std::unexpected(ApiFehler::network(client.error()));
  const std::string anmeldung = "Basic " + [&] {
    const std::string roh = benutzer.text() + ":" + kennwort.text();
    // Base64 turns every started group of 3 bytes into 4 characters: 36 + 1 + 36 = 73 bytes give 4
    // * 25 = 100. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own
    // terminator.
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
