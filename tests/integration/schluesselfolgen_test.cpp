// The key order of the answers and events whose form the page and other
// readers rely on, read from the lines exactly as the program wrote them:
// uploads, downloads, listings, document states, upload counts and errors.
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "download_hilfen.hpp"

// A namespace of its own: the unity build joins this file with others.
namespace schluesselfolgen_tests {

using kvtest::Json;
using Geordnet = nlohmann::ordered_json;
using Folge = std::vector<std::string>;
namespace fs = std::filesystem;

Folge schluessel(const Geordnet& objekt) {
  Folge f;
  for (const auto& [k, v] : objekt.items()) f.push_back(k);
  return f;
}

// The key sequence of every object of an array (or of the one object) in the answer's "ok" or "err".
std::vector<Folge> folgen(const std::string& zeile, const char* teil = "ok") {
  const Geordnet wert = Geordnet::parse(zeile)[teil];
  std::vector<Folge> aus;
  if (wert.is_array())
    for (const auto& e : wert) aus.push_back(schluessel(e));
  else
    aus.push_back(schluessel(wert));
  return aus;
}

// The key sequences of every element of every payload of the named event.
std::vector<Folge> ereignis_folgen(const kvtest::Shell& sh, const std::string& name) {
  std::vector<Folge> aus;
  for (const auto& z : sh.ereignis_zeilen) {
    const Geordnet e = Geordnet::parse(z);
    if (e["event"] != name) continue;
    for (const auto& el : e["payload"]) aus.push_back(schluessel(el));
  }
  return aus;
}

const Folge UPLOAD = {"id", "name", "size", "sent", "speed", "state", "message", "area"};
const Folge JOB = {"id", "name", "remotePath", "localPath", "total", "done", "speed", "state", "error"};
const Folge ZEILE = {"name", "size", "isDir", "lastModified"};

TEST(Schluesselfolgen, AnswersAndEventsKeepTheirKeyOrder) {
  kvtest::Umfeld u;
  u.dienst.nutzer_anlegen("anna", {"pw", false, "", "perso_quota=100000000"});
  u.dienst.baum().datei("/Persoenlich/Brief.txt", "Hallo", "anna");
  u.dienst.baum().datei("/Persoenlich/Ordner/a.txt", "a", "anna");
  auto sh = u.shell();
  ASSERT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), kvtest::OK_NULL);

  // Uploads: the answer, the count and the event.
  const fs::path lokal = u.ordner.pfad() / "lokal.txt";
  std::ofstream(lokal) << "inhalt";
  ASSERT_EQ(sh.dialog({lokal.string()}), kvtest::OK_NULL);
  ASSERT_EQ(sh.rufen("dialog|open", {{"multiple", true}}), Json({{"ok", {lokal.string()}}}));
  sh.ereignis_zeilen.clear();
  sh.rufen("enqueue_uploads", {{"paths", {lokal.string()}}, {"persoDir", "/Persoenlich"}, {"free", nullptr}});
  EXPECT_EQ(folgen(sh.letzte_antwort), (std::vector<Folge>{{"accepted", "skipped"}}));
  Json liste;
  for (int i = 0; i < 400; ++i) {
    liste = sh.rufen("uploads")["ok"];
    if (!liste.empty() && liste[0]["state"] == "done") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(folgen(sh.letzte_antwort), (std::vector<Folge>{UPLOAD}));
  const auto gemeldet = ereignis_folgen(sh, "uploads-changed");
  ASSERT_FALSE(gemeldet.empty());
  EXPECT_EQ(gemeldet, std::vector<Folge>(gemeldet.size(), UPLOAD));

  // A listing and a document's state.
  sh.rufen("list_dir", {{"path", "/Persoenlich"}});
  const auto zeilen = folgen(sh.letzte_antwort);
  ASSERT_FALSE(zeilen.empty()) << sh.letzte_antwort;
  EXPECT_EQ(zeilen, std::vector<Folge>(zeilen.size(), ZEILE));
  sh.rufen("dokument_stand", {{"path", "/Persoenlich/Brief.txt"}});
  EXPECT_EQ(folgen(sh.letzte_antwort), (std::vector<Folge>{{"groesse", "geaendert"}}));

  // Downloads: the queue's answer and its event.
  sh.ereignis_zeilen.clear();
  sh.rufen("enqueue", {{"items", {kvtest::item("/Persoenlich/Brief.txt")}}, {"target", (u.ordner.pfad() / "ziel").string()}});
  kvtest::warten_bis_fertig(sh);
  sh.rufen("queue");
  EXPECT_EQ(folgen(sh.letzte_antwort), (std::vector<Folge>{JOB}));
  for (int i = 0; i < 100 && ereignis_folgen(sh, "queue-changed").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sh.rufen("queue");
  }
  const auto jobs = ereignis_folgen(sh, "queue-changed");
  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(jobs, std::vector<Folge>(jobs.size(), JOB));

  // An error: code, then message.
  sh.rufen("list_dir", {{"path", "/Persoenlich/fehlt"}});
  EXPECT_EQ(folgen(sh.letzte_antwort, "err"), (std::vector<Folge>{{"code", "message"}}));
}

}  // namespace schluesselfolgen_tests
