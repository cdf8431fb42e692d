// CalDAV exchanges against a scripted server for what Radicale never does:
// redirects (303 keeps method and body, five pass, six fail, to http or to
// another origin refused), an answer over 50 MiB, a silent server, and an
// event query answered with server-expanded occurrences. And the calendar of
// Graph accounts against the Graph and OAuth stand-ins: the access token and
// its reuse, calendars and paged events, and the exact requests of saving,
// deleting and answering.
#include <gtest/gtest.h>

#include <fstream>
#include <shared_mutex>
#include <thread>

#include "basis/sprache.hpp"
#include "app/zustaende.hpp"
#include "fake_oauth.hpp"
#include "kalender/abgleich.hpp"
#include "kalender/caldav.hpp"
#include "kalender/holen.hpp"
#include "kalender/termine.hpp"
#include "kalender/zustand.hpp"
#include "mail/graph.hpp"
#include "nginx_peer.hpp"
#include "tresor/dienste_mail.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "tresor_dienste_hilfen.hpp"

namespace kvtest {
namespace {

namespace kdbx = kv::tresor::kdbx;
using kv::kalender::CaldavZugang;

// Runs the Python server as a child process over TLS. The order of the members matters: the
// certificates are written into ordner, and ca points the program at their CA for as long as this
// object lives.
struct CaldavSkriptServer {
  kv::testing::TempOrdner ordner;
  kvfake::Zertifikate zert = kvfake::test_ca_erzeugen(ordner.pfad() / "zert", "Skript CA");
  int port = kv::testing::freier_port();
  std::unique_ptr<Kind> kind;
  kv::testing::Umgebung ca{"KORVANE_MAIL_CA", zert.ca.string()};

