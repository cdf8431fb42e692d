// The run of a registry job: against the fake service's download files over
// HTTPS (resume of a part file, checksum, final name and meta file), and
// against a plain loopback server whose replies each case writes byte by byte
// (the faults of the error table).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "download_hilfen.hpp"
#include "fake_dienst.hpp"
#include "lader/laden.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::lader {
namespace {

namespace fs = std::filesystem;

TEST(LaderLauf, ResumesChecksRenamesAndWritesTheMetaFile) {
  kv::testing::TempOrdner o;
  kvfake::FakeDienst dienst(o.pfad() / "dienst");
  const std::string inhalt(300000, 'k');
  dienst.client_datei("p.exe", inhalt);
  http::ClientKonfig k;
  // The fake service's certificate comes from its own CA, which the client has to be told about or
  // the TLS handshake fails.
  k.ca_datei = dienst.zertifikate().ca.string();
  Lader l(nullptr, "software-fortschritt", *http::Client::bauen(k));
  LadeAuftrag a;
  a.job_id = "prog";
  a.url = dienst.basis() + "/client/p.exe";
  a.datei = "p.exe";
  a.ordner = o.pfad();
  a.groesse = inhalt.size();
  a.identitaet = {"prog", "Programm", "1.0"};
  a.pruefsumme = kvtest::sha256(inhalt);
  // The part file carries the final name plus .part and holds the true first 1000 bytes, so the
  // run can go on at byte 1000 and the checksum still fits the whole.
  ASSERT_TRUE(datei::atomar_schreiben(o.pfad() / "p.exe.part", inhalt.substr(0, 1000)));
  // The job is entered under the same id as a.job_id before the run starts; what comes back is the
  // flag by which it can be cancelled.
  auto abbruch = auftrag_starten(l, LadeStatus{.id = "prog"}).value();
  auto pfad = laden_software(l, a, *abbruch);
  ASSERT_TRUE(pfad) << api_fehler_text(pfad.error());
  EXPECT_EQ(*datei::lesen(*pfad), inhalt);
  // ordered_json keeps the keys in the order of the file, so the comparison below checks their
  // order too; plain json would sort them.
  auto meta = nlohmann::ordered_json::parse(*datei::lesen(o.pfad() / "p.exe.korvane.json"));
  std::vector<std::string> schluessel;
  for (auto& [key, v] : meta.items()) schluessel.push_back(key);
  EXPECT_EQ(schluessel, (std::vector<std::string>{"datei", "pfad", "groesse", "id", "name", "version", "sha256",
                                                  "geprueft", "hinweis"}));
  EXPECT_EQ(meta["groesse"], inhalt.size());
  EXPECT_EQ(meta["hinweis"], "Prüfsumme aus dem Hersteller-Manifest bestätigt");
  // The run itself leaves the job in the checking state and does not mark it as finished.
  EXPECT_EQ(auftraege_liste(l)[0].zustand, "pruefen");
  // The run asked for the rest of the part file only.
  std::vector<std::string> bereiche;
  // A request without a Range header is listed as an empty string, so a second, full download
  // would show up in the comparison.
  for (const auto& m : dienst.mitschnitt())
    if (m.pfad == "/client/p.exe") bereiche.push_back(m.kopf.count("range") ? m.kopf.find("range")->second : "");
  EXPECT_EQ(bereiche, (std::vector<std::string>{"bytes=1000-"}));
}

// A plain HTTP server on a loopback port: every connection gets one reply,
// written by the test's function, and is closed after it. Records the Range
// header of each request (empty when none).
class Rohserver {
 public:
  using Antwort = std::function<void(int verbindung, const std::string& range)>;

