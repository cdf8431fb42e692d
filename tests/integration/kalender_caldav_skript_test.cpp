// CalDAV exchanges against a scripted server for what Radicale never does:
// redirects (303 keeps method and body, five pass, six fail, to http or to
// another origin refused), an answer over 50 MiB, a silent server, and an
// event query answered with server-expanded occurrences.
#include <gtest/gtest.h>

#include <fstream>

#include "app/sprache.hpp"
#include "kalender/caldav.hpp"
#include "kalender/holen.hpp"
#include "kalender/zustand.hpp"
#include "nginx_peer.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kvtest {
namespace {

namespace kdbx = kv::tresor::kdbx;
using kv::kalender::CaldavZugang;

struct SkriptServer {
  kv::testing::TempOrdner ordner;
  kvfake::Zertifikate zert = kvfake::test_ca_erzeugen(ordner.pfad() / "zert", "Skript CA");
  int port = kv::testing::freier_port();
  std::unique_ptr<Kind> kind;
  kv::testing::Umgebung ca{"KORVANE_MAIL_CA", zert.ca.string()};

  SkriptServer() {
    kind = std::make_unique<Kind>(std::vector<std::string>{"python3", std::string(KV_SOURCE_DIR) + "/tests/tools/caldav_skript.py",
                                                           std::to_string(port), zert.zertifikat.string(),
                                                           zert.schluessel.string(), (ordner.pfad() / "log").string()},
                                  Umgebung{}, false);
    for (int i = 0; i < 200 && !port_offen(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(port_offen(port)) << "the scripted server did not start (python3 needed)";
  }
  ~SkriptServer() { ::kill(kind->pid(), SIGTERM); }
  std::string basis() const { return "https://127.0.0.1:" + std::to_string(port); }
  CaldavZugang zugang() const {
    CaldavZugang z;
    z.basis = basis();
    z.benutzer = "anna@example.org";
    z.passwort = "geheim-wort";
    return z;
  }
  std::vector<Json> log() const {
    std::vector<Json> out;
    std::ifstream in(ordner.pfad() / "log");
    for (std::string z; std::getline(in, z);) out.push_back(Json::parse(z));
    return out;
  }
};

TEST(KalenderCaldavSkript, RedirectsSizeAndSilence) {
  kv::sprache_einstellen("de");
  SkriptServer s;
  const auto z = s.zugang();
  struct Fall {
    std::string ziel;
    std::string ergebnis;  // the answer text, or the error
    int sendungen;
  } faelle[] = {
      {"/siehe-anders", "PROPFIND <x/>", 2},
      {"/umleiten/5", "PROPFIND <x/>", 6},
      {"/umleiten/6", "Zu viele Weiterleitungen beim Kalender-Server.", 6},
      {"/zu-http", "CalDAV nur über HTTPS.", 1},
      {"/fremd", "CalDAV: Weiterleitung auf fremden Server abgelehnt.", 1},
      {"/gross", "Kalender-Server: Antwort zu gross.", 1},
  };
  for (const auto& f : faelle) {
    const auto vorher = s.log().size();
    auto r = kv::kalender::caldav_http(z, "PROPFIND", f.ziel, {{"Depth", "0"}}, std::string("<x/>"));
    EXPECT_EQ(r ? r->text : kv::api_fehler_text(r.error()), f.ergebnis) << f.ziel;
    const auto log = s.log();
    EXPECT_EQ(log.size() - vorher, static_cast<std::size_t>(f.sendungen)) << f.ziel;
    for (auto i = vorher; i < log.size(); ++i) {
      EXPECT_EQ(log[i]["methode"], "PROPFIND");
      EXPECT_EQ(log[i]["body"], "<x/>");
      EXPECT_EQ(log[i]["auth"], true);
    }
  }
  // A silent server meets the request's time limit; the password never shows.
  auto kurz = z;
  kurz.zeitlimit = std::chrono::seconds(1);
  auto still = kv::kalender::caldav_http(kurz, "GET", "/still", {}, std::nullopt);
  ASSERT_FALSE(still);
  const std::string text = kv::api_fehler_text(still.error());
  EXPECT_TRUE(text.starts_with("Kalender-Server nicht erreichbar: ")) << text;
  EXPECT_EQ(text.find("geheim"), std::string::npos);
  EXPECT_EQ(text.find("YW5uYU"), std::string::npos);  // base64 of the user
  // References leave the server before anything is sent.
  const auto vorher = s.log().size();
  EXPECT_FALSE(kv::kalender::caldav_http(z, "GET", "https://localhost:1/x", {}, std::nullopt));
  EXPECT_EQ(s.log().size(), vorher);
}

TEST(KalenderCaldavSkript, DiscoveryAndServerExpandedOccurrences) {
  kv::sprache_einstellen("de");
  SkriptServer s;
  kv::testing::Umgebung tz("TZ", "Europe/Zurich");
  kv::testing::Umgebung basis("KORVANE_CALDAV_GMX", s.basis());
  kdbx::Database db = kdbx::new_database("Root", kdbx::test::at(1600000000));
  auto& mail = kdbx::create_group(db.root, "Mail", kdbx::test::at(1600000000));
  auto& e = kdbx::create_entry(mail, kdbx::test::at(1600000000));
  for (auto [k, v] : {std::pair{"Title", "Anna"}, {"UserName", "anna@example.org"}, {"Mail-Anbieter", "gmx"},
                      {"Mail-IMAP", "i|993"}, {"Mail-SMTP", "s|465"}, {"Password", "geheim-wort"}})
    kdbx::set_field(e, k, v, false);
  const std::string id = kdbx::uuid_to_text(e.uuid);
  kv::kalender::KalenderZustand z;
  z.tresor = std::make_shared<kv::tresor::TresorHalter>();
  kv::tresor::TresorOffen offen;
  offen.db = std::move(db);
  z.tresor->zustand = std::move(offen);

  using namespace std::chrono;
  const auto von = kv::kalender::LokaleZeit(local_days(2026y / January / 1));
  const auto bis = kv::kalender::LokaleZeit(local_days(2026y / February / 1));
  auto daten = kv::kalender::kalender_konto_holen(z, id, "gmx", "anna@example.org", "Europe/Zurich", von, bis);
  ASSERT_TRUE(daten) << daten.error().text;
  ASSERT_EQ(daten->kalender.size(), 1u);
  EXPECT_TRUE(daten->kalender[0].standard);
  ASSERT_EQ(daten->termine.size(), 2u);
  EXPECT_EQ(daten->termine[0].id, "/home/k/s.ics#2026-01-05T10:00:00");
  EXPECT_EQ(daten->termine[1].id, "/home/k/s.ics#2026-01-12T10:00:00");
  EXPECT_EQ(daten->termine[1].serie, (kv::kalender::Serie{"/home/k/s.ics", "instanz"}));
  EXPECT_EQ(daten->termine[1].etag, "\"s1\"");
  // /.well-known/caldav answered 404, so "/" gave the principal.
  const auto log = s.log();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0]["pfad"], "/.well-known/caldav");
  EXPECT_EQ(log[1]["pfad"], "/");
  EXPECT_EQ(log[4]["methode"], "REPORT");
  EXPECT_NE(log[4]["body"].get<std::string>().find(R"(<c:expand start="20251231T230000Z" end="20260131T230000Z"/>)"),
            std::string::npos);
}

}  // namespace
}  // namespace kvtest