  CaldavSkriptServer() {
    kind = std::make_unique<Kind>(std::vector<std::string>{"python3", std::string(KV_SOURCE_DIR) + "/tests/tools/caldav_skript.py",
                                                           std::to_string(port), zert.zertifikat.string(),
                                                           zert.schluessel.string(), (ordner.pfad() / "log").string()},
                                  Umgebung{}, false);
    // Waits up to 10 seconds for the port. A failure here is only recorded, so the test goes on
    // and its requests fail as well.
    for (int i = 0; i < 200 && !port_offen(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(port_offen(port)) << "the scripted server did not start (python3 needed)";
  }
  ~CaldavSkriptServer() { ::kill(kind->pid(), SIGTERM); }
  std::string basis() const { return "https://127.0.0.1:" + std::to_string(port); }
  CaldavZugang zugang() const {
    CaldavZugang z;
    z.basis = basis();
    z.benutzer = "anna@example.org";
    z.passwort = "geheim-wort";
    return z;
  }
  // The server writes one JSON object per line and the file is read afresh on each call. Tests
  // compare sizes before and after a step to see what that step sent.
  std::vector<Json> log() const {
    std::vector<Json> out;
    std::ifstream in(ordner.pfad() / "log");
    for (std::string z; std::getline(in, z);) out.push_back(Json::parse(z));
    return out;
  }
};

TEST(KalenderCaldavSkript, RedirectsSizeAndSilence) {
  kv::sprache_einstellen("de");
  CaldavSkriptServer s;
  const auto z = s.zugang();
  struct Fall {
    std::string ziel;
    std::string ergebnis;  // the answer text, or the error
    // How many requests reach the server, the first one included. Five redirects make 1 + 5 = 6.
    // With six the count is also 6, because the last redirect is refused and not followed.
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
    // The log runs on across all cases, so each case looks only at the lines added after this
    // point.
    const auto vorher = s.log().size();
    auto r = kv::kalender::caldav_http(z, "PROPFIND", f.ziel, {{"Depth", "0"}}, std::string("<x/>"));
    EXPECT_EQ(r ? r->text : kv::api_fehler_text(r.error()), f.ergebnis) << f.ziel;
    const auto log = s.log();
    EXPECT_EQ(log.size() - vorher, static_cast<std::size_t>(f.sendungen)) << f.ziel;
    // Every hop has to repeat the method, the body and the login, not only the first request.
    for (auto i = vorher; i < log.size(); ++i) {
      EXPECT_EQ(log[i]["methode"], "PROPFIND");
      EXPECT_EQ(log[i]["body"], "<x/>");
      EXPECT_EQ(log[i]["auth"], true);
    }
  }
  // A silent server meets the request's time limit; the password never shows.
  auto kurz = z;
  // Set on a copy, so the request further down still uses the normal limit.
  kurz.zeitlimit = std::chrono::seconds(1);
  auto still = kv::kalender::caldav_http(kurz, "GET", "/still", {}, std::nullopt);
  ASSERT_FALSE(still);
  const std::string text = kv::api_fehler_text(still.error());
  EXPECT_TRUE(text.starts_with("Kalender-Server nicht erreichbar: ")) << text;
  EXPECT_EQ(text.find("geheim"), std::string::npos);
  EXPECT_EQ(text.find("YW5uYU"), std::string::npos);  // base64 of the user
  // References leave the server before anything is sent.
  const auto vorher = s.log().size();
  // The port differs from the server's, which makes the absolute address a foreign one. The
  // unchanged log shows that the configured server was not asked either.
  EXPECT_FALSE(kv::kalender::caldav_http(z, "GET", "https://localhost:1/x", {}, std::nullopt));
  EXPECT_EQ(s.log().size(), vorher);
}

// The calendar state over an open vault holding one "gmx" account whose
// CalDAV base is the scripted server; the clock stands on 2026-01-10.
struct CaldavKontoUmfeld {
  // Declared first, because basis below takes the address from it and the variable has to be set
  // before the first sync.
  CaldavSkriptServer s;
  kv::testing::Umgebung tz{"TZ", "Europe/Zurich"};
  kv::testing::Umgebung basis{"KORVANE_CALDAV_GMX", s.basis()};
  kv::kalender::KalenderZustand z;
  std::string id;
  // Noon in UTC, 13:00 in Zurich. The event of 5 January is already past on this clock and still
  // belongs to the sync window.
  std::chrono::system_clock::time_point jetzt =
      std::chrono::sys_days(std::chrono::year(2026) / 1 / 10) + std::chrono::hours(12);

  CaldavKontoUmfeld() {
    kv::sprache_einstellen("de");
    // The vault exists in memory only, with neither file nor key. That is enough as long as
    // nothing is saved.
    kdbx::Database db = kdbx::new_database("Root", kdbx::test::at(1600000000));
    auto& mail = kdbx::create_group(db.root, "Mail", kdbx::test::at(1600000000));
    auto& e = kdbx::create_entry(mail, kdbx::test::at(1600000000));
    for (auto [k, v] : {std::pair{"Title", "Anna"}, {"UserName", "anna@example.org"}, {"Mail-Anbieter", "gmx"},
                        {"Mail-IMAP", "i|993"}, {"Mail-SMTP", "s|465"}, {"Password", "geheim-wort"}})
      kdbx::set_field(e, k, v, false);
    // Taken before db is moved into the vault further down; afterwards e must no longer be used.
    id = kdbx::uuid_to_text(e.uuid);
    z.tresor = std::make_shared<kv::tresor::TresorHalter>();
    kv::tresor::TresorOffen offen;
    offen.db = std::move(db);
    z.tresor->zustand = std::move(offen);
    // The clock reads jetzt through this, so a test moves time by changing the member. The object
    // must therefore stay where it was built.
    z.uhr = [this] { return jetzt; };
  }
  // How the server answers the event query from now on.
  void modus(const std::string& art) {
    // The switch travels as a POST to the same server and lands in its log too. Code that counts
    // requests around it has to filter by method, as berichte() does.
    auto r = kv::kalender::caldav_http(s.zugang(), "POST", "/modus/" + art, {}, std::nullopt);
    ASSERT_TRUE(r && r->status == 200) << art;
  }
  std::size_t berichte() const {
    std::size_t n = 0;
    for (const auto& l : s.log()) n += l["methode"] == "REPORT";
    return n;
  }
  // Copies the ids under the lock and releases it on return, so callers can start the next sync
  // without holding anything.
  std::vector<std::string> termine() {
    std::shared_lock lock(z.daten_lock);
    std::vector<std::string> out;
    for (const auto& t : z.daten.termine) out.push_back(t.id);
    return out;
  }
};

// An occurrence's id is the path of its series, a # and the local start. The two lie a week apart.
const std::vector<std::string> ZWEI_VORKOMMEN = {"/home/k/s.ics#2026-01-05T10:00:00", "/home/k/s.ics#2026-01-12T10:00:00"};

TEST(KalenderCaldavSkript, AnAnswerBrokenOffBySilenceOrAResetKeepsTheEventsAndSaysSo) {
  CaldavKontoUmfeld u;
  // This first sync fills the cache; without it there would be no events to keep in the cases
  // below.
  ASSERT_TRUE(kv::kalender::kalender_abgleichen(u.z));
  ASSERT_EQ(u.termine(), ZWEI_VORKOMMEN);
  // The longest silence: well below the server's 20 s, and long enough that
  // a loaded machine answers the requests before the broken one in time.
  u.z.caldav_zeitlimit = std::chrono::seconds(5);
  for (std::string art : {"still", "trennen"}) {
    u.modus(art);
    // The sync as a whole succeeds even though its only account failed. The failure is stored with
    // the account instead.
    ASSERT_TRUE(kv::kalender::kalender_abgleichen(u.z)) << art;
    EXPECT_EQ(u.termine(), ZWEI_VORKOMMEN) << art;
    // Taken only after termine(), which locks the same mutex itself.
    std::shared_lock lock(u.z.daten_lock);
    ASSERT_EQ(u.z.daten.konten.size(), 1u);
    const auto fehler = u.z.daten.konten[0].fehler.value_or("");
    EXPECT_TRUE(fehler.starts_with("Kalender-Server: Antwort abgebrochen: ")) << art << ": " << fehler;
    // The calendar list survives as well, not just the events.
    EXPECT_EQ(u.z.daten.konten[0].kalender.size(), 1u) << art;
  }
  // Back to whole answers: the account has no error again.
  u.modus("normal");
  // A whole answer has to clear the stored error, or the account would look broken from then on.
  ASSERT_TRUE(kv::kalender::kalender_abgleichen(u.z));
  std::shared_lock lock(u.z.daten_lock);
  EXPECT_FALSE(u.z.daten.konten.at(0).fehler);
}

TEST(KalenderCaldavSkript, ASyncOverlappingASignOutOrAVaultLockDropsItsResult) {
  // Sign-out alone, both together, lock alone. With both, the outcome of the sign-out is the one
  // that counts.
  struct Fall {
    bool abmelden, sperren;
  } faelle[] = {{true, false}, {true, true}, {false, true}};
  for (const auto& f : faelle) {
    SCOPED_TRACE(std::string(f.abmelden ? "sign-out" : "") + (f.sperren ? " vault lock" : ""));
    CaldavKontoUmfeld u;
    ASSERT_TRUE(kv::kalender::kalender_abgleichen(u.z));
    ASSERT_EQ(u.termine(), ZWEI_VORKOMMEN);
    std::optional<std::string> stand;
    {
      std::shared_lock lock(u.z.daten_lock);
      stand = u.z.daten.stand;
    }
    // Moves the clock so that a sync which did store its result would leave a different stand.
    // Without this the comparison at the end could not tell the two apart.
    u.jetzt += std::chrono::minutes(5);
    // The server now holds back the answer to the event query until /freigeben arrives, which
    // keeps the sync in the middle of its work.
    u.modus("halten");
    const auto vorher = u.berichte();
    std::optional<std::expected<void, kv::ApiFehler>> ergebnis;
    // The sync blocks, so it runs in its own thread. ergebnis is written there and may be read
    // here only after join.
    std::thread sync([&] { ergebnis = kv::kalender::kalender_abgleichen(u.z); });
    // Waits up to 10 seconds for the new REPORT in the log. Only then is the sync known to be past
    // its start and waiting for events.
    for (int i = 0; i < 400 && u.berichte() == vorher; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(u.berichte(), vorher + 1) << "the event query was not held";
    if (f.abmelden) kv::kalender::kalender_abmelden(u.z);
    if (f.sperren) u.z.tresor->sperren();
    // Goes out on a separate request and has to come before join, which would otherwise wait for
    // an answer that is still being held.
    auto frei = kv::kalender::caldav_http(u.s.zugang(), "POST", "/freigeben", {}, std::nullopt);
    EXPECT_TRUE(frei && frei->status == 200);
    sync.join();
    ASSERT_TRUE(ergebnis);
    std::shared_lock lock(u.z.daten_lock);
    // Signing out empties the state and the overlapped sync must not fill it again. It still
    // reports success, even when the vault was locked as well.
    if (f.abmelden) {
      // The previous user's calendar does not come back.
      EXPECT_TRUE(*ergebnis);
      EXPECT_TRUE(u.z.daten.konten.empty());
      EXPECT_TRUE(u.z.daten.termine.empty());
      EXPECT_FALSE(u.z.daten.stand);
    } else {
      // The accounts cannot be listed at the end: the cache stays as it was.
      ASSERT_FALSE(*ergebnis);
      EXPECT_EQ(ergebnis->error().text, "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.");
      // Still the time of the first sync, five minutes earlier on the test clock.
      EXPECT_EQ(u.z.daten.stand, stand);
      EXPECT_EQ(u.z.daten.termine.size(), 2u);
    }
  }
}

TEST(KalenderCaldavSkript, DiscoveryAndServerExpandedOccurrences) {
  CaldavKontoUmfeld u;
  const auto& s = u.s;
  auto& z = u.z;
  const std::string& id = u.id;

  using namespace std::chrono;
  // Both ends are local midnights without a zone; the zone name is passed separately to the call
  // below.
  const auto von = kv::kalender::LokaleZeit(local_days(2026y / January / 1));
  const auto bis = kv::kalender::LokaleZeit(local_days(2026y / February / 1));
  // Fetches one account directly and returns the data, without going through the cache of the
  // calendar state.
  auto daten = kv::kalender::kalender_konto_holen(z, id, "gmx", "anna@example.org", "Europe/Zurich", von, bis);
  ASSERT_TRUE(daten) << daten.error().text;
  ASSERT_EQ(daten->kalender.size(), 1u);
  EXPECT_TRUE(daten->kalender[0].standard);
  ASSERT_EQ(daten->termine.size(), 2u);
  EXPECT_EQ(daten->termine[0].id, "/home/k/s.ics#2026-01-05T10:00:00");
  EXPECT_EQ(daten->termine[1].id, "/home/k/s.ics#2026-01-12T10:00:00");
  // An expanded occurrence points back to its series by path and is marked as an instance.
  EXPECT_EQ(daten->termine[1].serie, (kv::kalender::Serie{"/home/k/s.ics", "instanz"}));
  EXPECT_EQ(daten->termine[1].etag, "\"s1\"");
  // /.well-known/caldav answered 404, so "/" gave the principal.
  const auto log = s.log();
  // Counting from index 0 works because setting up the environment sends nothing to the server.
  // The size is asserted first, since the lines below read up to log[4].
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0]["pfad"], "/.well-known/caldav");
  EXPECT_EQ(log[1]["pfad"], "/");
  EXPECT_EQ(log[4]["methode"], "REPORT");
  // The window goes out in UTC. Zurich is one hour ahead in winter, so 1 January 00:00 becomes 31
  // December 23:00 and 1 February becomes 31 January 23:00.
  EXPECT_NE(log[4]["body"].get<std::string>().find(R"(<c:expand start="20251231T230000Z" end="20260131T230000Z"/>)"),
            std::string::npos);
}

// The fields every event request selects, as written out in the calendar's requests.
const std::string TERMIN_FELDER =
    "id,subject,start,end,isAllDay,location,bodyPreview,attendees,organizer,isOrganizer,responseStatus,"
    "reminderMinutesBeforeStart,isReminderOn,seriesMasterId,type,lastModifiedDateTime,webLink,isCancelled";

using kvfake::GraphAntwort;

// An open local vault with an "m365" account signed in as "rt-anna", the
// calendar state on a test clock, Graph and the token endpoint as stand-ins.
struct GraphKalenderUmfeld {
  kv::testing::TempOrdner ordner;
  kvfake::Zertifikate zert = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  kvfake::FakeGraph graph{zert};
  kvfake::FakeOAuth oauth{zert};
  kv::tresor::TresorHalter h;
  kv::kalender::KalenderZustand z;
  // 2027-01-15 08:00 UTC. Events meant to fall into the sync window have to be dated around this
  // day.
  std::chrono::system_clock::time_point jetzt{std::chrono::seconds(1800000000)};
  std::string konto;
  kv::testing::Umgebung tz{"TZ", "Europe/Zurich"};
  kv::testing::Umgebung graph_basis{"KORVANE_GRAPH_BASIS", graph.basis()};
  kv::testing::Umgebung oauth_basis{"KORVANE_OAUTH_MICROSOFT", oauth.basis()};
  kv::testing::Umgebung ca{"KORVANE_MAIL_CA", zert.ca.string()};

