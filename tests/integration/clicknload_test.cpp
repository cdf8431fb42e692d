// The Click'n'Load receiver of the headless program on the real port 9666,
// with curl and raw connections as the browser: byte-exact replies, the
// routes, the limits, one connection at a time and one event a second; and
// dlc_lesen, which reads only files the user picked.
#include <thread>

#include "cnl_hilfen.hpp"

// A named namespace keeps these names out of the other files of a unity batch.
namespace kvcnl_test {

using kvcnl::antwort;
using kvcnl::post;
using kvcnl::roh;
using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;
namespace fs = std::filesystem;

constexpr const char* SCHLUESSEL = "00112233445566778899aabbccddeeff";

struct Empfaenger : kvtest::Umfeld {
  Empfaenger() : Umfeld(false), sh(shell()) { EXPECT_EQ(sh.rufen("cnl_start"), OK_NULL); }
  // The "cnl-empfang" events so far; every earlier connection has been
  // handled once a later one was answered.
  std::vector<Json> empfangen() {
    EXPECT_EQ(roh("GET /jdcheck.js HTTP/1.1\r\n\r\n"), antwort("jdownloader=true;\nvar version='43307';\n"));
    sh.rufen("queue");
    std::vector<Json> out;
    for (const auto& e : sh.ereignisse)
      if (e["event"] == "cnl-empfang") out.push_back(e["payload"]);
    return out;
  }
  kvtest::Shell sh;
};

TEST(ClickNLoad, EveryRouteIsAnsweredByteForByteAndTheReceiverStartsOnce) {
  Empfaenger e;
  EXPECT_EQ(e.sh.rufen("cnl_start"), OK_NULL);
  const std::string jdcheck = antwort("jdownloader=true;\nvar version='43307';\n");
  EXPECT_EQ(kvcnl::curl(e.ordner.pfad(), {"http://127.0.0.1:9666/jdcheck.js"}), jdcheck);
  EXPECT_EQ(roh("GET /jdcheck.js HTTP/1.1\r\n\r\n"), jdcheck);
  EXPECT_EQ(kvcnl::curl(e.ordner.pfad(), {"http://127.0.0.1:9666/crossdomain.xml"}),
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: 100\r\nConnection: close\r\n\r\n"
            "<?xml version=\"1.0\"?>\n<cross-domain-policy>\n<allow-access-from domain=\"*\" />\n</cross-domain-policy>\n");
  for (const std::string anfrage : {"GET /flash HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\n\r\n", "OPTIONS /flash/add HTTP/1.1\r\n\r\n",
                                    "post /flash/add HTTP/1.1\r\nContent-Length: 22\r\n\r\nurls=https://a.example",
                                    "POST /flash/other HTTP/1.1\r\nContent-Length: 22\r\n\r\nurls=https://a.example"})
    EXPECT_EQ(roh(anfrage), antwort("JDownloader\r\n")) << anfrage;
  EXPECT_TRUE(e.empfangen().empty());

  // A second program finds the port taken, in its language, and may retry.
  kvtest::Shell zweites(e.ordner.pfad() / "zweite-daten", e.umgebung);
  const Json belegt = fehler("other", "Click'n'Load: Port 9666 ist belegt – läuft noch ein JDownloader? Dort "
                                      "Click'n'Load ausschalten oder ihn beenden.");
  EXPECT_EQ(zweites.rufen("cnl_start"), belegt);
  EXPECT_EQ(zweites.rufen("cnl_start"), belegt);
  zweites.rufen("sprache_setzen", {{"sprache", "en"}});
  EXPECT_EQ(zweites.rufen("cnl_start"), fehler("other", "Click'n'Load: port 9666 is in use – is a JDownloader still "
                                                        "running? Turn off Click'n'Load there or quit it."));
}

TEST(ClickNLoad, PostsHandOnFilteredLinksTheReportedOriginAndContainersAtMostOnceASecond) {
  Empfaenger e;
  const std::string crypted = kvcnl::verschluesseln(
      e.ordner.pfad(), "https://a.example/1\r\nhttps://a.example/1 ftp://x.example/\nHTTP://B.example/\thttps://b.example/2\n"
      "https://b.example/2",
      SCHLUESSEL);
  ASSERT_NE(crypted.find('+'), std::string::npos) << "the payload should show that blanks are read as plus signs";
  // curl as the browser, "crypted" sent unescaped as many pages do (its plus
  // signs arrive as blanks); the form's "source" is not believed, the Origin is.
  EXPECT_EQ(kvcnl::curl(e.ordner.pfad(),
                        {"-H", "Origin: https://links.example.org", "--data-urlencode",
                         "jk=function f(){ return '" + std::string(SCHLUESSEL) + "'; }", "--data", "crypted=" + crypted,
                         "--data-urlencode", "passwords= geheim \n\nzwei", "--data-urlencode", "source=https://erfunden.example/",
                         "http://127.0.0.1:9666/flash/addcrypted2"}),
            antwort("success\r\n"));
  // The next post within the second is refused, and its data dropped. Both
  // connections are open before the first is answered.
  {
    kvcnl::Verbindung erste, zweite;
    erste.senden(post("/flash/add", "urls=https://c.example/"));
    zweite.senden(post("/flash/add", "urls=https://d.example/"));
    erste.schreiben_beenden();
    EXPECT_EQ(erste.alles_lesen(), antwort("failed\r\n"));
    EXPECT_EQ(zweite.alles_lesen(), antwort("failed\r\n"));
  }
  auto empfangen = e.empfangen();
  ASSERT_EQ(empfangen.size(), 1u);
  EXPECT_EQ(empfangen[0], Json::parse(R"({"links":["https://a.example/1","https://b.example/2"],"passwoerter":["geheim","zwei"],)"
                                       R"("quelle":"links.example.org","dlc":null})"));
  for (const auto& zeile : e.sh.ereignis_zeilen) {  // the keys in their fixed order, as written
    const auto ereignis = nlohmann::ordered_json::parse(zeile);
    if (ereignis["event"] != "cnl-empfang") continue;
    std::vector<std::string> schluessel;
    for (const auto& [name, wert] : ereignis["payload"].items()) schluessel.push_back(name);
    EXPECT_EQ(schluessel, (std::vector<std::string>{"links", "passwoerter", "quelle", "dlc"}));
  }

  // A second later: a DLC container with its white space removed; the
  // Referer names the page when there is no Origin. Then two posts without
  // usable data.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(kvcnl::curl(e.ordner.pfad(), {"-H", "Referer: https://dlc.example:8080/seite?x=1", "--data",
                                          "crypted=QUJD+RUZH%0D%0ASElKS0xN", "http://127.0.0.1:9666/flash/addcrypted"}),
            antwort("success\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(roh(post("/flash/addcrypted2", "jk=0" + std::string(SCHLUESSEL) + "&crypted=" + crypted)), antwort("failed\r\n"));
  EXPECT_EQ(roh(post("/flash/add", "urls=ftp://a.example/+HTTPS://b.example/")), antwort("failed\r\n"));
  EXPECT_EQ(kvcnl::curl(e.ordner.pfad(), {"--data", "urls=https://e.example/", "http://127.0.0.1:9666/flash/add/?x=1"}),
            antwort("success\r\n"));
  empfangen = e.empfangen();
  ASSERT_EQ(empfangen.size(), 3u);
  EXPECT_EQ(empfangen[1], Json::parse(R"({"links":[],"passwoerter":[],"quelle":"dlc.example","dlc":"QUJDRUZHSElKS0xN"})"));
  EXPECT_EQ(empfangen[2], Json::parse(R"({"links":["https://e.example/"],"passwoerter":[],"quelle":"unbekannte Seite","dlc":null})"));
}

TEST(ClickNLoad, OversizedSlowAndEarlyClosingPeersGetTheirAnswerAndNoEvent) {
  Empfaenger e;
  // A head over 64 KiB: closed without a reply.
  EXPECT_EQ(roh("GET / HTTP/1.1\r\nX: " + std::string(70'000, 'a') + "\r\n\r\n"), "");
  // A body announced over 3 MiB: 413 without reading it.
  EXPECT_EQ(roh("POST /flash/add HTTP/1.1\r\nContent-Length: 3145729\r\n\r\n"),
            "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n");
  // A peer that closes inside the head: no reply.
  {
    kvcnl::Verbindung v;
    v.senden("POST /flash/add HTTP/1.1\r\nContent-Len");
    v.schreiben_beenden();
    EXPECT_EQ(v.alles_lesen(), "");
  }
  EXPECT_TRUE(e.empfangen().empty());
  // A body of exactly 3 MiB is read; one shorter than announced is used as it came.
  const fs::path gross = e.ordner.pfad() / "gross";
  std::string koerper = "urls=https://gross.example/&x=";
  koerper.append(3'145'728 - koerper.size(), 'x');
  std::ofstream(gross, std::ios::binary) << koerper;
  EXPECT_EQ(kvcnl::curl(e.ordner.pfad(), {"--data-binary", "@" + gross.string(), "http://127.0.0.1:9666/flash/add"}),
            antwort("success\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  {
    kvcnl::Verbindung v;
    v.senden("POST /flash/add HTTP/1.1\r\nContent-Length: 1000\r\n\r\nurls=https://kurz.example/");
    v.schreiben_beenden();
    EXPECT_EQ(v.alles_lesen(), antwort("success\r\n"));
  }
  // A peer that sends nothing holds the receiver until its read times out;
  // the next one waits its turn and is answered.
  {
    kvcnl::Verbindung still;
    ASSERT_TRUE(still.verbunden());
    EXPECT_EQ(roh("GET /flash HTTP/1.1\r\n\r\n"), antwort("JDownloader\r\n"));
    EXPECT_EQ(still.alles_lesen(), "");
  }
  auto empfangen = e.empfangen();
  ASSERT_EQ(empfangen.size(), 2u);
  EXPECT_EQ(empfangen[0]["links"], Json({"https://gross.example/"}));
  EXPECT_EQ(empfangen[1]["links"], Json({"https://kurz.example/"}));
}

struct DlcUmfeld : kvtest::Umfeld {
  DlcUmfeld() : Umfeld(false), sh(shell()) {}
  std::string datei(const std::string& name, const std::string& inhalt) {
    const fs::path p = ordner.pfad() / name;
    std::ofstream(p, std::ios::binary) << inhalt;
    return p.string();
  }
  Json lesen_gewaehlt(const std::string& pfad) {
    sh.dialog({pfad});
    EXPECT_EQ(sh.rufen("dialog|open", {{"multiple", true}}), Json({{"ok", {pfad}}}));
    return sh.rufen("dlc_lesen", {{"path", pfad}});
  }
  kvtest::Shell sh;
};

TEST(DlcLesen, ReadsOnlyPickedDlcFilesOfOneByteTo2MiBAsBase64) {
  DlcUmfeld u;
  const auto dlc = u.datei("liste.DLC", "ABC\n");
  const Json nicht_gewaehlt = fehler("other", "Diese Datei wurde weder gewählt noch hineingezogen.");
  EXPECT_EQ(u.sh.rufen("dlc_lesen", {{"path", dlc}}), nicht_gewaehlt);
  EXPECT_EQ(u.lesen_gewaehlt(dlc), Json({{"ok", "QUJDCg=="}}));
  EXPECT_EQ(u.sh.rufen("dlc_lesen", {{"path", dlc}}), nicht_gewaehlt) << "a pick is good for one call";

  const Json zu_gross = fehler("other", "Die DLC-Datei ist leer oder grösser als 2 MB.");
  const std::string voll(2'097'152, '\xff');
  const std::pair<std::string, Json> faelle[] = {
      {u.datei("liste.txt", "ABC"), fehler("other", "Bitte eine .dlc-Datei wählen.")},
      {u.datei("leer.dlc", ""), zu_gross},
      {u.datei("gross.dlc", voll + "x"), zu_gross},
      {(u.ordner.pfad() / "fehlt.dlc").string(), fehler("io", "Dateifehler: No such file or directory")},
  };
  for (const auto& [pfad, soll] : faelle) EXPECT_EQ(u.lesen_gewaehlt(pfad), soll) << pfad;
  const Json zwei_mib = u.lesen_gewaehlt(u.datei("voll.dlc", voll));
  ASSERT_TRUE(zwei_mib.contains("ok")) << zwei_mib.dump().substr(0, 200);
  EXPECT_EQ(zwei_mib["ok"].get<std::string>().size(), 2'796'204u);
  EXPECT_TRUE(zwei_mib["ok"].get<std::string>().starts_with("////"));

  u.sh.rufen("sprache_setzen", {{"sprache", "en"}});
  EXPECT_EQ(u.sh.rufen("dlc_lesen", {{"path", dlc}}), fehler("other", "This file was neither chosen nor dropped here."));
  EXPECT_EQ(u.lesen_gewaehlt(u.datei("leer2.dlc", "")), fehler("other", "The DLC file is empty or larger than 2 MB."));
}

}  // namespace kvcnl_test
