// dokument_vergleich   (starts its own Xvfb; run by hand)
// Loads and saves a 100 MiB document through the page's document helpers in
// the real window against the fake service on loopback, and moves the same
// bytes with curl (download, then upload) for comparison, and has the page
// fetch the same bytes over plain loopback HTTP. Prints the times,
// their ratios, and how far the program's and the web process's resident
// memory rose above what they held before, in multiples of the document.
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <httplib.h>

#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "fenster_prozesse.hpp"

namespace {

using namespace kve2e;
using Uhr = std::chrono::steady_clock;
using kvbench::programm_prozesse;
using kvbench::status_kib;

constexpr std::size_t GROESSE = 104'857'600;
const std::string PFAD = "/Persoenlich/Gross.txt";

double sekunden_seit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

double curl_lauf(const std::vector<std::string>& args) {
  auto t = Uhr::now();
  Kind k(args);
  auto code = k.warten(600s);
  if (!code || *code != 0) ADD_FAILURE() << "curl failed: " << args.back();
  return sekunden_seit(t);
}

// A plain HTTP server on loopback; it stops on every way out of the test, so
// a failed assertion still ends the display, the driver and the fake.
struct RohDienst {
  httplib::Server server;
  std::thread faden;
  int starten() {
    const int port = server.bind_to_any_port("127.0.0.1");
    faden = std::thread([this] { server.listen_after_bind(); });
    return port;
  }
  void stoppen() {
    server.stop();
    if (faden.joinable()) faden.join();
  }
  ~RohDienst() { stoppen(); }
};

class Dokumente : public Fenster {};

TEST_F(Dokumente, LoadAndSave100MiBAgainstCurl) {
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=10000000000"});
  std::string inhalt(GROESSE, 'a');
  for (std::size_t i = 79; i < inhalt.size(); i += 80) inhalt[i] = '\n';
  dienst.baum().datei(PFAD, inhalt);
  const fs::path datei = daten_.pfad() / "gross.txt";
  std::ofstream(datei, std::ios::binary) << inhalt;

  // The engine's own network path for comparison: the same bytes over plain
  // HTTP on loopback (the page's policy allows http://127.0.0.1), fetched by the page.
  RohDienst roh;
  roh.server.Get("/gross", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_content(inhalt, "application/octet-stream");
  });
  const int roh_port = roh.starten();

  // curl: a token, the download, the upload.
  const std::string ca = dienst.zertifikate().ca.string(), api = dienst.basis() + "/api/v2/user/";
  Kind tok({"sh", "-c", "curl -s --cacert \"$1\" -u anna:geheim-1 \"$2\" > \"$3\"", "sh", ca, api + "token",
            (daten_.pfad() / "token.json").string()});
  ASSERT_EQ(tok.warten(30s), 0);
  std::ifstream tin(daten_.pfad() / "token.json");
  const std::string token = json::parse(tin)["access_token"];
  const std::string bearer = "Authorization: Bearer " + token;
  const double curl_laden = curl_lauf({"curl", "-s", "-o", "/dev/null", "--cacert", ca, "-H", bearer, api + "files?path=" + PFAD});
  const double curl_speichern = curl_lauf({"curl", "-s", "-o", "/dev/null", "--cacert", ca, "-H", bearer, "-H",
                                           "Content-Type: application/octet-stream", "--data-binary", "@" + datei.string(),
                                           api + "files/upload?path=/Persoenlich/Kopie.txt"});

  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  Treiber t(daten_.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));
  auto an = t.skript(seite("await b.invoke('login', {username: 'anna', password: 'geheim-1', remember: false});"
                           "const d = await window.__kvDokumente(); return typeof d.dokumentLaden;"));
  ASSERT_EQ(wert(an), "function") << an.dump();
  const auto prozesse = programm_prozesse(daten_.pfad());
  ASSERT_GE(prozesse.size(), 2u) << "program and web process not found";
  std::vector<long> vorher;
  for (pid_t p : prozesse) vorher.push_back(status_kib(p, "VmRSS"));

  auto r = t.skript(seite(
      "const d = await window.__kvDokumente();"
      "const t0 = performance.now();"
      "const bytes = await d.dokumentLaden('perso', '" + PFAD + "');"
      "const t1 = performance.now();"
      "const antwort = await d.dokumentSpeichern('" + PFAD + "', bytes, null, true);"
      "const t2 = performance.now();"
      "window.__kvBytes = bytes;"
      "return [bytes.length, antwort, (t1 - t0) / 1000, (t2 - t1) / 1000];"));
  auto w = wert(r);
  ASSERT_TRUE(w.is_array()) << r.dump();
  EXPECT_EQ(w[0], GROESSE);
  EXPECT_EQ(w[1], "gespeichert");
  // Peaks are read before the steps below, which are not part of load or save.
  std::vector<long> spitze;
  for (pid_t p : prozesse) spitze.push_back(status_kib(p, "VmHWM"));
  auto roh_lauf = wert(t.skript(seite("const t = performance.now();"
                                      "const n = (await (await fetch('http://127.0.0.1:" + std::to_string(roh_port) +
                                      "/gross')).arrayBuffer()).byteLength;"
                                      "return [n, (performance.now() - t) / 1000];")));
  ASSERT_TRUE(roh_lauf.is_array()) << roh_lauf.dump();
  EXPECT_EQ(roh_lauf[0], GROESSE);
  roh.stoppen();
  inhalt.clear();
  inhalt.shrink_to_fit();
  const double laden = w[2], speichern = w[3], roh_zeit = roh_lauf[1];
  std::printf("document %zu bytes\n", GROESSE);
  std::printf("load: page %.2f s, curl %.2f s, ratio %.2f (goal at most 2)\n", laden, curl_laden, laden / curl_laden);
  std::printf("  the same bytes fetched by the page over plain loopback HTTP: %.2f s (the engine's own path)\n", roh_zeit);
  std::printf("save: page %.2f s, curl %.2f s, ratio %.2f (goal at most 2)\n", speichern, curl_speichern,
              speichern / curl_speichern);
  auto b64 = t.skript(seite("const t = performance.now(); (await window.__kvDokumente()).base64(window.__kvBytes);"
                            "return (performance.now() - t) / 1000;"));
  std::printf("base64 of the document in the page (the save sends raw bytes): %.2f s\n", wert(b64).get<double>());
  for (std::size_t i = 0; i < prozesse.size(); ++i) {
    const long hoch = spitze[i];
    std::printf("%s %d: resident before %ld MiB, peak %ld MiB, rise %.2f × the document (goal under 4)\n", i ? "web process" : "program", prozesse[i],
                vorher[i] / 1024, hoch / 1024, static_cast<double>(hoch - vorher[i]) * 1024.0 / GROESSE);
  }
  EXPECT_EQ(dienst.baum().inhalt(PFAD).value_or("").size(), GROESSE);
}

}  // namespace