  GraphKalenderUmfeld() {
    kv::sprache_einstellen("de");
    h.datenordner = ordner.pfad() / "daten";
    h.ort = ordner.pfad() / "tresor.kdbx";
    kdbx::Database db = kdbx::new_database("Root", kdbx::test::at(1600000000));
    // Makes the key derivation cheap, since the vault is really written to disk here and again
    // when a refresh token changes.
    db.settings.kdf = kdbx::test::tiny_kdf();
    gruppe_in(db.root, "Mail");
    kv::tresor::TresorOffen offen;
    offen.db = std::move(db);
    offen.schluessel = schluessel();
    h.zustand = std::move(offen);
    // fehler gives the empty text on success, so a failed save shows its message in the test
    // output.
    EXPECT_EQ(fehler(kv::tresor::tresor_speichern(h)), "");
    // A pointer that owns nothing: it refers to the member h and will not delete it. h is declared
    // before z and therefore outlives it.
    z.tresor = std::shared_ptr<kv::tresor::TresorHalter>(std::shared_ptr<void>{}, &h);
    z.mail = std::make_shared<kv::app::MailZustand>();
    z.uhr = [this] { return jetzt; };
    // The token endpoint has to know this token before the first access token is asked for.
    oauth.refresh_token_anlegen("rt-anna", "anna@example.org");
    konto = konto_anlegen("m365", "rt-anna");
  }
  // Writes an OAuth account into the vault and returns its id. Without refresh the account exists
  // but has no login stored, which is one of the error cases below.
  std::string konto_anlegen(const std::string& anbieter, const std::optional<std::string>& refresh) {
    kv::tresor::MailSpeichern k;
    k.anbieterId = anbieter;
    k.anzeigename = "Anna";
    k.adresse = "anna@example.org";
    k.imap = {"imap.example.org", 993, kv::tresor::MailTls::ssl};
    k.smtp = {"smtp.example.org", 465, kv::tresor::MailTls::ssl};
    k.auth = kv::tresor::MailAuth::oauth2;
    if (refresh) k.oauthRefresh = kdbx::SecretString(*refresh);
    auto id = kv::tresor::mail_konto_schreiben(h, k);
    // The text after << is evaluated only on failure, so error() is not called on a successful
    // result.
    EXPECT_TRUE(id) << id.error().text;
    return id.value_or("");
  }
  // Puts token and error into one string, so a single comparison covers both; errors start with
  // err:.
  std::string token(const std::string& id) {
    auto t = kv::kalender::kalender_graph_token(z, id);
    return t ? *t : "err:" + t.error().text;
  }
  // Each request to the token endpoint counts as one grant. If the number stays the same, the
  // token came from memory.
  std::size_t grants() const { return oauth.formulare("/common/oauth2/v2.0/token").size(); }
  // The requests to Graph with this method, as "target body".
  std::vector<std::string> gesendet(const std::string& methode) const {
    std::vector<std::string> out;
    for (const auto& a : graph.anfragen())
      if (a.methode == methode) out.push_back(a.ziel + (a.koerper.empty() ? "" : " " + a.koerper));
    return out;
  }
};

TEST(KalenderGraph, TheAccessTokenIsReusedUntilThirtySecondsBeforeItsEnd) {
  GraphKalenderUmfeld u;
  // Each grant now hands out a new refresh token as well, which the program has to store in order
  // to sign in the next time.
  u.oauth.rotieren = true;
  u.oauth.expires_in = 3600;  // kept until 3540 seconds from now
  const std::string erstes = u.token(u.konto);
  ASSERT_EQ(erstes.rfind("at-", 0), 0u) << erstes;
  auto form = u.oauth.formulare("/common/oauth2/v2.0/token").at(0);
  EXPECT_EQ(form["scope"], "https://graph.microsoft.com/Calendars.ReadWrite offline_access openid email");
  EXPECT_EQ(form["refresh_token"], "rt-anna");
  // The rotated refresh token went to the vault.
  auto gelesen = kv::tresor::mail_konto_lesen(u.h, u.konto);
  ASSERT_TRUE(gelesen && gelesen->oauthRefresh);
  // Only the difference is checked here. That the stored token is the right one follows below,
  // where the second grant has to send it.
  EXPECT_NE(std::string(gelesen->oauthRefresh->view()), "rt-anna");
  // The token is kept for 3600 - 60 = 3540 seconds; after 3509 of them 31 are left, which is still
  // enough to reuse it.
  u.jetzt += std::chrono::seconds(3509);  // 31 seconds left
  EXPECT_EQ(u.token(u.konto), erstes);
  EXPECT_EQ(u.grants(), 1u);
  // At exactly 30 seconds left the token is no longer used and a new one is fetched.
  u.jetzt += std::chrono::seconds(1);  // 30 seconds left
  const std::string zweites = u.token(u.konto);
  EXPECT_NE(zweites, erstes);
  EXPECT_EQ(u.grants(), 2u);
  EXPECT_EQ(u.oauth.formulare("/common/oauth2/v2.0/token").at(1)["refresh_token"],
            std::string(gelesen->oauthRefresh->view()));
  // A lifetime of 60 seconds or less is stored already expired.
  u.oauth.expires_in = 60;
  // Well past the end of the second token, so the next call has to fetch. The call after it
  // fetches again because 60 - 60 leaves no time at all: 2 + 2 = 4 grants.
  u.jetzt += std::chrono::hours(2);
  u.token(u.konto);
  u.token(u.konto);
  EXPECT_EQ(u.grants(), 4u);

  // The wrong provider and the missing login are both noticed before the token endpoint is asked,
  // as the final count of grants shows.
  struct Fall {
    std::string konto, erwartet;
  } faelle[] = {
      {u.konto_anlegen("gmx", "rt-x"),
       "err:Kalender für diesen Anbieter folgt (GMX: CalDAV, Gmail: Google-Kalender)."},
      {u.konto_anlegen("outlook", std::nullopt),
       "err:Keine Anmeldung hinterlegt – bitte neu mit dem Anbieter anmelden."},
  };
  for (const auto& f : faelle) EXPECT_EQ(u.token(f.konto), f.erwartet);
  u.h.sperren();
  EXPECT_EQ(u.token(u.konto), "err:Tresor ist gesperrt – bitte zuerst entsperren.");
  EXPECT_EQ(u.grants(), 4u);
}

TEST(KalenderGraph, CalendarsAndPagedEventsOfAWindow) {
  GraphKalenderUmfeld u;
  const std::string felder = TERMIN_FELDER;
  const std::string liste = "/v1.0/me/calendars?$select=id,name,hexColor,canEdit,isDefaultCalendar&$top=50";
  // Five elements, of which two are usable: an empty id, a missing id and a plain text are
  // skipped. Fields of the wrong type do not drop a calendar, they fall back to empty, none or
  // false.
  u.graph.antworten("GET", liste, {200, R"({"value":[
      {"id":"AQ=/x","name":"Kalender","hexColor":"#ff0000","canEdit":true,"isDefaultCalendar":true},
      {"id":"","name":"leer"}, {"name":"ohne id"}, "kein Objekt",
      {"id":"B","name":5,"hexColor":"","canEdit":"ja"}]})"});
  const std::string fenster = "/calendarView?startDateTime=2026-03-01T00:00:00&endDateTime=2026-04-01T00:00:00"
                              "&$top=200&$orderby=start/dateTime&$select=" + felder;
  // The calendar id AQ=/x has to be escaped in the path, = as %3D and / as %2F, or the slash would
  // split it into two segments.
  const std::string seite2 = u.graph.basis() + "/v1.0/me/calendars/AQ%3D%2Fx/calendarView?$skiptoken=2";
  // Seven elements, of which four become events. The unreadable start, the missing id and the bare
  // number are skipped, while an empty id is kept.
  u.graph.antworten("GET", "/v1.0/me/calendars/AQ%3D%2Fx" + fenster, {200, Json{{"value", Json::parse(R"([
      {"id":"ev=1","subject":"Planung","start":{"dateTime":"2026-03-05T09:30:00.0000000","timeZone":"Europe/Zurich"},
       "end":{"dateTime":"2026-03-05T10:00:00.0000000"},"isAllDay":false,"location":{"displayName":"Raum 1"},
       "bodyPreview":"Text","isOrganizer":false,"responseStatus":{"response":"tentativelyAccepted"},
       "attendees":[{"emailAddress":{"name":"Bob","address":"Bob@Example.ORG"},"status":{"response":"organizer"}},
                    {"emailAddress":{"name":"Leer","address":""},"type":"required"},
                    {"emailAddress":{"address":"c@example.org"},"type":"optional","status":{"response":"declined"}}],
       "reminderMinutesBeforeStart":15,"isReminderOn":true,"type":"occurrence","seriesMasterId":"m1",
       "lastModifiedDateTime":"2026-01-01T00:00:00Z","webLink":"https://outlook.example/x","isCancelled":true},
      {"id":"ganz","isAllDay":true,"start":{"dateTime":"2026-03-05T00:00:00.0000000"},
       "end":{"dateTime":"2026-03-06T00:00:00.0000000"},"isReminderOn":false,"reminderMinutesBeforeStart":15,
       "isOrganizer":true,"responseStatus":{"response":"accepted"},"type":"seriesMaster"},
      {"id":"","start":{"dateTime":"2026-03-07T08:00"},"isReminderOn":true,"reminderMinutesBeforeStart":-5,
       "responseStatus":{"response":"none"}},
      {"id":"y","start":{"dateTime":"2026-03-08T08:00:00"},"isReminderOn":true,"reminderMinutesBeforeStart":1.5,
       "type":"exception","seriesMasterId":"m1"},
      {"id":"kaputt","start":{"dateTime":"morgen"}}, {"start":{"dateTime":"2026-03-08T08:00:00"}}, 7])")},
                                                                           {"@odata.nextLink", seite2}}.dump()});
  // The second page links to another host: the paging of this calendar ends quietly.
  u.graph.antworten("GET", seite2.substr(u.graph.basis().size()),
                    {200, Json{{"value", {{{"id", "p2"}, {"start", {{"dateTime", "2026-03-09T08:00:00"}}}}}},
                               {"@odata.nextLink", "https://localhost:" + std::to_string(u.graph.port()) + "/v1.0/x"}}
                              .dump()});
  // Calendar B links on from each of 25 pages: 20 are read.
  for (int i = 0; i < 25; ++i)
    u.graph.antworten("GET", i == 0 ? "/v1.0/me/calendars/B" + fenster : "/v1.0/b?seite=" + std::to_string(i),
                      {200, Json{{"value", {{{"id", "b" + std::to_string(i)}, {"start", {{"dateTime", "2026-03-10"}}}}}},
                                 {"@odata.nextLink", u.graph.basis() + "/v1.0/b?seite=" + std::to_string(i + 1)}}
                                .dump()});

