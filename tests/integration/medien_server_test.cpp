// The local media server, driven through the headless shell against the fake
// service with media the test makes with ffmpeg: the answers curl sees, what
// ffprobe and Debian's mpv read through it, the external player hand-off, and
// the player's small commands.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

#include "dienst_hilfen.hpp"
#include "medien_hilfen.hpp"
#include "platform/prozess.hpp"
#include "util/fd.hpp"

namespace kvmedien {

using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;

// Runs a program and gives its exit code and output; a missing one fails the test.
kv::platform::ProzessErgebnis lauf(const std::string& programm, const std::vector<std::string>& args) {
  // A failed start is recorded without ending the test, because the function has to return
  // something: the caller goes on with a default-constructed result, and the failure text already
  // names the missing program.
  auto r = kv::platform::prozess_ausfuehren(programm, args);
  if (!r) ADD_FAILURE() << programm << " cannot be started (" << r.error() << "); install it with scripts/install-deps.sh";
  return r.value_or(kv::platform::ProzessErgebnis{});
}

using kvmedien_hilfen::datei_lesen;

// A clip of six seconds made by ffmpeg: VP9 and Opus in WebM, or H.264 and AAC in MP4.
std::string clip_machen(const std::filesystem::path& ordner, const std::string& name) {
  const auto p = ordner / name;
  // The ending of the name alone picks the format; a name with another ending than .mp4 gives
  // WebM.
  const bool mp4 = name.ends_with(".mp4");
  // Both inputs are generated by ffmpeg, so the tests need no media file of their own. These
  // sources have no end, and "-t 6" stands after them as an output option: without it ffmpeg would
  // go on encoding.
  std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi",
                                   "-i", "sine=frequency=440:sample_rate=48000", "-t", "6"};
  const std::vector<std::string> codecs =
      mp4 ? std::vector<std::string>{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart"}
          : std::vector<std::string>{"-c:v", "libvpx-vp9", "-b:v", "200k", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"};
  args.insert(args.end(), codecs.begin(), codecs.end());
  args.push_back(p.string());
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. After a failure the bytes returned are whatever stands at that path.
  EXPECT_EQ(lauf("ffmpeg", args).exit_code, 0) << "ffmpeg (package ffmpeg) could not make " << name;
  return datei_lesen(p);
}

// The status stays 0 when no status line came back, for example on a refused connection, so a
// comparison with a real status then fails.
struct Antwort {
  int status = 0;
  std::map<std::string, std::string> kopf;  // names in lower case
  std::string koerper;
};

// One request with curl; the head and the body as curl received them.
Antwort curl(const std::string& url, std::vector<std::string> extra = {}) {
  // A new directory for each call, so that the head or body of an earlier request cannot be read
  // as the answer to this one.
  kv::testing::TempOrdner t;
  // "-g" and "--path-as-is" make curl send the address as written: it expands no brackets or
  // braces and folds no dot segments, so the server's own path rules are what gets tested.
  std::vector<std::string> args = {"-s", "-g", "--path-as-is", "-D", (t.pfad() / "kopf").string(), "-o", (t.pfad() / "koerper").string()};
  for (auto& e : extra) args.push_back(std::move(e));
  args.push_back(url);
  // The exit code is not looked at; callers judge the request by the status, head and body read
  // below.
  lauf("curl", args);
  Antwort a;
  std::istringstream kopf(datei_lesen(t.pfad() / "kopf"));
  std::string zeile;
  while (std::getline(kopf, zeile)) {
    // getline removes only the line feed; the carriage return of an HTTP line would otherwise stay
    // at the end of each value.
    if (zeile.ends_with('\r')) zeile.pop_back();
    if (zeile.starts_with("HTTP/")) {
      // In "HTTP/1.1 200 OK" the version and its space take nine characters, so the three digits
      // of the status start at index 9.
      a.status = std::stoi(zeile.substr(9, 3));
      // curl writes one block per answer into the head file, an interim one included. Clearing
      // here leaves the status and the names of the last block.
      a.kopf.clear();
      continue;
    }
    auto dp = zeile.find(':');
    // The empty line that closes a block has no colon and is skipped here.
    if (dp == std::string::npos) continue;
    std::string name = zeile.substr(0, dp);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Skips the colon and the one space after it: "Content-Length: 42" gives "42". When a name
    // comes twice, the later value replaces the earlier one.
    a.kopf[name] = zeile.substr(dp + 2);
  }
  a.koerper = datei_lesen(t.pfad() / "koerper");
  return a;
}

// The base class is built before the members and destroyed after them, so the fake service is
// there before the shell starts and still there while the shell ends.
struct Medien : kvtest::Umfeld {
  Medien() : sh(shell()) {
    dienst.nutzer_anlegen("anna", {"pw"});
    // The sign-in comes first because every test built on this struct asks the signed-in shell for
    // addresses.
    EXPECT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
    webm = clip_machen(ordner.pfad(), "clip.webm");
    // The space and the dot in the name are there to show up in the address as %20 and %2E.
    dienst.baum().datei("/Persoenlich/Filme/Ferien 2024.webm", webm);
  }
  std::string adresse(const std::string& bereich, const std::string& pfad) {
    auto r = sh.rufen("media_url", {{"bereich", bereich}, {"path", pfad}});
    EXPECT_TRUE(r.contains("ok")) << r;
    // An error answer has no "ok" and gives an empty address; the failure is recorded one line
    // above and the test runs on.
    return r.value("ok", std::string());
  }
  // The Range headers the fake's file route received, in order.
  std::vector<std::string> bereiche() {
    std::vector<std::string> out;
    for (const auto& m : dienst.mitschnitt())
      if (m.pfad == "/api/v2/user/files") {
        auto it = m.kopf.find("range");
        // "-" stands for a request without a Range header, so such a request still keeps its place
        // in the order.
        out.push_back(it == m.kopf.end() ? "-" : it->second);
      }
    return out;
  }
  kvtest::Shell sh;
  std::string webm;
};

// Group 1 is the port and group 2 the token, 64 hex digits in lower case. regex_match has to cover
// the whole address, so an extra query or a different escaping of the name fails too.
const std::regex ADRESSE(R"(http://127\.0\.0\.1:([0-9]+)/m/([0-9a-f]{64})/perso/Persoenlich/Filme/Ferien%202024%2Ewebm)");

// Goes from the good answers to the refused ones on a single address, then looks at what arrived
// at the fake service. The order matters for the last part, which reads the service's record of
// requests.
TEST(MedienServer, AddressesAnswerAsTheirRulesSay) {
  Medien m;
  const std::string url = m.adresse("perso", "/Persoenlich/Filme/Ferien 2024.webm");
  std::smatch teile;
  ASSERT_TRUE(std::regex_match(url, teile, ADRESSE)) << url;
  const std::string basis = "http://127.0.0.1:" + teile[1].str() + "/m/";
  const std::string token = teile[2].str();
  // The size as text, as it appears in Content-Length and Content-Range.
  const std::string N = std::to_string(m.webm.size());

  auto ganz = curl(url);
  EXPECT_EQ(ganz.status, 200);
  EXPECT_EQ(ganz.koerper, m.webm);
  EXPECT_EQ(ganz.kopf["content-type"], "video/webm");
  EXPECT_EQ(ganz.kopf["accept-ranges"], "bytes");
  EXPECT_EQ(ganz.kopf["cache-control"], "no-store");
  EXPECT_EQ(ganz.kopf["content-length"], N);

  // HEAD has to announce the length of the whole file, although the service is asked for a single
  // byte only, as the last check on the ranges shows.
  auto kopf = curl(url, {"-I"});
  EXPECT_EQ(kopf.status, 200);
  EXPECT_EQ(kopf.kopf["content-length"], N);

  // The query does not take part in finding the file. An open range ends at the last byte, so for
  // a size of 5000 the answer would read "bytes 100-4999/5000".
  auto teil = curl(url + "?t=5", {"-H", "Range: bytes=100-"});
  EXPECT_EQ(teil.status, 206);
  EXPECT_EQ(teil.koerper, m.webm.substr(100));
  EXPECT_EQ(teil.kopf["content-range"], "bytes 100-" + std::to_string(m.webm.size() - 1) + "/" + N);

  // The first byte asked for is the one just past the end: offsets run from 0 to size - 1, so a
  // start equal to the size can deliver nothing.
  auto daneben = curl(url, {"-H", "Range: bytes=" + N + "-"});
  EXPECT_EQ(daneben.status, 416);
  EXPECT_EQ(daneben.kopf["content-range"], "bytes */" + N);

  std::string eins_daneben = token;
  // Swaps one digit for another valid hex digit, so the token keeps its length and alphabet and is
  // wrong in its value only.
  eins_daneben[10] = eins_daneben[10] == '0' ? '1' : '0';
  std::string gross = token;
  // Only the letters a to f change; the case shows that the token is compared with regard to case.
  for (char& c : gross) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Address, curl arguments, expected status and text. A wrong token gives 401, and so do an area
  // without a following slash and a path that is not UTF-8 (%C3%28). With a good token, an area in
  // other case, an empty path and the archive without permission give 403, and an escape that is
  // not hex gives 404.
  const std::tuple<std::string, std::vector<std::string>, int, std::string> faelle[] = {
      {url, {"-X", "POST", "-d", "x"}, 405, "Nur GET/HEAD."},
      {basis + eins_daneben + "/perso/Persoenlich/Filme/Ferien%202024%2Ewebm", {}, 401, "Kein Zugang."},
      {basis + gross + "/perso/Persoenlich/Filme/Ferien%202024%2Ewebm", {}, 401, "Kein Zugang."},
      {basis + token + "/perso", {}, 401, "Kein Zugang."},
      {basis + token + "/perso/Persoenlich/%C3%28", {}, 401, "Kein Zugang."},
      {basis + token + "/Perso/Persoenlich/Filme/Ferien%202024%2Ewebm", {}, 403, "Nicht erlaubt."},
      {basis + token + "/perso/", {}, 403, "Nicht erlaubt."},
      {basis + token + "/archiv/Filme/a.mp4", {}, 403, "Nicht erlaubt."},
      {basis + token + "/perso/Persoenlich/%zz.webm", {}, 404, "Datei nicht gefunden."},
  };
  for (const auto& [adr, extra, status, text] : faelle) {
    auto a = curl(adr, extra);
    EXPECT_EQ(a.status, status) << adr;
    EXPECT_EQ(a.koerper, text) << adr;
    EXPECT_EQ(a.kopf["content-type"], "text/plain; charset=utf-8") << adr;
    EXPECT_EQ(a.kopf["cache-control"], "no-store") << adr;
  }
  // An encoded slash is a slash of the path; two slashes are one.
  EXPECT_EQ(curl(basis + token + "/perso//Persoenlich%2FFilme/Ferien%202024%2Ewebm").koerper, m.webm);
  // Read straight after the request above, so the last entry is that request; the path arrives
  // decoded and with a single leading slash.
  EXPECT_EQ(m.dienst.mitschnitt().back().query.at("path"), "/Persoenlich/Filme/Ferien 2024.webm");

  // The Range value reaches the service unchanged; one with a control byte is dropped.
  m.dienst.mitschnitt_leeren();
  curl(url, {"-H", "Range: bytes=0-9"});
  curl(url, {"-H", std::string("Range: bytes=0-\x01")});
  curl(url, {"-I"});
  // In order: the range passed on, the request whose bad range was dropped but which was still
  // sent, and HEAD, which reaches the service as a request for the first byte.
  EXPECT_EQ(m.bereiche(), (std::vector<std::string>{"bytes=0-9", "-", "bytes=0-0"}));

  // A client opening with the HTTP/2 preface is refused.
  auto h2 = lauf("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--http2-prior-knowledge", url});
  EXPECT_NE(h2.ausgabe, "200");
}

// A failure of the service is answered with 502, and the text carries the service's status but not
// its body.
TEST(MedienServer, ServiceFailuresBecomeTextsOfTheUiLanguage) {
  Medien m;
  const std::string url = m.adresse("perso", "/Persoenlich/Filme/Ferien 2024.webm");
  // Three failing answers, used up by the GET, the HEAD and the GET after the change of language.
  m.dienst.stoerung("/api/v2/user/files", {.status = 500, .koerper = "kaputt", .anzahl = 3});
  auto de = curl(url);
  EXPECT_EQ(de.status, 502);
  EXPECT_EQ(de.koerper, "Server antwortet mit 500.");
  auto kopf = curl(url, {"-I"});
  EXPECT_EQ(kopf.status, 502);
  // The address from before the change stays in use: the language is looked up when the answer is
  // made, not when the address is.
  ASSERT_EQ(m.sh.rufen("sprache_setzen", {{"sprache", "en"}}), OK_NULL);
  EXPECT_EQ(curl(url).koerper, "Server responds with 500.");
  m.dienst.stoerung("/api/v2/user/files", {.trennen = true});
  auto netz = curl(url);
  EXPECT_EQ(netz.status, 502);
  // The text for a broken connection is left open; only an empty one would fail.
  EXPECT_FALSE(netz.koerper.empty());
}

TEST(MedienServer, ProbeAndMpvReadAndSeekOverSeveralConnections) {
  Medien m;
  const std::string url = m.adresse("perso", "/Persoenlich/Filme/Ferien 2024.webm");
  auto probe = lauf("ffprobe", {"-v", "error", "-show_entries", "format=duration:stream=codec_name", "-of", "json", url});
  ASSERT_EQ(probe.exit_code, 0) << probe.fehler_ausgabe;
  auto j = Json::parse(probe.ausgabe);
  // ffprobe writes the duration as a string in its JSON, hence stod. The tolerance allows for
  // encoded streams that do not end exactly at six seconds.
  EXPECT_NEAR(std::stod(j["format"]["duration"].get<std::string>()), 6.0, 0.2);
  EXPECT_EQ(j["streams"][0]["codec_name"], "vp9");

  // Drops the requests of ffprobe, so the ranges counted below are those of mpv.
  m.dienst.mitschnitt_leeren();
  // Atomic because three threads add to it. Within this test the name hides the function fehler().
  std::atomic<int> fehler{0};
  std::vector<std::thread> spieler;
  // With one second played from each start, the latest run ends at 5.5 seconds, still inside the
  // clip of six.
  for (const char* start : {"1", "3", "4.5"})
    spieler.emplace_back([&, start] {
      auto r = kv::platform::prozess_ausfuehren("mpv", {"--no-config", "--vo=null", "--ao=null", std::string("--start=") + start,
                                                        "--length=1", "--really-quiet", url});
      if (!r || r->exit_code != 0) ++fehler;
    });
  // All threads must be joined before the counter and the record are read, and before the locals
  // they hold by reference go away.
  for (auto& t : spieler) t.join();
  EXPECT_EQ(fehler, 0) << "mpv (package mpv) did not play through the media server";
  int mit_bereich = 0;
  // "bytes=0-" asks for the whole file and is no sign of seeking, so it does not count; each other
  // range adds 1.
  for (const auto& b : m.bereiche()) mit_bereich += b.starts_with("bytes=") && b != "bytes=0-";
  EXPECT_GT(mit_bereich, 0) << "mpv seeks with ranges";
}

// Two permissions have to hold together: the switch set by media_archiv in the shell and the
// user's right at the service. The test turns each off while the other is on.
TEST(MedienServer, ArchiveRightIsAskedForEveryRequest) {
  Medien m;
  m.dienst.baum().datei("/Filme/a.webm", m.webm);
  EXPECT_EQ(m.sh.rufen("media_url", {{"bereich", "archiv"}, {"path", "/Filme/a.webm"}}), fehler("forbidden", "Keine Berechtigung für diese Aktion."));
  ASSERT_EQ(m.sh.rufen("media_archiv", {{"erlaubt", true}}), OK_NULL);
  const std::string url = m.adresse("archiv", "/Filme/a.webm");
  // The address can be made once the shell's switch is on; the service's right is only missed when
  // the file is requested.
  EXPECT_EQ(curl(url).status, 403);  // the service grants no archive
  m.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.archiv = true; });
  EXPECT_EQ(curl(url).koerper, m.webm);
  // The right is taken away after a request that succeeded, so an answer remembered from that
  // request would show up as 200 instead of 403.
  m.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.archiv = false; });
  EXPECT_EQ(curl(url).status, 403);
  // Given back so that the 403 at the end can come from the shell's switch alone.
  m.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.archiv = true; });
  ASSERT_EQ(m.sh.rufen("media_archiv", {{"erlaubt", false}}), OK_NULL);
  EXPECT_EQ(curl(url).status, 403);
}