  // Binds to port 0, so the kernel picks a free port and getsockname reads it back for url(). The
  // socket listens before the constructor returns, so a client can connect at once and waits in
  // the queue until the thread accepts it.
  explicit Rohserver(Antwort antwort) : antwort_(std::move(antwort)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      ADD_FAILURE() << "no loopback port";
    port_ = ntohs(a.sin_port);
    // Started in the body and not in the initialiser list: thread_ is declared before m_ and
    // bereiche_, which the loop uses. Connections are served one after another.
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // accept4 fails once the destructor has shut the socket down, which ends the thread.
        if (c < 0) return;
        const std::string range = anfrage_lesen(c);
        {
          // Recorded before the reply goes out, so whoever has received a reply already finds its
          // request in bereiche(). The lock is not held during antwort_, which may take seconds.
          std::lock_guard lock(m_);
          bereiche_.push_back(range);
        }
        antwort_(c, range);
        ::close(c);
      }
    });
  }
  // The order matters: shutdown wakes the thread out of accept4, join waits for it, and only then
  // is the descriptor closed, so its number cannot be reused while the thread still holds it.
  ~Rohserver() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/datei"; }
  std::vector<std::string> bereiche() {
    std::lock_guard lock(m_);
    return bereiche_;
  }

  // send may take only a part, so the rest is sent in further rounds. MSG_NOSIGNAL turns a peer
  // that has hung up, as after a cancel, into an error that ends the loop; otherwise SIGPIPE would
  // kill the test process.
  static void senden(int c, std::string_view s) {
    while (!s.empty()) {
      const ssize_t n = ::send(c, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  // Reads the request head; answers its Range value.
  static std::string anfrage_lesen(int c) {
    // The head may arrive in pieces, so it is collected up to the blank line, or until the peer
    // closes or an error comes.
    std::string kopf;
    char puffer[4096];
    while (kopf.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, puffer, sizeof puffer, 0);
      if (n <= 0) break;
      kopf.append(puffer, static_cast<std::size_t>(n));
    }
    for (const char* name : {"\r\nRange: ", "\r\nrange: "})
      if (auto p = kopf.find(name); p != std::string::npos) {
        // Skips the name and cuts at the end of the line: "\r\nRange: bytes=1000-\r\n" gives
        // "bytes=1000-".
        p += std::strlen(name);
        return kopf.substr(p, kopf.find("\r\n", p) - p);
      }
    return "";
  }

  Antwort antwort_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> bereiche_;
};

// The ISO registry with a client for plain loopback HTTP, and an image job of it.
struct Iso {
  Lader l{nullptr, "iso-fortschritt", *http::Client::bauen(ohne_tls())};
  LadeAuftrag a;
  Iso(const std::string& url, const fs::path& ordner, std::string datei, std::string pruefsumme) {
    a.job_id = "bild";
    a.url = url;
    a.datei = std::move(datei);
    a.ordner = ordner;
    a.pruefsumme = std::move(pruefsumme);
    a.identitaet = {"bild", "Bild", "1"};
  }
  // Enters the job anew on each call. The temporary that owns the cancel flag lives until the end
  // of the full expression, and so for the whole run of laden_iso.
  std::expected<fs::path, ApiFehler> laden() { return laden_iso(l, a, *auftrag_starten(l, LadeStatus{.id = "bild"}).value()); }
  static http::ClientKonfig ohne_tls() {
    http::ClientKonfig k;
    k.nur_https = false;
    return k;
  }
};

// Each field in felder has to bring its own \r\n, as laenge() does, because the blank line that
// ends the head is added right after them.
std::string kopf(const std::string& status, const std::string& felder = "") {
  return "HTTP/1.1 " + status + "\r\n" + felder + "Connection: close\r\n\r\n";
}
std::string laenge(std::size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; }

TEST(LaderLauf, EveryFaultEndsWithItsTextAndLeavesThePartFileAsPromised) {
  // Random bytes make a piece written at the wrong place change the checksum, which a run of equal
  // characters would hide.
  const std::string inhalt = kvtest::zufallsbytes(3000);
  using Ro = Rohserver;
  // One row holds the state before the run, the server's replies and the state expected after it.
  // The replies also get the part file's path and the cancel flag, so that a row can act in the
  // middle of a transfer.
  struct Fall {
    const char* name;
    std::string teil_vorher;  // the part file before the run (empty: none)
    std::function<void(int, const std::string&, const fs::path& teil, std::atomic<bool>& abbruch)> antwort;
    const char* text;                        // the error, or nothing when the run succeeds
    std::vector<std::string> bereiche;       // Range headers asked for
    std::optional<std::string> teil_nachher;  // the part file after the run (nothing: gone)
    bool ohne_pruefung = false;              // an image directly from Microsoft, with no catalogue size
    std::string pruefsumme;                  // empty: the right one
  };
  // Ignores the Range header and sends everything with 200. After a resume request the client must
  // then start the file afresh instead of appending.
  auto ganz = [&](int c, const std::string&, const fs::path&, std::atomic<bool>&) {
    Ro::senden(c, kopf("200 OK", laenge(inhalt.size())) + inhalt);
  };
  // Part files of 'z' are not a beginning of the content, so those rows succeed only when the old
  // bytes are dropped. The 416 row starts with all 3000 bytes and thus asks from 3000 on; the 404
  // row must keep its 1000 bytes for a later try.
  const Fall faelle[] = {
      {"416", inhalt, [](int c, auto&, auto&, auto&) { Ro::senden(c, kopf("416 Range Not Satisfiable", "Content-Range: bytes */3000\r\n" + laenge(0))); },
       "Teil-Download passte nicht – bitte erneut starten.", {"bytes=3000-"}, std::nullopt},
      {"404", inhalt.substr(0, 1000), [](int c, auto&, auto&, auto&) { Ro::senden(c, kopf("404 Not Found", laenge(0))); },
       "Quelle meldet HTTP 404 – bitte später erneut versuchen.", {"bytes=1000-"}, inhalt.substr(0, 1000)},
      {"200 instead of 206", std::string(1000, 'z'), ganz, nullptr, {"bytes=1000-"}, std::nullopt},
      {"206 from another place", std::string(1000, 'z'),
       [&](int c, const std::string& range, auto&, auto&) {
         // The second request comes without a Range and gets the whole file, after the first reply
         // was turned down.
         if (range.empty()) return Ro::senden(c, kopf("200 OK", laenge(inhalt.size())) + inhalt);
         // A reply that is consistent in itself, bytes 500 to 2999 being 2500 bytes, but begins at
         // 500 where 1000 was asked for. Appending it would damage the file.
         Ro::senden(c, kopf("206 Partial Content", "Content-Range: bytes 500-2999/3000\r\n" + laenge(2500)) + inhalt.substr(500));
       },
       nullptr, {"bytes=1000-", ""}, std::nullopt},
      {"short body", "", [&](int c, auto&, auto&, auto&) { Ro::senden(c, kopf("200 OK") + inhalt.substr(0, 1800)); },
       "Verbindung unterbrochen – „Laden“ setzt den Download fort.", {""}, inhalt.substr(0, 1800)},
      {"no length and no check", "", [&](int c, auto&, auto&, auto&) { Ro::senden(c, kopf("200 OK") + inhalt); },
       "Länge unbekannt und keine Prüfsumme – ob die Datei vollständig ist, lässt sich nicht prüfen. Bitte erneut laden.",
       {""}, inhalt, true},
      {"no length, but a closing chunk", "",
       [&](int c, auto&, auto&, auto&) {
         char groesse[16];
         // Chunk sizes are written in hex, so 3000 becomes "bb8". The closing chunk of size 0
         // marks the end of the body, which proves it complete although no length was announced.
         std::snprintf(groesse, sizeof groesse, "%zx", inhalt.size());
         Ro::senden(c, kopf("200 OK", "Transfer-Encoding: chunked\r\n") + groesse + "\r\n" + inhalt + "\r\n0\r\n\r\n");
       },
       nullptr, {""}, std::nullopt, true},
      {"cancel in the middle of the body", "",
       [&](int c, auto&, const fs::path& teil, std::atomic<bool>& abbruch) {
         Ro::senden(c, kopf("200 OK", laenge(inhalt.size())) + inhalt.substr(0, 1000));
         // Cancel once the first piece is on disk, then send the rest.
         auto angekommen = [&] {
           std::error_code ec;
           const auto n = fs::file_size(teil, ec);
           return !ec && n >= 1000;
         };
         // Waits at most 1000 times 10 ms. Cancelling before the first 1000 bytes are on disk
         // would leave a shorter part file than the row expects.
         for (int i = 0; i < 1000 && !angekommen(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
         // The flag is set before the rest is sent; the other way round, more than 1000 bytes
         // could reach the part file. The rest then gives a client waiting for data a reason to
         // wake up and see the flag.
         abbruch = true;
         Ro::senden(c, inhalt.substr(1000));
       },
       "Abgebrochen.", {""}, inhalt.substr(0, 1000)},
      {"checksum", "", ganz,
       "Prüfsumme stimmt nicht – Datei verworfen (beschädigt oder verändert). Bitte erneut laden.", {""}, std::nullopt,
       false, std::string(64, '0')},
  };
  for (const auto& f : faelle) {
    kv::testing::TempOrdner o;
    const fs::path teil = o.pfad() / "bild.iso.part";
    // Declared before the server, whose reply function refers to it: the server is destroyed first
    // and joins its thread while the flag still exists. It is filled before laden_iso sends the
    // first request, so it is not null when a reply uses it.
    std::shared_ptr<std::atomic<bool>> abbruch;
    Rohserver server([&](int c, const std::string& range) { f.antwort(c, range, teil, *abbruch); });
    Iso iso(server.url(), o.pfad(), "bild.iso", f.pruefsumme.empty() ? kvtest::sha256(inhalt) : f.pruefsumme);
    iso.a.groesse = f.ohne_pruefung ? 0 : inhalt.size();
    // The checksum is filled in for these rows as well, yet the expected text says there is none:
    // an image marked this way must be treated as having no checksum.
    iso.a.microsoft = f.ohne_pruefung;
    if (!f.teil_vorher.empty()) {
      ASSERT_TRUE(datei::atomar_schreiben(teil, f.teil_vorher));
    }
    abbruch = auftrag_starten(iso.l, LadeStatus{.id = "bild"}).value();
    auto r = laden_iso(iso.l, iso.a, *abbruch);
    // A null text stands for success. After an error the final name must not exist, so an
    // incomplete image is not taken for a finished one.
    if (f.text) {
      ASSERT_FALSE(r) << f.name;
      EXPECT_EQ(r.error().text, f.text) << f.name;
      EXPECT_FALSE(fs::exists(o.pfad() / "bild.iso")) << f.name;
    } else {
      ASSERT_TRUE(r) << f.name << ": " << api_fehler_text(r.error());
      EXPECT_EQ(kvtest::sha256_datei(*r), kvtest::sha256(inhalt)) << f.name;
    }
    EXPECT_EQ(server.bereiche(), f.bereiche) << f.name;
    // An expected part file is compared by hash, and one that is missing is replaced by a marker
    // text whose hash fits no row.
    if (f.teil_nachher)
      EXPECT_EQ(kvtest::sha256(datei::lesen(teil).value_or("<fehlt>")), kvtest::sha256(*f.teil_nachher)) << f.name;
    else
      EXPECT_FALSE(fs::exists(teil)) << f.name;
  }
}

// An extracted image whose name is not valid UTF-8 still gets its meta file.
TEST(LaderLauf, TheMetaFileOfANameThatIsNotUtf8) {
  kv::testing::TempOrdner o;
  const std::string inhalt = kvtest::zufallsbytes(2000);
  Rohserver server([&](int c, const std::string&) { Rohserver::senden(c, kopf("200 OK", laenge(inhalt.size())) + inhalt); });
  Iso iso(server.url(), o.pfad(), "archiv.zip", kvtest::sha256(inhalt));
  iso.a.zip = true;
  // Renames the archive instead of unpacking it, so the image keeps the 2000 bytes that the meta
  // file's size is compared with.
  iso.a.entpacken = [](const fs::path& archiv, const fs::path& ordner) -> std::expected<fs::path, ApiFehler> {
    // The byte 0xFF does not occur in valid UTF-8, while Linux accepts it in a file name.
    const fs::path bild = ordner / "bild-\xff.iso";
    fs::rename(archiv, bild);
    return bild;
  };
  auto r = iso.laden();
  ASSERT_TRUE(r) << api_fehler_text(r.error());
  auto meta = nlohmann::json::parse(*datei::lesen(o.pfad() / "bild-\xff.iso.korvane.json"));
  // JSON text has to be UTF-8, so the name is left empty rather than the whole meta file failing;
  // the file's own name still carries the odd byte.
  EXPECT_EQ(meta["datei"], "");
  EXPECT_EQ(meta["groesse"], inhalt.size());
}

}  // namespace
}  // namespace kv::lader