  using namespace std::chrono;
  const auto von = kv::kalender::LokaleZeit(local_days(2026y / March / 1));
  const auto bis = kv::kalender::LokaleZeit(local_days(2026y / April / 1));
  auto daten = kv::kalender::kalender_konto_holen(u.z, u.konto, "m365", "anna@example.org", "Europe/Zurich", von, bis);
  ASSERT_TRUE(daten) << daten.error().text;
  using kv::kalender::Kalender;
  // B shows the fallbacks: the name 5 becomes empty, the empty colour becomes none, and "ja" does
  // not count as true.
  EXPECT_EQ(daten->kalender, (std::vector<Kalender>{{"AQ=/x", u.konto, "Kalender", "#ff0000", true, true},
                                                    {"B", u.konto, "", std::nullopt, false, false}}));

  // Builds an event with the fields common to all of calendar AQ=/x. What an expected event does
  // not set below has to stay at its default in the result too.
  auto termin = [&](std::string id, std::string start, std::string ende) {
    kv::kalender::Termin t;
    t.id = std::move(id);
    t.kontoId = u.konto;
    t.kalenderId = "AQ=/x";
    t.start = std::move(start);
    t.ende = std::move(ende);
    t.zeitzone = "Europe/Zurich";
    t.quelle = kv::kalender::TerminQuelle::graph;
    return t;
  };
  auto planung = termin("ev=1", "2026-03-05T09:30:00", "2026-03-05T10:00:00");
  planung.titel = "Planung";
  planung.ort = "Raum 1";
  planung.beschreibung = "Text";
  // Addresses are lower-cased and the attendee without one is dropped. The answer organizer counts
  // as accepted, and a missing type gives true where optional gives false.
  planung.teilnehmer = {{"Bob", "bob@example.org", "angenommen", true}, {"", "c@example.org", "abgelehnt", false}};
  planung.erinnerungMin = 15;
  planung.serie = kv::kalender::Serie{"m1", "instanz"};
  planung.meinStatus = "vorlaeufig";
  planung.abgesagt = true;
  planung.aenderung = "2026-01-01T00:00:00Z";
  planung.webLink = "https://outlook.example/x";
  // No reminder is expected although the reply names 15 minutes, because isReminderOn is false
  // there.
  auto ganz = termin("ganz", "2026-03-05T00:00:00", "2026-03-06T00:00:00");
  ganz.ganztaegig = true;
  // A series master carries no seriesMasterId, so its own id stands for the series.
  ganz.serie = kv::kalender::Serie{"ganz", "master"};
  // Being the organizer outweighs the answer accepted that the reply also contains.
  ganz.meinStatus = "organisator";
  ganz.istOrganisator = true;
  // Without an end the event ends at its start, and missing seconds are filled in. The reminder of
  // -5 minutes is dropped, as is the one of 1.5 in the next event.
  auto ohne_ende = termin("", "2026-03-07T08:00:00", "2026-03-07T08:00:00");
  auto ausnahme = termin("y", "2026-03-08T08:00:00", "2026-03-08T08:00:00");
  ausnahme.serie = kv::kalender::Serie{"m1", "ausnahme"};
  // Four from the first page of AQ=/x, one from its second, and one from each of the 20 pages read
  // from B.
  ASSERT_EQ(daten->termine.size(), 5u + 20u);
  const std::vector<kv::kalender::Termin> erwartet = {planung, ganz, ohne_ende, ausnahme,
                                                      termin("p2", "2026-03-09T08:00:00", "2026-03-09T08:00:00")};
  // Compared as JSON, so a failure shows the fields. The events have to come in the order in which
  // the server sent them.
  for (std::size_t i = 0; i < erwartet.size(); ++i)
    EXPECT_EQ(kv::kalender::termin_json(daten->termine[i]), kv::kalender::termin_json(erwartet[i])) << i;
  EXPECT_EQ(daten->termine.back().id, "b19");

