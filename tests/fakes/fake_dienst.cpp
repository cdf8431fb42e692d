/*
 * Runs an HTTPS server on a loopback port that plays the service for tests, with a certificate
 * authority made on the spot by the openssl program. A request first meets the pre-routing
 * handler, which records it and may answer with a queued fault. Otherwise an API request tries the
 * open routes, passes the token and two-factor checks and is offered to the helper objects in
 * turn, ending in an echo of what was received. Test code changes and reads the same state from
 * its own thread, so the containers in Innen are guarded by one mutex.
 */
#include "fake_dienst.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

// Handed to posix_spawnp so that openssl runs with this process's environment.
extern char** environ;

namespace kvfake {

namespace {

using Json = nlohmann::json;

std::string hex(const unsigned char* d, std::size_t n) {
  static constexpr char z[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(z[d[i] >> 4]);
    s.push_back(z[d[i] & 15]);
  }
  return s;
}

// The text has two digits per byte, so 24 bytes give a token of 48 characters.
std::string zufall_hex(std::size_t bytes) {
  std::vector<unsigned char> b(bytes);
  RAND_bytes(b.data(), static_cast<int>(bytes));
  return hex(b.data(), bytes);
}

// Decodes padded base64; empty text or a length that is not a multiple of 4 is refused before
// OpenSSL sees it.
std::optional<std::string> base64_dekodieren(const std::string& s) {
  if (s.empty() || s.size() % 4) return std::nullopt;
  std::string out(s.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(s.data()),
                          static_cast<int>(s.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes. "YTo=" yields n = 3, and one "=" taken off
  // leaves the two bytes "a:".
  std::size_t pad = s.ends_with("==") ? 2 : s.ends_with('=') ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// Runs a program found through PATH, waits for its end and throws unless it exits with 0. args
// needs at least two entries, as the error message names args[1].
void ausfuehren(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow the strings of args, which outlive the child's start; the list must end
  // with a null pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  // Sends the child's standard output and error to /dev/null, so openssl's progress text does not
  // mix with the test output.
  posix_spawn_file_actions_addopen(&aktionen, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&aktionen, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int r = posix_spawnp(&pid, argv[0], &aktionen, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&aktionen);
  int status = 0;
  // Waits only for a child that was started: with pid still 0, waitpid would wait for some other
  // child of the process group.
  if (r == 0) waitpid(pid, &status, 0);
  // A child ended by a signal fails WIFEXITED and counts as an error too.
  if (r != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("openssl " + args[1] + " failed; install it with: apt-get install openssl");
}

std::string http_datum(std::time_t t) {
  std::tm tm{};
  // gmtime_r fills a local structure, so server threads can format dates at the same time. Time 0
  // becomes "Thu, 01 Jan 1970 00:00:00 GMT".
  gmtime_r(&t, &tm);
  char b[64];
  std::strftime(b, sizeof b, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return b;
}

}  // namespace

// Works in three steps: a self-signed CA, a server key with a signing request, and the request
// signed by that CA. Clients have to trust ca.pem, while the server loads server.pem and
// server.key.
Zertifikate test_ca_erzeugen(const std::filesystem::path& ordner, const std::string& name,
                              const std::vector<std::string>& dns_namen) {
  std::filesystem::create_directories(ordner);
  Zertifikate z{ordner / "ca.pem", ordner / "server.pem", ordner / "server.key"};
  auto ca_key = (ordner / "ca.key").string();
  auto csr = (ordner / "server.csr").string();
  auto ext = ordner / "server.ext";
  {
    // The block closes the extension file before openssl reads it, so its text is flushed to disk
    // by then.
    FILE* f = std::fopen(ext.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + ext.string());
    // Clients compare the host with these names. basis() uses the bare address, which needs an IP
    // entry; a DNS entry would not match it.
    std::string namen = "subjectAltName=IP:127.0.0.1,DNS:localhost";
    for (const auto& n : dns_namen) namen += ",DNS:" + n;
    std::fputs((namen + "\nbasicConstraints=CA:FALSE\n").c_str(), f);
    std::fclose(f);
  }
  // With -nodes the keys carry no passphrase, so no step stops to ask for one.
  ausfuehren({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", ca_key, "-out", z.ca.string(), "-days", "2", "-subj", "/CN=" + name});
  ausfuehren({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              z.schluessel.string(), "-out", csr, "-subj", "/CN=127.0.0.1"});
  // The extensions are added here at signing, since the request made above carries no alternative
  // names.
  ausfuehren({"openssl", "x509", "-req", "-in", csr, "-CA", z.ca.string(), "-CAkey", ca_key, "-CAcreateserial",
              "-out", z.zertifikat.string(), "-days", "2", "-extfile", ext.string()});
  return z;
}

// Checks a proof of work: SHA-256 of "aufgabe:loesung" must begin with the given number of zero
// bits. bits may be at most 256, the length of the digest.
bool arbeit_gueltig(const std::string& aufgabe, const std::string& loesung, unsigned bits) {
  // Allows one spelling per number: "0" and "7" pass, "07" does not. Twenty digits are enough for
  // any unsigned 64-bit value.
  if (loesung.empty() || loesung.size() > 20 || (loesung.size() > 1 && loesung[0] == '0')) return false;
  for (char c : loesung)
    if (c < '0' || c > '9') return false;
  std::string text = aufgabe + ":" + loesung;
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_sha256(), nullptr);
  // Counts bits from the top of the first byte. With bits = 10, d[0] must be 0 and the two highest
  // bits of d[1] clear, which about one in 1,024 attempts meets.
  for (unsigned i = 0; i < bits; ++i)
    if (d[i / 8] & (0x80 >> (i % 8))) return false;
  return true;
}

// State shared by the server's threads and the test's thread. Methods lock the mutex for short
// stretches and release it before calling another method that locks, because std::mutex is not
// recursive.
struct FakeDienst::Innen {
  std::unique_ptr<httplib::SSLServer> server;
  mutable std::mutex mutex;
  std::condition_variable cv;
  // Set under the mutex by the destructor; it ends the waits in warten() and warten_solange().
  bool beendet = false;

  std::map<std::string, Nutzer> nutzer;
  std::map<std::string, std::string> tokens;                        // bearer token -> user
  // tokens is sorted by its random keys and so loses the order of issue; this list keeps it for
  // zugangs_tokens().
  std::vector<std::pair<std::string, std::string>> token_reihe;     // (token, user) as issued
  std::map<std::string, std::pair<std::string, std::string>> geraete;  // device token -> (user, hwid)
  // Request path -> queue of faults, of which the front one is next.
  std::map<std::string, std::vector<Stoerung>> stoerungen;
  std::vector<Mitschnitt> mitschnitt;
  // Tasks handed out and not yet redeemed; a correct solution removes its task.
  std::set<std::string> aufgaben;
  unsigned bits = 10;
  bool reset_verfuegbar = true;
  // Offset added to the clock for the Date header; without a value the handler sets no such
  // header.
  std::optional<std::chrono::seconds> datum_versatz = std::chrono::seconds(0);
  struct Datei {
    std::string inhalt;
    // When false, the file goes out chunked and the client learns no total size in advance.
    bool mit_laenge = true;
  };
  std::map<std::string, Datei> dateien;
  std::string zwei_faktor_code;
  Dateibaum baum;
  FakeBegleiter begleiter;
  FakeChatKonto chat;
  FakeAdmin admin;
  // Built from admin, so admin must stay declared before it: members are initialised in the order
  // of their declaration.
  FakeHilfe hilfe{admin};
  FakeMod mod;
  // 67,108,864 bytes; an upload of exactly this size still goes through memory.
  static constexpr std::uint64_t GROSS_AB = 64ull << 20;
  std::filesystem::path empfang;  // where upload bodies arrive
  std::uint64_t empfangen = 0;
  // Value of the upload's "path" parameter -> received file and its size.
  std::map<std::string, std::pair<std::filesystem::path, std::uint64_t>> grosse_uploads;
  std::map<std::string, std::string> medien_formate;  // server path -> reply of "konto/player/format"
  std::vector<std::pair<std::string, std::string>> backup_eintraege;  // user, body of "konto/backup/protokoll"

  // Waits, but ends early when the server stops.
  void warten(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    // The mutex is free during the wait, so other requests go on. The condition covers a stop that
    // came before the wait as well as spurious wake-ups.
    cv.wait_for(lock, d, [&] { return beendet; });
  }

  // Waits like warten(), and also ends once the client has gone, so that a
  // stalled answer does not hold one of the server's threads for long.
  void warten_solange(std::chrono::milliseconds d, httplib::DataSink& sink) {
    const auto ende = std::chrono::steady_clock::now() + d;
    std::unique_lock lock(mutex);
    // A client that leaves wakes nobody, hence the look every 100 ms; a server stop interrupts the
    // wait through cv.
    while (!beendet && std::chrono::steady_clock::now() < ende && sink.is_writable())
      cv.wait_for(lock, std::chrono::milliseconds(100));
  }

  // The next fault of the route, counted once per request: before the
  // request is served (nach = false) or after (nach = true).
  std::optional<Stoerung> stoerung_nehmen(const std::string& pfad, bool nach = false) {
    std::lock_guard lock(mutex);
    auto it = stoerungen.find(pfad);
    // Only the front fault counts: one meant for after the service stays in place here and holds
    // back those queued behind it.
    if (it == stoerungen.end() || it->second.empty() || it->second.front().nach_dienst != nach) return std::nullopt;
    // With auslassen = 1 and anzahl = 2, the first request is served normally, the second and
    // third get the fault, and then it leaves the queue.
    if (it->second.front().auslassen > 0) {
      --it->second.front().auslassen;
      return std::nullopt;
    }
    // Copied first, because the erase below would destroy the entry. An anzahl of 0 is not counted
    // down, so such a fault stays until stoerungen_leeren().
    Stoerung s = it->second.front();
    if (it->second.front().anzahl > 0 && --it->second.front().anzahl == 0) it->second.erase(it->second.begin());
    return s;
  }

  // Delays first, then either cuts the connection or answers. Of the body forms the first that
  // applies wins: false length, chunked, stalled, plain.
  void stoerung_anwenden(const Stoerung& s, const httplib::Request& req, httplib::Response& res) {
    if (s.verzoegerung.count() > 0) warten(s.verzoegerung);
    if (s.trennen) return verbindung_trennen(req);
    res.status = s.status;
    for (const auto& [k, v] : s.kopf) res.set_header(k, v);
    if (s.laenge) {
      // Announces more than it sends, then breaks the connection.
      auto koerper = std::make_shared<std::string>(s.koerper);
      res.set_content_provider(*s.laenge, s.typ, [koerper](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // Returning false makes the library drop the connection. With 100 bytes announced and 40
        // in the body, the first call sends 40 and the second, at offset 40, breaks off.
        if (offset >= koerper->size()) return false;
        sink.write(koerper->data() + offset, koerper->size() - offset);
        return true;
      });
    } else if (s.ohne_laenge) {
      auto koerper = std::make_shared<std::string>(s.koerper);
      res.set_chunked_content_provider(s.typ, [koerper](std::size_t offset, httplib::DataSink& sink) {
        // Pieces of at most 64 KiB: 150,000 bytes go out as 65,536, 65,536 and 18,928. done() then
        // writes the closing chunk, also for an empty body.
        std::size_t n = std::min<std::size_t>(koerper->size() - offset, 65536);
        if (n > 0) sink.write(koerper->data() + offset, n);
        if (offset + n >= koerper->size()) sink.done();
        return true;
      });
    } else if (s.stocken.count() > 0) {
      auto koerper = std::make_shared<std::string>(s.koerper);
      auto stocken = s.stocken;
      res.set_content_provider(koerper->size(), s.typ,
                               [this, koerper, stocken](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // An 11-byte body sends 5 bytes, stalls, and then sends the other
                                 // 6. A body of one byte has an empty first half and stalls at
                                 // once.
                                 std::size_t haelfte = koerper->size() / 2;
                                 if (offset < haelfte) {
                                   sink.write(koerper->data(), haelfte);
                                 } else {
                                   warten_solange(stocken, sink);
                                   // The wait may have ended because the client left; then there
                                   // is nobody to send the rest to.
                                   if (!sink.is_writable()) return false;
                                   sink.write(koerper->data() + offset, koerper->size() - offset);
                                 }
                                 return true;
                               });
    } else {
      res.set_content(s.koerper, s.typ);
    }
  }

  // Shuts the server's socket of this request down, found by the client's
  // port among the process's descriptors: the client sees the peer gone, and
  // what the server writes afterwards goes nowhere.
  void verbindung_trennen(const httplib::Request& req) const {
    std::error_code ec;
    // With the error code a directory that cannot be opened gives an empty loop instead of an
    // exception. The /proc path ties this to Linux.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
      int fd = -1;
      try {
        fd = std::stoi(e.path().filename().string());
      } catch (const std::exception&) {
        continue;
      }
      sockaddr_in hier{}, dort{};
      socklen_t n1 = sizeof hier, n2 = sizeof dort;
      // Skips descriptors that are no sockets, sockets other than IPv4, and the listening socket,
      // which has no peer.
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&hier), &n1) != 0 || hier.sin_family != AF_INET ||
          ::getpeername(fd, reinterpret_cast<sockaddr*>(&dort), &n2) != 0)
        continue;
      // Both ports must match: a client in the same process has a socket with the two ports
      // swapped, which is left alone. shutdown() keeps the descriptor open, so the server library
      // still closes its own number.
      if (ntohs(hier.sin_port) == req.local_port && ntohs(dort.sin_port) == req.remote_port) ::shutdown(fd, SHUT_RDWR);
    }
  }

  static void json_antwort(httplib::Response& res, int status, const Json& j) {
    res.status = status;
    res.set_content(j.dump(), "application/json");
  }

  std::optional<std::string> basic_nutzer(const httplib::Request& req, int& status) {
    auto auth = req.get_header_value("Authorization");
    // The status for every early return below; 403 replaces it only for a blocked user who gave
    // the right password.
    status = 401;
    if (!auth.starts_with("Basic ")) return std::nullopt;
    auto klar = base64_dekodieren(auth.substr(6));
    if (!klar) return std::nullopt;
    // Splits at the first colon, so a password may contain colons: "u:a:b" is user "u" with
    // password "a:b".
    auto dp = klar->find(':');
    if (dp == std::string::npos) return std::nullopt;
    std::string name = klar->substr(0, dp), pw = klar->substr(dp + 1);
    std::lock_guard lock(mutex);
    auto it = nutzer.find(name);
    if (it == nutzer.end() || it->second.passwort != pw) return std::nullopt;
    if (it->second.gesperrt) {
      status = 403;
      return std::nullopt;
    }
    return name;
  }

  // Trades Basic credentials for a new bearer token. Earlier tokens of the user stay known, and
  // the 900 seconds are only told to the client: dienst() checks whether the token is known, not
  // its age.
  void token_route(const httplib::Request& req, httplib::Response& res) {
    int status = 401;
    auto name = basic_nutzer(req, status);
    if (!name) return json_antwort(res, status, {{"fehler", status == 403 ? "gesperrt" : "falsch"}});
    std::string token = zufall_hex(24);
    {
      std::lock_guard lock(mutex);
      tokens[token] = *name;
      token_reihe.emplace_back(token, *name);
    }
    json_antwort(res, 200, {{"access_token", token}, {"token_type", "bearer"}, {"expires_in", 900}});
  }

  bool aufgabe_pruefen(const Json& b) {
    // A body that failed to parse is no object either, so callers can pass the parse result
    // unchecked.
    if (!b.is_object() || !b.contains("aufgabe") || !b["aufgabe"].is_string() || !b.contains("loesung") ||
        !b["loesung"].is_string())
      return false;
    // Lookup, check and removal share one lock, so two parallel requests cannot redeem the same
    // task. A wrong solution leaves the task usable.
    std::lock_guard lock(mutex);
    auto a = b["aufgabe"].get<std::string>();
    if (!aufgaben.count(a) || !arbeit_gueltig(a, b["loesung"].get<std::string>(), bits)) return false;
    aufgaben.erase(a);
    return true;
  }

  // Routes that need no sign-in. True when handled.
  bool offene_route(const std::string& route, const httplib::Request& req, httplib::Response& res) {
    bool en = req.get_header_value("Accept-Language") == "en";
    if (route == "konto/passwort/reset" && req.method == "GET") {
      std::lock_guard lock(mutex);
      json_antwort(res, 200, {{"verfuegbar", reset_verfuegbar}});
      return true;
    }
    if (route == "konto/support/aufgabe" && req.method == "GET") {
      std::string a = zufall_hex(16);
      std::lock_guard lock(mutex);
      aufgaben.insert(a);
      json_antwort(res, 200, {{"aufgabe", a}, {"bits", bits}});
      return true;
    }
    if ((route == "konto/passwort/reset" || route == "konto/support") && req.method == "POST") {
      // Parses without exceptions; after aufgabe_pruefen() has accepted b, it is known to be an
      // object and can be searched by key.
      auto b = Json::parse(req.body, nullptr, false);
      if (!aufgabe_pruefen(b)) {
        json_antwort(res, 400, {{"fehler", en ? "Proof of work invalid." : "Rechenaufgabe ungültig."}});
        return true;
      }
      // The task is already spent here, so a request refused for missing fields needs a new task
      // for its next attempt.
      bool reset = route == "konto/passwort/reset";
      if (reset ? !(b.contains("konto") && b["konto"].is_string())
                : !(b.contains("name") && b["name"].is_string() && b.contains("nachricht") && b["nachricht"].is_string())) {
        json_antwort(res, 400, {{"fehler", "Angaben fehlen."}});
        return true;
      }
      json_antwort(res, 200, {{"meldung", reset ? (en ? "Reset mail sent for " : "Mail zum Zurücksetzen gesendet für ") +
                                                      b["konto"].get<std::string>()
                                                : (en ? "Request received." : "Anfrage erhalten.")}});
      return true;
    }
    return false;
  }

  // The body is read after the pre-routing record was made.
  void koerper_nachtragen(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    // Searches from the newest record backwards, because the request being served was recorded
    // recently.
    for (auto it = mitschnitt.rbegin(); it != mitschnitt.rend(); ++it)
      if (it->pfad == req.path && it->methode == req.method) {
        it->koerper = req.body;
        return;
      }
  }

  // The first group of the route pattern is the path below the user API: "/api/v2/user/konto/ich"
  // arrives as "konto/ich".
  void dienst_route(const httplib::Request& req, httplib::Response& res) { dienst(req.matches[1], req, res); }

  // An upload's body goes to a file as it arrives. Up to 64 MiB it is then
  // taken into the tree like any other body; a larger one enters the tree as
  // that file (also kept in grosse_uploads), so a big upload never sits in
  // the fake's memory.
  void upload_empfangen(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& lesen) {
    std::filesystem::path datei;
    {
      std::lock_guard lock(mutex);
      // The number is drawn under the lock, so parallel uploads write to different files.
      datei = empfang / ("upload-" + std::to_string(++empfangen));
    }
    std::FILE* f = std::fopen(datei.c_str(), "wb");
    if (!f) return json_antwort(res, 500, {{"fehler", "Empfang nicht möglich"}});
    std::uint64_t n = 0;
    // Returning false after a short write stops the reception and makes the call report failure.
    bool ok = lesen([&](const char* d, std::size_t len) {
      n += len;
      return std::fwrite(d, 1, len, f) == len;
    });
    // fclose stands first so that it runs after a failed reception too; its result also reveals
    // buffered data that could not be written.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return std::filesystem::remove(datei), json_antwort(res, 500, {{"fehler", "Empfang abgebrochen"}});
    if (n <= GROSS_AB) {
      // The body came through the content reader and is not in the request, but dienst() and the
      // tree take it from there, so it is filled in by hand.
      auto& koerper = const_cast<httplib::Request&>(req).body;
      koerper.resize(n);
      if (std::FILE* g = std::fopen(datei.c_str(), "rb")) {
        koerper.resize(std::fread(koerper.data(), 1, n, g));
        std::fclose(g);
      }
      std::filesystem::remove(datei);
      return dienst("files/upload", req, res);
    }
    const Dateibaum::Platte platte{datei.string(), n};
    // The request body stays empty for a large upload; the tree receives the file's path and size
    // instead.
    dienst("files/upload", req, res, &platte);
    // A refused upload leaves no file behind. After success the file must stay, because the tree
    // refers to it.
    if (res.status < 200 || res.status >= 300) return void(std::filesystem::remove(datei));
    std::lock_guard lock(mutex);
    grosse_uploads[req.get_param_value("path")] = {datei, n};
  }

  // The order of the checks is part of the behaviour: open routes, token, two-factor state, fixed
  // account routes, then the helpers. The first one that answers ends the request.
  void dienst(const std::string& route, const httplib::Request& req, httplib::Response& res,
              const Dateibaum::Platte* platte = nullptr) {
    // Comes first so that refused requests also have their body in the record.
    koerper_nachtragen(req);
    if (route == "token" && req.method == "GET") return token_route(req, res);
    if (offene_route(route, req, res)) return;

    auto auth = req.get_header_value("Authorization");
    std::string name;
    // A copy, so the lock need not be held while the route is served; nutzer_aendern() takes
    // effect with the next request.
    Nutzer n;
    {
      std::lock_guard lock(mutex);
      auto it = auth.starts_with("Bearer ") ? tokens.find(auth.substr(7)) : tokens.end();
      if (it == tokens.end()) return json_antwort(res, 401, {{"fehler", "Token ungültig"}});
      name = it->second;
      n = nutzer[name];
    }
    // These routes stay reachable in both two-factor states, as a device could not be registered
    // otherwise.
    bool zf_route = route.starts_with("konto/2fa/");
    if (n.zwei_faktor == "einrichten" && !zf_route) {
      res.set_header("x-kv-2fa", "einrichten");
      return json_antwort(res, 403, {{"fehler", "2FA einrichten"}});
    }
    // A registered device gets through by its x-kv-geraet header; the response header tells the
    // client which step is due.
    if (n.zwei_faktor == "erforderlich" && !zf_route && !geraet_gueltig(req, name)) {
      res.set_header("x-kv-2fa", "erforderlich");
      return json_antwort(res, 403, {{"fehler", "2FA nötig"}});
    }
    if ((route == "konto/2fa/anmelden" || route == "konto/2fa/bestaetigen") && req.method == "POST")
      return zwei_faktor(req, res, name);
    // A reply prepared by the test takes precedence over the general answer for users with every
    // right further down.
    if (route == "konto/ssh" && req.method == "GET" && n.ssh_recht) {
      res.status = 200;
      return res.set_content(*n.ssh_recht, "application/json");
    }
    if (route == "konto/software" && req.method == "GET" && n.software_recht) {
      res.status = 200;
      return res.set_content(*n.software_recht, "application/json");
    }
    if (hilfe.beantworten(route, req, res, name)) return;
    if (route == "konto/backup" && req.method == "GET")
      return json_antwort(res, 200, {{"erlaubt", n.backup_recht || n.alle_rechte},
                                     {"zwei_faktor_noetig", n.zwei_faktor.empty()}});
    if (route == "konto/backup/protokoll" && req.method == "POST") {
      if (!n.backup_recht && !n.alle_rechte) return json_antwort(res, 403, Json::object());
      std::lock_guard lock(mutex);
      backup_eintraege.emplace_back(name, req.body);
      return json_antwort(res, 200, {{"ok", true}});
    }
    // Such a user is reported as admin here whatever the admin flag says; for others that flag
    // decides below.
    if (n.alle_rechte && req.method == "GET") {
      if (route == "konto/ich") return json_antwort(res, 200, {{"benutzer", name}, {"admin", true}});
      for (const char* recht : {"konto/backup", "konto/mail", "konto/integrationen", "konto/hilfe", "konto/ssh", "konto/software"})
        if (route == recht) return json_antwort(res, 200, {{"erlaubt", true}});
    }
    if (route == "konto/ich") return json_antwort(res, 200, {{"benutzer", name}, {"admin", n.admin}});
    if (route == "konto/player") return json_antwort(res, 200, {{"erlaubt", true}, {"archiv", n.archiv}});
    if (route == "konto/player/format" && req.method == "POST") return medien_format_route(req, res);
    // beantworten() returns true when it has taken the route, so an earlier helper hides a later
    // one for the same route.
    if (baum.beantworten(route, req, res, name, n.beschreibung, platte)) return;
    if (baum.auswertung_beantworten(route, req, res, name, n.beschreibung.find("moderator=1") != std::string::npos)) return;
    if (baum.vorfassungen_beantworten(route, req, res, name)) return;
    // The download accounts below "mod/konten" belong to the administration pages.
    if (route != "mod/konten" && !route.starts_with("mod/konten/") &&
        mod.beantworten(route, req, res, name, n.beschreibung.find("moderator=1") != std::string::npos, baum)) return;
    // The helper gets the address under which this server was reached, whose port differs from run
    // to run.
    if (begleiter.beantworten(route, req, res, "https://127.0.0.1:" + std::to_string(req.local_port))) return;
    // The chat account and its links to other messengers (fake_chat_konto.hpp
    // documents the shapes of their replies).
    if (chat.beantworten(route, req, res, name, n.zwei_faktor == "erforderlich")) return;
    if (admin.beantworten(route, req, res, name, n.alle_rechte || n.admin)) return;
    // Every other route answers what it received.
    auto koerper = req.body.empty() ? Json(nullptr) : Json::parse(req.body, nullptr, false);
    // An empty body is echoed as null and one that is not JSON as "?", so the echo itself is valid
    // JSON in both cases.
    json_antwort(res, 200,
                 {{"methode", req.method}, {"pfad", route}, {"koerper", koerper.is_discarded() ? Json("?") : koerper},
                  {"sprache", req.get_header_value("Accept-Language")}, {"benutzer", name}});
  }

  // What the test set for the body's "pfad"; {"bekannt": false} otherwise.
  void medien_format_route(const httplib::Request& req, httplib::Response& res) {
    auto b = Json::parse(req.body, nullptr, false);
    std::string antwort = R"({"bekannt":false})";
    // value() needs an object, hence the check before it; a missing "pfad" becomes null and leads
    // to the default reply.
    if (b.is_object() && b.value("pfad", Json()).is_string()) {
      std::lock_guard lock(mutex);
      auto it = medien_formate.find(b["pfad"].get<std::string>());
      if (it != medien_formate.end()) antwort = it->second;
    }
    res.status = 200;
    res.set_content(antwort, "application/json");
  }

  bool geraet_gueltig(const httplib::Request& req, const std::string& name) {
    auto w = req.get_header_value("x-kv-geraet");
    // The header reads "token.hwid". The last dot separates them, so "ab12.pc" is token "ab12" and
    // hwid "pc", and a hwid must contain no dot.
    auto punkt = w.rfind('.');
    if (punkt == std::string::npos) return false;
    std::lock_guard lock(mutex);
    auto it = geraete.find(w.substr(0, punkt));
    // The token must belong to the signed-in user and to this hwid; another user's device does not
    // count.
    return it != geraete.end() && it->second.first == name && it->second.second == w.substr(punkt + 1);
  }

  // Serves sign-in and confirmation alike: the right code registers the device under a new token.
  // "geraet" is the device's name in the request, but its token in the reply.
  void zwei_faktor(const httplib::Request& req, httplib::Response& res, const std::string& name) {
    auto b = Json::parse(req.body, nullptr, false);
    if (!b.is_object() || !b.value("code", Json()).is_string() || !b.value("hwid", Json()).is_string() ||
        !b.value("geraet", Json()).is_string())
      return json_antwort(res, 400, {{"fehler", "Angaben fehlen."}});
    if (b["code"] != zwei_faktor_code) return json_antwort(res, 400, {{"fehler", "Der Code ist falsch."}});
    std::string token = zufall_hex(16);
    {
      std::lock_guard lock(mutex);
      geraete[token] = {name, b["hwid"].get<std::string>()};
      // The first success completes the setup, and from then on the user's requests need the
      // device header.
      if (nutzer[name].zwei_faktor == "einrichten") nutzer[name].zwei_faktor = "erforderlich";
    }
    json_antwort(res, 200, {{"geraet", token}, {"name", b["geraet"]}});
  }

  void client_route(const httplib::Request& req, httplib::Response& res, const std::string& ordner = "") {
    // With ordner "freistellen/" the file "a.bin" is looked up as "freistellen/a.bin", the name
    // client_datei() must have been given.
    std::string name = ordner + std::string(req.matches[1]);
    Datei d;
    {
      std::lock_guard lock(mutex);
      auto it = dateien.find(name);
      if (it == dateien.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      // Copied so that a large answer is sent without holding the lock, even if the test replaces
      // the file meanwhile.
      d = it->second;
    }
    if (d.mit_laenge) {
      res.set_content(d.inhalt, "application/octet-stream");
      return;
    }
    auto inhalt = std::make_shared<std::string>(std::move(d.inhalt));
    res.set_chunked_content_provider("application/octet-stream", [inhalt](std::size_t offset, httplib::DataSink& sink) {
      // 10,000 bytes go out in chunks of 4,096, 4,096 and 1,808.
      std::size_t n = std::min<std::size_t>(inhalt->size() - offset, 4096);
      if (n > 0) sink.write(inhalt->data() + offset, n);
      if (offset + n >= inhalt->size()) sink.done();
      return true;
    });
  }
};

// Sets everything up before the thread starts: certificates, limits, handlers, the upload folder
// and the port. When it returns normally, the port is bound and basis() can be used.
FakeDienst::FakeDienst(const std::filesystem::path& ordner) : innen_(std::make_unique<Innen>()) {
  zert_ = test_ca_erzeugen(ordner);
  innen_->zwei_faktor_code = zwei_faktor_code;
  innen_->server = std::make_unique<httplib::SSLServer>(zert_.zertifikat.c_str(), zert_.schluessel.c_str());
  if (!innen_->server->is_valid()) throw std::runtime_error("the fake service cannot load its certificate");
  auto& s = *innen_->server;
  // The handlers keep this pointer after the constructor; it stays valid because the destructor
  // joins the server thread before Innen goes away.
  Innen* in = innen_.get();
  s.set_read_timeout(300, 0);
  s.set_write_timeout(300, 0);
  // Parallel segment downloads, stalled answers and kept-alive connections
  // each hold a thread; the library's default is one per core.
  s.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // The server library writes an answer's head and body separately; without
  // this the body waits for the client's delayed acknowledgement (about 40 ms
  // per request on a kept-alive connection).
  s.set_tcp_nodelay(true);
  // A connection serves many requests, as on the service; the library's
  // default of five would make clients reconnect (a new TLS handshake) all
  // the time.
  s.set_keep_alive_max_count(1000);
  // Idle connections stay open longer than the client keeps them for reuse
  // (90 s), as the service's front does; with httplib's 5 s a request could
  // meet a connection the server was just closing.
  s.set_keep_alive_timeout(120);
  // Runs for every request before its route, so the record also holds requests that are answered
  // by a fault or refused.
  s.set_pre_routing_handler([this, in](const httplib::Request& req, httplib::Response& res) {
    Mitschnitt m{req.method, req.path, {}, {}, req.body, req.remote_port};
    // Of a query parameter given several times the last value in the library's order remains.
    for (const auto& [k, v] : req.params) m.query[k] = v;
    for (const auto& [k, v] : req.headers) {
      std::string klein = k;
      // Header names are recorded in lower case, so tests look them up in one spelling. The cast
      // matters because tolower must not get a negative value.
      for (char& c : klein) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      m.kopf.emplace(klein, v);
    }
    {
      std::lock_guard lock(in->mutex);
      in->mitschnitt.push_back(std::move(m));
      // Taken over from the public member at each request, so a test can change the code while the
      // server runs.
      in->zwei_faktor_code = zwei_faktor_code;
      if (in->datum_versatz)
        res.set_header("Date", http_datum(std::time(nullptr) + in->datum_versatz->count()));
    }
    // Taken before the routing, so such a request changes nothing in the service's accounts or
    // tree.
    if (auto st = in->stoerung_nehmen(req.path)) {
      // The request's body stays unread: the connection must not be reused.
      if (req.method != "GET") res.set_header("Connection", "close");
      // A prepared answer goes out whole, as from a server that ignores Range
      // (the server library would otherwise cut the asked range out of it).
      const_cast<httplib::Request&>(req).ranges.clear();
      in->stoerung_anwenden(*st, req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  in->empfang = ordner / "empfang";
  std::filesystem::create_directories(in->empfang);
  // Uses the form with a content reader, so the library hands over the body in pieces instead of
  // collecting it in memory.
  s.Post("/api/v2/user/files/upload",
         [in](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& lesen) {
           in->upload_empfangen(req, res, lesen);
           // Asks for faults meant for after the service: the client sees a failure although the
           // file has arrived.
           if (auto st = in->stoerung_nehmen(req.path, true)) {
             // The upload is stored; what was to be answered is replaced.
             res.body.clear();
             res.headers.clear();
             res.set_header("Connection", "close");
             in->stoerung_anwenden(*st, req, res);
           }
         });
  auto dienst = [in](const httplib::Request& req, httplib::Response& res) { in->dienst_route(req, res); };
  // The group spans slashes and so takes whole route names. The client pattern below accepts a
  // single segment, which is why freistellen has a route of its own.
  s.Get(R"(/api/v2/user/(.+))", dienst);
  s.Post(R"(/api/v2/user/(.+))", dienst);
  s.Patch(R"(/api/v2/user/(.+))", dienst);
  s.Delete(R"(/api/v2/user/(.+))", dienst);
  s.Get(R"(/client/([^/]+))", [in](const httplib::Request& req, httplib::Response& res) { in->client_route(req, res); });
  s.Get(R"(/client/freistellen/([^/]+))",
        [in](const httplib::Request& req, httplib::Response& res) { in->client_route(req, res, "freistellen/"); });
  // The system picks a free port, so several test programs can run side by side.
  port_ = s.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake service cannot bind a loopback port");
  // listen_after_bind() blocks until the server stops, hence the thread of its own.
  thread_ = std::thread([&s] { s.listen_after_bind(); });
  // Waits up to 500 × 2 ms, about one second, for the server to run before the test sends its
  // first request.
  for (int i = 0; i < 500 && !s.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Ends the waits before stopping the server, as a stalled answer would otherwise hold up the join
// for its full delay. The thread is joined before the state it uses is destroyed.
FakeDienst::~FakeDienst() {
  {
    std::lock_guard lock(innen_->mutex);
    innen_->beendet = true;
  }
  innen_->cv.notify_all();
  innen_->hilfe.anhalten();
  innen_->server->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeDienst::basis() const { return "https://127.0.0.1:" + std::to_string(port_); }

// Replaces an existing user of the same name; tokens issued before stay valid, as they refer to
// the name.
void FakeDienst::nutzer_anlegen(const std::string& name, Nutzer n) {
  std::lock_guard lock(innen_->mutex);
  innen_->nutzer[name] = std::move(n);
}

// fn runs with the mutex held and must not call a method of this class that locks, or it would
// block itself. An unknown name creates a new user.
void FakeDienst::nutzer_aendern(const std::string& name, const std::function<void(Nutzer&)>& fn) {
  std::lock_guard lock(innen_->mutex);
  fn(innen_->nutzer[name]);
}

// Appends behind earlier faults of the path. pfad is the full request path, such as
// "/api/v2/user/konto/ich", not the short route name.
void FakeDienst::stoerung(const std::string& pfad, Stoerung s) {
  std::lock_guard lock(innen_->mutex);
  innen_->stoerungen[pfad].push_back(std::move(s));
}

void FakeDienst::stoerungen_leeren(const std::string& pfad) {
  std::lock_guard lock(innen_->mutex);
  innen_->stoerungen.erase(pfad);
}

// Returns a copy made under the lock, which stays unchanged while requests continue to arrive.
std::vector<Mitschnitt> FakeDienst::mitschnitt() const {
  std::lock_guard lock(innen_->mutex);
  return innen_->mitschnitt;
}

// Counts by path alone, whatever the method or query; requests answered by a fault are included.
std::size_t FakeDienst::anzahl(const std::string& pfad) const {
  std::lock_guard lock(innen_->mutex);
  std::size_t n = 0;
  for (const auto& m : innen_->mitschnitt) n += m.pfad == pfad;
  return n;
}

void FakeDienst::mitschnitt_leeren() {
  std::lock_guard lock(innen_->mutex);
  innen_->mitschnitt.clear();
}

// Applies to tasks already handed out as well: the check uses the value at the time of the
// solution, so raising 10 to 12 makes an older 10-bit solution likely to fail.
void FakeDienst::aufgabe_bits(unsigned bits) {
  std::lock_guard lock(innen_->mutex);
  innen_->bits = bits;
}

void FakeDienst::reset_verfuegbar(bool ja) {
  std::lock_guard lock(innen_->mutex);
  innen_->reset_verfuegbar = ja;
}

void FakeDienst::datum_versatz(std::optional<std::chrono::seconds> v) {
  std::lock_guard lock(innen_->mutex);
  innen_->datum_versatz = v;
}

// Replaces a file of the same name. Downloads already being answered go on with their own copy.
void FakeDienst::client_datei(const std::string& name, std::string inhalt, bool mit_laenge) {
  std::lock_guard lock(innen_->mutex);
  innen_->dateien[name] = {std::move(inhalt), mit_laenge};
}

// The reference is handed out without taking the mutex and is valid as long as the FakeDienst.
Dateibaum& FakeDienst::baum() { return innen_->baum; }

// The answer is sent as it stands, without a check that it is JSON.
void FakeDienst::medien_format(const std::string& pfad, std::string antwort) {
  std::lock_guard lock(innen_->mutex);
  innen_->medien_formate[pfad] = std::move(antwort);
}

FakeBegleiter& FakeDienst::begleiter() { return innen_->begleiter; }
FakeChatKonto& FakeDienst::chat() { return innen_->chat; }
FakeAdmin& FakeDienst::admin() { return innen_->admin; }
FakeHilfe& FakeDienst::hilfe() { return innen_->hilfe; }
FakeMod& FakeDienst::mod() { return innen_->mod; }

// Gives nothing for an unknown path or an upload of up to 64 MiB, as those are not kept as
// separate files.
std::optional<std::pair<std::filesystem::path, std::uint64_t>> FakeDienst::grosser_upload(const std::string& pfad) const {
  std::lock_guard lock(innen_->mutex);
  auto it = innen_->grosse_uploads.find(pfad);
  if (it == innen_->grosse_uploads.end()) return std::nullopt;
  return it->second;
}

// Publishes a manifest as "/client/latest.json". With version "1.2.0" and pflicht set,
// "mindestversion" is also "1.2.0"; otherwise it is "0.0.1".
void FakeDienst::update_anbieten(const std::string& version, bool pflicht) {
  // The doubled braces matter: a list of pairs that start with a string becomes a JSON object,
  // while a single pair alone would become an array.
  nlohmann::json manifest = {
      {"version", version},
      {"notes", "Neu in " + version + ":\n- Verbesserungen"},
      {"notes_en", "New in " + version + ":\n- Improvements"},
      {"pub_date", "2026-01-15T09:30:00Z"},
      {"mindestversion", pflicht ? version : std::string("0.0.1")},
      {"platforms",
       {{"linux-x86_64", {{"url", basis() + "/client/Korvane-Download_" + version + "_amd64.deb"}, {"signature", "-"}}}}}};
  client_datei("latest.json", manifest.dump());
}

std::vector<std::string> FakeDienst::zugangs_tokens(const std::string& nutzer) const {
  std::lock_guard lock(innen_->mutex);
  std::vector<std::string> out;
  // Walks the list in order of issue, so the last entry of the result is the user's newest token.
  for (const auto& [t, n] : innen_->token_reihe)
    if (n == nutzer) out.push_back(t);
  return out;
}

// Pairs of user and unparsed body, in the order in which they were stored.
std::vector<std::pair<std::string, std::string>> FakeDienst::backup_protokoll() const {
  std::lock_guard lock(innen_->mutex);
  return innen_->backup_eintraege;
}

std::vector<std::string> FakeDienst::geraete_tokens(const std::string& nutzer) const {
  std::lock_guard lock(innen_->mutex);
  std::vector<std::string> out;
  // The map is sorted by token, so the result does not show which device was registered first.
  for (const auto& [t, g] : innen_->geraete)
    if (g.first == nutzer) out.push_back(t);
  return out;
}

}  // namespace kvfake