// The token belongs to one sign-in: the address stays the same while it lasts and is refused from
// the sign-out on.
TEST(MedienServer, SignOutAndSignInRenewTheTokenForEveryConnection) {
  Medien m;
  const std::string url = m.adresse("perso", "/Persoenlich/Filme/Ferien 2024.webm");
  const std::string zweite = m.adresse("perso", "/Persoenlich/Filme/Ferien 2024.webm");
  EXPECT_EQ(url, zweite);
  // Two requests on one kept-alive connection, the sign-out between them.
  ASSERT_EQ(curl(url).status, 200);
  ASSERT_EQ(m.sh.rufen("logout", {{"forget", false}}), OK_NULL);
  EXPECT_EQ(curl(url).status, 401);
  ASSERT_EQ(m.sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
  const std::string neu = m.adresse("perso", "/Persoenlich/Filme/Ferien 2024.webm");
  EXPECT_NE(neu, url);
  // The new sign-in does not bring the old address back, although user and file are the same.
  EXPECT_EQ(curl(url).status, 401);
  EXPECT_EQ(curl(neu).koerper, m.webm);
}

TEST(MedienServer, UnknownAreasAndPathsOutsideTheirAreaAreRefused) {
  Medien m;
  // Arguments and expected answer. Area names are compared exactly, so "Perso" and "archive" are
  // unknown; the third case has a known area but a path outside /Persoenlich.
  const std::pair<Json, Json> faelle[] = {
      {{{"bereich", "Perso"}, {"path", "/Persoenlich/a.webm"}}, fehler("other", "Unbekannter Bereich.")},
      {{{"bereich", "archive"}, {"path", "/Filme/a.webm"}}, fehler("other", "Unbekannter Bereich.")},
      {{{"bereich", "perso"}, {"path", "/Filme/a.webm"}}, fehler("other", "Aktion nur im persönlichen Bereich möglich.")},
  };
  for (const auto& [args, soll] : faelle) EXPECT_EQ(m.sh.rufen("media_url", args), soll) << args;
  // The archive is allowed first, so that the refusal below comes from the path and not from the
  // missing permission.
  m.sh.rufen("media_archiv", {{"erlaubt", true}});
  EXPECT_EQ(m.sh.rufen("media_url", {{"bereich", "archiv"}, {"path", "/Persoenlich/a.webm"}}),
            fehler("other", "Aktion nur im Archiv möglich."));
}


// A wrapper named mpv first on PATH: it records its arguments, the mode of
// the playlist it was given and its own pid, plays with Debian's mpv without
// picture or sound, and notes its end.
std::filesystem::path mpv_huelle(const std::filesystem::path& ordner) {
  const auto bin = ordner / "bin";
  std::filesystem::create_directories(bin);
  const auto p = bin / "mpv";
  // The stream is a temporary and closes at the end of this statement, so the script is complete
  // before it is made executable. It calls mpv by its full path, since a search on PATH would find
  // the wrapper itself again. "ende" is written last, which makes it the file to wait for.
  std::ofstream(p) << "#!/bin/sh\n"
                      "d=$(dirname \"$0\")\n"
                      "echo $$ > \"$d/pid\"\n"
                      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/argumente\"\n"
                      "liste=$(printf '%s\\n' \"$@\" | sed -n 's/^--playlist=//p')\n"
                      "stat -c %a \"$liste\" > \"$d/modus\"\n"
                      "/usr/bin/mpv --no-config --vo=null --ao=null --really-quiet \"$@\"\n"
                      "echo $? > \"$d/ende\"\n";
  ::chmod(p.c_str(), 0755);
  // The directory is returned and not the file, because the caller puts it on PATH.
  return bin;
}

bool warten_auf(const std::function<bool()>& bedingung, std::chrono::seconds grenze) {
  // The steady clock keeps the limit right when the system time is changed during the wait.
  const auto frist = std::chrono::steady_clock::now() + grenze;
  while (std::chrono::steady_clock::now() < frist) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One more look after the deadline, so a condition that became true during the last sleep still
  // counts. The condition is therefore called at least once, and any side effect it has is
  // repeated with each call.
  return bedingung();
}

// The state of the fake's end of one loopback connection as the kernel's
// table shows it ("01": established); empty once the connection is gone.
std::string verbindungs_zustand(int dienst_port, int client_port) {
  std::ifstream tabelle("/proc/net/tcp");
  char hier[16], dort[16];
  std::snprintf(hier, sizeof hier, "0100007F:%04X", dienst_port);
  std::snprintf(dort, sizeof dort, "0100007F:%04X", client_port);
  std::string zeile;
  while (std::getline(tabelle, zeile)) {
    std::istringstream felder(zeile);
    std::string nr, lokal, entfernt, zustand;
    felder >> nr >> lokal >> entfernt >> zustand;
    // A loopback connection stands in the table twice, once for each end. Asking for the service's
    // port as the local one picks the service's end. The heading line matches neither text.
    if (lokal == hier && entfernt == dort) return zustand;
  }
  return "";
}

// Plays the client with a bare socket, since the test has to choose the moment of the hang-up, and
// then watches the connection behind the server, the one to the fake service.
TEST(MedienServer, APlayerThatHangsUpEndsItsRequestToTheService) {
  using namespace std::chrono_literals;
  Medien m;
  const std::string url = m.adresse("perso", "/Persoenlich/Filme/Ferien 2024.webm");
  std::smatch teile;
  ASSERT_TRUE(std::regex_match(url, teile, ADRESSE)) << url;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(std::stoi(teile[1].str())));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string anfrage = "GET " + url.substr(url.find("/m/")) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // The client port of the fake's last file request; -1 before there is one.
  auto client_port = [&] {
    // The loop overwrites the port with each match, so the last file request wins.
    int port = -1;
    for (const auto& a : m.dienst.mitschnitt())
      if (a.pfad == "/api/v2/user/files") port = a.client_port;
    return port;
  };

  // The service holds the answer back: before its head, or after the half
  // of the body the player has read. Then the player goes.
  const std::string koerper(200000, 'v');
  // Name, disturbance and the number of body bytes to read before hanging up: none, or 100000 of
  // the 200000. The 300 seconds are far beyond the waits of 20 and 10 seconds below, so the
  // connection cannot end just because the answer was finished.
  const std::tuple<const char*, kvfake::Stoerung, std::size_t> faelle[] = {
      {"before the head", {.koerper = koerper, .verzoegerung = 300s}, 0},
      {"within the body", {.koerper = koerper, .stocken = 300s}, koerper.size() / 2},
  };
  for (const auto& [name, stoerung, lesen] : faelle) {
    SCOPED_TRACE(name);
    // Without this, client_port() would find the request of the round before and the wait would
    // watch the wrong connection.
    m.dienst.mitschnitt_leeren();
    m.dienst.stoerung("/api/v2/user/files", stoerung);
    // Declared outside the block because the port is still needed after the player's socket has
    // gone with the block.
    int client = -1;
    {
      kv::Fd spieler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      ASSERT_EQ(::connect(spieler.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
      ASSERT_EQ(::send(spieler.get(), anfrage.data(), anfrage.size(), MSG_NOSIGNAL), static_cast<ssize_t>(anfrage.size()));
      std::string erhalten;
      const bool so_weit = warten_auf(
          [&] {
            // A poll without waiting, so that recv is called only when there is something to read
            // and the condition can go on to look for the request at the service.
            pollfd p{spieler.get(), POLLIN, 0};
            char stueck[65536];
            if (::poll(&p, 1, 0) > 0)
              if (const ssize_t n = ::recv(spieler.get(), stueck, sizeof stueck, 0); n > 0) erhalten.append(stueck, static_cast<std::size_t>(n));
            client = client_port();
            const auto kopf_ende = erhalten.find("\r\n\r\n");
            // The body starts four bytes after the position found: with the head ending at 150,
            // byte 154 is its first. In the first case nothing is to be read, so even a missing
            // head is accepted.
            const bool gelesen = lesen == 0 || (kopf_ende != std::string::npos && erhalten.size() - kopf_ende - 4 >= lesen);
            return client != -1 && gelesen;
          },
          20s);
      ASSERT_TRUE(so_weit) << erhalten.size() << " bytes received";
      // Makes sure the connection stood before the hang-up; otherwise the check below would also
      // pass for one that never existed.
      ASSERT_EQ(verbindungs_zustand(m.dienst.port(), client), "01");
    }
    // Any state other than established will do, a closing one as well as a vanished entry.
    EXPECT_TRUE(warten_auf([&] { return verbindungs_zustand(m.dienst.port(), client) != "01"; }, 10s))
        << "the connection to the service stays open after the player has gone";
  }
  // The server goes on serving.
  EXPECT_EQ(curl(url).koerper, m.webm);
  EXPECT_EQ(curl(url, {"-H", "Range: bytes=100-"}).koerper, m.webm.substr(100));
}


TEST(MedienExtern, WrapperPlaysToTheEndThroughTheServerAndIsReaped) {
  kvtest::Umfeld u;
  const auto bin = mpv_huelle(u.ordner.pfad());
  // Set before the shell is started, as its environment is to carry it. The old PATH stays behind
  // the wrapper's directory because the script needs dirname, sed and stat.
  u.umgebung.emplace_back("PATH", bin.string() + ":" + std::getenv("PATH"));
  u.dienst.nutzer_anlegen("anna", {"pw"});
  auto sh = u.shell();
  ASSERT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
  const std::string webm = clip_machen(u.ordner.pfad(), "clip.webm");
  u.dienst.baum().datei("/Persoenlich/Filme/Ferien 2024.webm", webm);
  EXPECT_EQ(sh.rufen("media_extern_status"),
            Json({{"ok", {{"vorhanden", true}, {"name", "mpv"}, {"pfad", (bin / "mpv").string()}}}}));
  // Compares the raw text as well, so the order of the keys counts here.
  EXPECT_EQ(sh.letzte_antwort, R"({"ok":{"vorhanden":true,"name":"mpv","pfad":")" + (bin / "mpv").string() + "\"}}");
  u.dienst.mitschnitt_leeren();
  ASSERT_EQ(sh.rufen("media_extern", {{"bereich", "perso"}, {"path", "/Persoenlich/Filme/Ferien 2024.webm"}}), Json({{"ok", "mpv"}}));

  ASSERT_TRUE(warten_auf([&] { return std::filesystem::exists(bin / "ende"); }, std::chrono::seconds(60)))
      << "the player did not play to its end";
  EXPECT_EQ(datei_lesen(bin / "ende"), "0\n");
  // Mode 600 lets only the owner read the playlist.
  EXPECT_EQ(datei_lesen(bin / "modus"), "600\n");
  const std::string argumente = datei_lesen(bin / "argumente");
  EXPECT_TRUE(argumente.starts_with("--force-media-title=Ferien 2024.webm\n--playlist=")) << argumente;
  EXPECT_EQ(argumente.find("http"), std::string::npos) << "the address stays off the command line";
  // "--playlist=" has 11 characters. The rest is the path with the line feed of the record,
  // removed below; this holds as long as the playlist is the last argument.
  std::string liste = argumente.substr(argumente.find("--playlist=") + 11);
  liste.pop_back();
  std::uint64_t geliefert = 0;
  for (const auto& a : u.dienst.mitschnitt()) geliefert += a.pfad == "/api/v2/user/files";
  EXPECT_GT(geliefert, 0u);

  // The ended player is reaped (no zombie stays), and its playlist goes with it.
  const std::string pid = datei_lesen(bin / "pid").substr(0, datei_lesen(bin / "pid").size() - 1);
  // A process that has ended keeps its entry in /proc until its parent waits for it, so a vanished
  // entry means it was reaped.
  EXPECT_TRUE(warten_auf([&] { return !std::filesystem::exists("/proc/" + pid); }, std::chrono::seconds(20)))
      << "player " << pid << " was not reaped";
  EXPECT_TRUE(warten_auf([&] { return !std::filesystem::exists(liste); }, std::chrono::seconds(20))) << liste;
}

// The shell is not signed in here, and the text about the missing player comes all the same.
TEST(MedienExtern, NoPlayerGivesItsTextBeforeAnythingElse) {
  kvtest::Umfeld u;
  const auto leer = u.ordner.pfad() / "leer";
  std::filesystem::create_directories(leer);
  // An empty directory and a relative entry: neither yields a player.
  u.umgebung.emplace_back("PATH", leer.string() + ":relativ");
  auto sh = u.shell();
  EXPECT_EQ(sh.rufen("media_extern_status"), Json({{"ok", {{"vorhanden", false}, {"name", ""}, {"pfad", ""}}}}));
  const Json kein = fehler("other",
                           "Kein externer Player gefunden. Bitte VLC (https://www.videolan.org/vlc/) oder mpv installieren – beide sind kostenlos.");
  EXPECT_EQ(sh.rufen("media_extern", {{"bereich", "perso"}, {"path", "/Persoenlich/a.webm"}}), kein);
  // An unknown area and a path without a slash would each be an error of their own; getting the
  // same text shows that the player is looked for first.
  EXPECT_EQ(sh.rufen("media_extern", {{"bereich", "privat"}, {"path", "x"}}), kein);
  sh.rufen("sprache_setzen", {{"sprache", "en"}});
  EXPECT_EQ(sh.rufen("media_extern", {{"bereich", "privat"}, {"path", "x"}}),
            fehler("other", "No external player found. Please install VLC (https://www.videolan.org/vlc/) or mpv – both are free."));
}

TEST(MedienPlayer, WindowStoreHandOffReleaseAndFormat) {
  kvtest::Umfeld u;
  u.dienst.nutzer_anlegen("anna", {"pw"});
  auto sh = u.shell();
  ASSERT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);

  const Json args = {{"bereich", "perso"}, {"ordner", "/Persoenlich/Filme"}, {"datei", "Urlaub 1.mkv"}};
  ASSERT_EQ(sh.rufen("player_oeffnen", args), OK_NULL);
  // The arguments as JSON with the keys in alphabetical order, not in the order given above, then
  // form-encoded: the space becomes "+" and the slash "%2F".
  const std::string kodiert = "%7B%22bereich%22%3A%22perso%22%2C%22datei%22%3A%22Urlaub+1.mkv%22%2C%22ordner%22%3A%22%2FPersoenlich%2FFilme%22%7D";
  auto fenster = sh.senden({{"window", "player"}});
  EXPECT_TRUE(fenster["ok"]["address"].get<std::string>().ends_with("/index.html#player=" + kodiert)) << fenster;
  EXPECT_EQ(fenster["ok"]["title"], "Korvane Player");
  EXPECT_EQ(sh.rufen("player_oeffnen", {{"bereich", "Perso"}, {"ordner", "/"}, {"datei", "a"}}), fehler("other", "Unbekannter Bereich."));

  sh.ereignisse.clear();
  const Json gut = {{"ids", {"VideoLAN.VLC", "mpv.net", "shinchiro.mpv"}}, {"name", "VLC"}};
  ASSERT_EQ(sh.rufen("store_oeffnen", gut), OK_NULL);
  ASSERT_EQ(sh.ereignis_zeilen.size(), 1u);
  EXPECT_EQ(sh.ereignis_zeilen[0], R"({"event":"kv-player-store","payload":[["VideoLAN.VLC","mpv.net","shinchiro.mpv"],"VLC"]})");
  // Each case breaks one rule: five ids, an empty id, an id of 65 characters, one with a space,
  // one with a slash, and a name of 61 characters. All get the same text.
  for (const Json& schlecht : {Json{{"ids", {"a", "b", "c", "d", "e"}}, {"name", ""}}, Json{{"ids", {""}}, {"name", ""}},
                               Json{{"ids", {std::string(65, 'a')}}, {"name", ""}}, Json{{"ids", {"a b"}}, {"name", ""}},
                               Json{{"ids", {"a/b"}}, {"name", ""}}, Json{{"ids", {"a"}}, {"name", std::string(61, 'n')}}})
    EXPECT_EQ(sh.rufen("store_oeffnen", schlecht), fehler("other", "Unbekanntes Programm.")) << schlecht;
  // Still the one event of the good call: a refused call sends none.
  EXPECT_EQ(sh.ereignisse.size(), 1u);

  EXPECT_EQ(sh.rufen("media_store_freigabe"), Json({{"ok", false}}));  // the fake echoes: no "erlaubt"
  u.dienst.stoerung("/api/v2/user/konto/software", {.koerper = R"({"erlaubt":true})"});
  EXPECT_EQ(sh.rufen("media_store_freigabe"), Json({{"ok", true}}));
  // Only the boolean true releases; a string does not count, and a failure of the service below
  // also reads as false and not as an error.
  u.dienst.stoerung("/api/v2/user/konto/software", {.koerper = R"({"erlaubt":"ja"})"});
  EXPECT_EQ(sh.rufen("media_store_freigabe"), Json({{"ok", false}}));
  u.dienst.stoerung("/api/v2/user/konto/software", {.status = 500, .koerper = "{}"});
  EXPECT_EQ(sh.rufen("media_store_freigabe"), Json({{"ok", false}}));

  // The unknown key "x" is to be dropped and missing values filled in: null for single ones, an
  // empty list for audio.
  u.dienst.medien_format("/Persoenlich/a.webm", R"({"bekannt":true,"container":"webm","video":[{"codec":"vp9","breite":320,"hoehe":240}],"x":1})");
  u.dienst.medien_format("/Persoenlich/b.mp4", R"({"bekannt":true,"video":[{"codec":"h264","rate":29.97}]})");
  sh.rufen("media_format", {{"bereich", "perso"}, {"path", "/Persoenlich/a.webm"}});
  EXPECT_EQ(sh.letzte_antwort,
            R"({"ok":{"bekannt":true,"container":"webm","video":[{"codec":"vp9","breite":320,"hoehe":240,"kanal":null,"rate":null,"layout":null}],"audio":[],"dauer":null,"groesse":null}})");
  // This description has no container and a fractional rate; it comes back as not known, although
  // the service said "bekannt":true.
  EXPECT_EQ(sh.rufen("media_format", {{"bereich", "perso"}, {"path", "/Persoenlich/b.mp4"}})["ok"]["bekannt"], false);
  auto gesendet = u.dienst.mitschnitt().back();
  // The command's "path" goes to the service under the name "pfad".
  EXPECT_EQ(gesendet.koerper, R"({"bereich":"perso","pfad":"/Persoenlich/b.mp4"})");
  u.dienst.stoerung("/api/v2/user/konto/player/format", {.status = 500, .koerper = R"({"fehler":"kaputt"})"});
  // Unlike a description that cannot be used, a failing service is reported as an error.
  EXPECT_TRUE(sh.rufen("media_format", {{"bereich", "perso"}, {"path", "/Persoenlich/b.mp4"}}).contains("err"));
}

}  // namespace kvmedien