  const auto anfragen = u.graph.anfragen();
  // One calendar list, two pages of AQ=/x and 20 pages of B; the link to the other host is not
  // among them.
  ASSERT_EQ(anfragen.size(), 1u + 2u + 20u);
  EXPECT_EQ(anfragen[0].ziel, liste);
  // The event requests select the fields as sent, not only as this test writes them.
  const std::string& erste = anfragen[1].ziel;
  // Asserted first, because the next line adds 9, the length of the search text, to the position
  // found.
  ASSERT_NE(erste.find("&$select="), std::string::npos) << erste;
  EXPECT_EQ(erste.substr(erste.find("&$select=") + 9), felder);
  // 18 fields are separated by 17 commas, and no other part of the request contains one.
  EXPECT_EQ(std::count(erste.begin(), erste.end(), ','), 17);
  auto kopf = [](const kvfake::GraphAnfrage& a, const std::string& name) {
    auto it = a.kopf.find(name);
    return it == a.kopf.end() ? std::string("<fehlt>") : it->second;
  };
  // By reference, because the loop recognises the calendar list by its address.
  for (const auto& a : anfragen) {
    EXPECT_EQ(a.methode, "GET");
    EXPECT_EQ(kopf(a, "authorization").rfind("Bearer at-", 0), 0u);
    if (&a != &anfragen[0]) {
      // The time zone header has to go along with following pages too, or their times could come
      // back in another zone than those of the first.
      EXPECT_EQ(kopf(a, "prefer"), "outlook.timezone=\"Europe/Zurich\"") << a.ziel;
    }
  }
  EXPECT_EQ(anfragen[0].kopf.count("prefer"), 0u);
  EXPECT_EQ(anfragen[2].ziel, seite2.substr(u.graph.basis().size()));
  // Page 19 still links to page 20, but the limit is reached and that page is not requested.
  EXPECT_EQ(anfragen.back().ziel, "/v1.0/b?seite=19");

  // A calendar list without `value`: no calendars and no error.
  u.graph.antworten("GET", liste, {200, "{}"});
  auto leer = kv::kalender::kalender_konto_holen(u.z, u.konto, "m365", "anna@example.org", "Europe/Zurich", von, bis);
  ASSERT_TRUE(leer) << leer.error().text;
  EXPECT_TRUE(leer->kalender.empty() && leer->termine.empty());
}

TEST(KalenderGraph, AnAnswerBrokenOffBySilenceOrAResetKeepsTheEventsAndSaysSo) {
  GraphKalenderUmfeld u;
  // The stand-in stays silent until it ends; 5 s leave a loaded machine time
  // for the handshake and the whole answers before the broken one.
  kv::mail::graph_zeitlimit_setzen(std::chrono::seconds(5));
  // The time limit is global, so it has to be reset even when an ASSERT leaves the test early. The
  // destructor takes care of that.
  struct Zurueck {
    ~Zurueck() { kv::mail::graph_zeitlimit_setzen(std::nullopt); }
  } zurueck;
  const auto fenster = kv::kalender::abgleich_fenster(kv::kalender::lokales_datum(u.jetzt));
  const std::string liste = "/v1.0/me/calendars?$select=id,name,hexColor,canEdit,isDefaultCalendar&$top=50";
  const std::string ansicht = "/v1.0/me/calendars/A/calendarView?startDateTime=" + kv::kalender::zeit_text(fenster.von) +
                              "&endDateTime=" + kv::kalender::zeit_text(fenster.bis) +
                              "&$top=200&$orderby=start/dateTime&$select=" + TERMIN_FELDER;
  const std::string kalender = R"({"value":[{"id":"A","name":"Kalender","canEdit":true}]})";
  const std::string termine =
      Json{{"value", {{{"id", "e1"}, {"start", {{"dateTime", "2027-01-20T09:00:00"}}}},
                      {{"id", "e2"}, {"start", {{"dateTime", "2027-01-21T09:00:00"}}}}}}}
          .dump();
  // Locks for the copy only, so the lock is free again before the next sync needs it.
  auto ids = [&] {
    std::shared_lock lock(u.z.daten_lock);
    std::vector<std::string> out;
    for (const auto& t : u.z.daten.termine) out.push_back(t.id);
    return out;
  };
  auto fehler_text = [&] {
    std::shared_lock lock(u.z.daten_lock);
    return u.z.daten.konten.empty() ? std::string("<kein Konto>") : u.z.daten.konten[0].fehler.value_or("");
  };
  // Each answer prepared here serves one request, which is why the loop below prepares them anew
  // for each case.
  u.graph.antworten("GET", liste, {200, kalender});
  u.graph.antworten("GET", ansicht, {200, termine});
  ASSERT_TRUE(kv::kalender::kalender_abgleichen(u.z));
  ASSERT_EQ(ids(), (std::vector<std::string>{"e1", "e2"}));
  ASSERT_EQ(fehler_text(), "");

  using kvfake::GraphAbbruch;
  struct Fall {
    const char* name;
    GraphAbbruch abbruch;
    // Says which of the two replies breaks off: the list of calendars or the events of calendar A.
    bool liste_abgebrochen;
  } faelle[] = {{"events, silence", GraphAbbruch::schweigen, false},
                {"events, reset", GraphAbbruch::trennen, false},
                {"calendars, reset", GraphAbbruch::trennen, true}};
  for (const auto& f : faelle) {
    GraphAntwort kalender_antwort{200, kalender};
    GraphAntwort termine_antwort{200, termine};
    (f.liste_abgebrochen ? kalender_antwort : termine_antwort).abbruch = f.abbruch;
    u.graph.antworten("GET", liste, kalender_antwort);
    // Without a calendar list there is no request for events, so no answer is prepared that would
    // be left over.
    if (!f.liste_abgebrochen) u.graph.antworten("GET", ansicht, termine_antwort);
    ASSERT_TRUE(kv::kalender::kalender_abgleichen(u.z)) << f.name;
    EXPECT_EQ(ids(), (std::vector<std::string>{"e1", "e2"})) << f.name;
    // The status had already arrived when the reply broke off, so the message still names 200.
    EXPECT_TRUE(fehler_text().starts_with("Microsoft Graph: Antwort abgebrochen: Graph 200")) << f.name << ": " << fehler_text();
  }
}

TEST(KalenderGraph, SavingDeletingAndAnsweringSendTheirExactRequests) {
  GraphKalenderUmfeld u;
  kv::kalender::TerminSpeichern neu;
  neu.kontoId = u.konto;
  neu.kalenderId = "AQ=/x";
  // The blanks around title and place are cut off in the request, those around the description are
  // kept.
  neu.titel = " Feier ";
  neu.start = "2026-03-05T18:00";
  neu.ende = "2026-03-05T09:00";  // before the start: the next day, exclusive
  // For a whole day the times of day are dropped: the start becomes 2026-03-05T00:00:00 and the
  // end midnight of the next day.
  neu.ganztaegig = true;
  neu.ort = " Halle ";
  neu.beschreibung = " mit Essen ";
  neu.erinnerungMin = 30;
  // The address is trimmed and lower-cased; the entry without an @ is left out of the request.
  neu.teilnehmer = {" Bob@Example.org ", "kein-at"};
  u.graph.antworten("POST", "/v1.0/me/calendars/AQ%3D%2Fx/events", {201, R"({"id":"neu=1"})"});
  auto r = kv::kalender::kalender_termin_speichern_in(u.z, neu);
  // The argument of value_or is evaluated in any case, so r is tested before error() is called.
  // The same pattern is used for the two saves below.
  EXPECT_EQ(r.value_or("err:" + (r ? "" : r.error().text)), "neu=1");

  auto geaendert = neu;
  // A set id turns the save into a PATCH on the event. Its = and / have to be escaped in the path.
  geaendert.id = "ev=1/2";
  geaendert.ganztaegig = false;
  // The end equals the start at 18:00, so the request carries 18:30.
  geaendert.ende = geaendert.start;  // not after the start: 30 minutes
  // Without a reminder isReminderOn is false and the field with the minutes is missing altogether.
  geaendert.erinnerungMin.reset();
  // The empty list is still sent, as [], rather than left out.
  geaendert.teilnehmer.clear();
  u.graph.antworten("PATCH", "/v1.0/me/events/ev%3D1%2F2", {200, "{}"});
  r = kv::kalender::kalender_termin_speichern_in(u.z, geaendert);
  EXPECT_EQ(r.value_or("err:" + (r ? "" : r.error().text)), "ev=1/2");
  // An empty id creates; a reply without an id answers the empty text.
  geaendert.id = "";
  u.graph.antworten("POST", "/v1.0/me/calendars/AQ%3D%2Fx/events", {204, ""});
  r = kv::kalender::kalender_termin_speichern_in(u.z, geaendert);
  EXPECT_EQ(r.value_or("err:" + (r ? "" : r.error().text)), "");

  // The bodies are compared as text, so the keys stand here in alphabetical order, as they are
  // sent.
  const std::string koerper_neu =
      R"({"attendees":[{"emailAddress":{"address":"bob@example.org"},"type":"required"}],)"
      R"("body":{"content":" mit Essen ","contentType":"text"},"end":{"dateTime":"2026-03-06T00:00:00","timeZone":"Europe/Zurich"},)"
      R"("isAllDay":true,"isReminderOn":true,"location":{"displayName":"Halle"},"reminderMinutesBeforeStart":30,)"
      R"("start":{"dateTime":"2026-03-05T00:00:00","timeZone":"Europe/Zurich"},"subject":"Feier"})";
  // Stands for both the PATCH and the second POST: only method and path tell changing from
  // creating, the id is not in the body.
  const std::string koerper_zeit =
      R"({"attendees":[],"body":{"content":" mit Essen ","contentType":"text"},)"
      R"("end":{"dateTime":"2026-03-05T18:30:00","timeZone":"Europe/Zurich"},"isAllDay":false,"isReminderOn":false,)"
      R"("location":{"displayName":"Halle"},"start":{"dateTime":"2026-03-05T18:00:00","timeZone":"Europe/Zurich"},"subject":"Feier"})";
  EXPECT_EQ(u.gesendet("POST"), (std::vector<std::string>{"/v1.0/me/calendars/AQ%3D%2Fx/events " + koerper_neu,
                                                           "/v1.0/me/calendars/AQ%3D%2Fx/events " + koerper_zeit}));
  EXPECT_EQ(u.gesendet("PATCH"), (std::vector<std::string>{"/v1.0/me/events/ev%3D1%2F2 " + koerper_zeit}));

  // Deleting: 204 is done; an event already gone is the Graph 404 text.
  u.graph.antworten("DELETE", "/v1.0/me/events/ev%3D1", {204, ""});
  EXPECT_EQ(fehler(kv::kalender::kalender_termin_loeschen_in(u.z, u.konto, "ev=1")), "");
  EXPECT_EQ(fehler(kv::kalender::kalender_termin_loeschen_in(u.z, u.konto, "ev=1")),
            R"(Graph 404: {"error":{"code":"ResourceNotFound"}})");
  EXPECT_EQ(u.gesendet("DELETE"), (std::vector<std::string>{"/v1.0/me/events/ev%3D1", "/v1.0/me/events/ev%3D1"}));

  // Answering: the word becomes the action; an unknown word sends nothing.
  struct Fall {
    std::string antwort, aktion;
  } faelle[] = {{"annehmen", "accept"}, {"ablehnen", "decline"}, {"vorlaeufig", "tentativelyAccept"}};
  for (const auto& f : faelle) {
    u.graph.antworten("POST", "/v1.0/me/events/ev%3D1/" + f.aktion, {202, ""});
    EXPECT_EQ(fehler(kv::kalender::kalender_antworten_in(u.z, u.konto, "ev=1", f.antwort, "")), "") << f.antwort;
    const auto posts = u.gesendet("POST");
    ASSERT_FALSE(posts.empty());
    // The list of POST requests keeps growing, so the latest one is at the end. An empty comment
    // is sent along as well.
    EXPECT_EQ(posts.back(), "/v1.0/me/events/ev%3D1/" + f.aktion + R"( {"comment":"","sendResponse":true})");
  }
  const auto gesendete_posts = u.gesendet("POST").size();
  // Graph's own word and a capital letter are both unknown: only the exact German words are
  // accepted.
  for (std::string wort : {"accept", "Annehmen"})
    EXPECT_EQ(fehler(kv::kalender::kalender_antworten_in(u.z, u.konto, "ev=1", wort, "x")), "Antwort unbekannt");
  EXPECT_EQ(u.gesendet("POST").size(), gesendete_posts);
  // The word is valid this time, so the error can only come from the locked vault.
  u.h.sperren();
  EXPECT_EQ(fehler(kv::kalender::kalender_antworten_in(u.z, u.konto, "ev=1", "annehmen", "")),
            "Tresor ist gesperrt – bitte zuerst entsperren.");
}

}  // namespace
}  // namespace kvtest
