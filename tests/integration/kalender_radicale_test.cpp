// The calendar against Radicale through the headless shell: a local vault
// file with a "gmx" account whose CalDAV base is Radicale; the sync with
// discovery, the cache file and its event; the window command; creating,
// changing and deleting events with their refusals; a wrong password that
// pauses the account until the next kalender_abgleich.
#include <gtest/gtest.h>

#include <chrono>

#include "kalender/caldav.hpp"
#include "kalender/datensaetze.hpp"
#include "kalender/ical_lesen.hpp"
#include "kalender/termine.hpp"
#include "kalender/zeitzone.hpp"
#include "radicale_peer.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "tresor/ort.hpp"
#include "tresor/tresor_datei.hpp"
#include "util/datei.hpp"

namespace kvtest {
namespace {

namespace kdbx = kv::tresor::kdbx;
using namespace std::chrono;

// This user name appears in the Radicale account, in the vault entry and in the collection paths.
// href() writes it out by hand with the "@" escaped, so a new value here has to be repeated there.
const std::string KALENDER_ANNA = "anna@example.org";

// iCalendar lines end in CRLF, so "A\nB\n" becomes "A\r\nB\r\n". The input must use bare "\n": a
// line that already ends in "\r\n" would get a second '\r'.
std::string ical_crlf(std::string_view lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// "%Y%m%d" of the local day that is n days from today (the zone of the test, Europe/Zurich).
std::string tag_kompakt(int n) {
  // Local time, not UTC: shortly after midnight in Zurich the UTC date is still the day before,
  // and the expected days would then be one behind those of the shell, which runs with the same
  // zone.
  const auto jetzt = kv::kalender::utc_nach_lokal(floor<seconds>(system_clock::now()),
                                                 kv::kalender::zone_suchen("Europe/Zurich"));
  // The days are added to the day count before it is split into year, month and day, so month and
  // year carry: 31 January plus 1 gives 1 February.
  const year_month_day ymd{floor<days>(jetzt) + days(n)};
  char b[16];
  std::snprintf(b, sizeof b, "%04d%02u%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return b;
}
// Cuts the eight digits into the form the commands take, so "20260305" becomes "2026-03-05".
std::string tag_text(int n) {
  const std::string k = tag_kompakt(n);
  return k.substr(0, 4) + "-" + k.substr(4, 2) + "-" + k.substr(6, 2);
}

// The member order matters: radicale and daten are built from the path of ordner, so it comes
// first and is destroyed last. A test declares this object before its Shell, so the shell ends
// before the server and the folder go.
struct KalenderUmfeld {
  kv::testing::TempOrdner ordner;
  Radicale radicale{ordner.pfad() / "radicale"};
  std::filesystem::path daten = ordner.pfad() / "daten";
  // UUID of the first vault entry as text; the commands take it as kontoId.
  std::string konto_id;

  // Puts everything in place before a shell exists: the server's user with its password, a vault
  // with two mail accounts and the file that tells where the vault is.
  KalenderUmfeld() {
    radicale.nutzer(KALENDER_ANNA, "richtig");
    kdbx::Database db = kdbx::new_database("Root", kdbx::test::at(1600000000));
    db.settings.kdf = kdbx::test::tiny_kdf();
    auto& mail = kdbx::create_group(db.root, "Mail", kdbx::test::at(1600000000));
    // The reference holds only until the next create_entry on the same group, so this entry gets
    // all its fields first.
    auto& e = kdbx::create_entry(mail, kdbx::test::at(1600000000));
    // The first element fixes the type as a pair of const char*, and the braced ones follow it;
    // that is why the std::string goes in through c_str().
    for (auto [k, v] : {std::pair{"Title", "Anna GMX"}, {"UserName", KALENDER_ANNA.c_str()}, {"Mail-Anbieter", "gmx"},
                        {"Mail-IMAP", "imap.example.org|993"}, {"Mail-SMTP", "smtp.example.org|465"}})
      kdbx::set_field(e, k, v, false);
    kdbx::set_field(e, "Password", "richtig", true);
    konto_id = kdbx::uuid_to_text(e.uuid);  // before the next entry moves it
    // A second account of another provider, without user name or password. The window command
    // lists it too, with unterstuetzt false.
    auto& g = kdbx::create_entry(mail, kdbx::test::at(1600000000));
    kdbx::set_field(g, "Title", "Zweit Gmail", false);
    kdbx::set_field(g, "Mail-Anbieter", "gmail", false);
    kdbx::set_field(g, "Mail-IMAP", "i|993", false);
    kdbx::set_field(g, "Mail-SMTP", "s|465", false);
    kv::tresor::TresorSchluessel s;
    s.master.assign("Master Passwort 1");
    const auto datei = ordner.pfad() / "tresor.kdbx";
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and gtest does
    // not allow that in a constructor.
    EXPECT_TRUE(kv::datei::atomar_schreiben(datei, kdbx::as_text(*kv::tresor::tresor_serialisieren(db, s))));
    std::filesystem::create_directories(daten / "tresor");
    // The vault lies beside the data folder, not in it; the shell is given only daten and learns
    // the vault's path from this file.
    EXPECT_TRUE(kv::datei::atomar_schreiben(daten / "tresor" / "ort.json", kv::tresor::ort_json_text(datei.string())));
  }
  // The environment ties the shell to the test: the gmx CalDAV base becomes Radicale, its test CA
  // is named for TLS, and HOME lies in the temporary folder. TZ has to stay the zone tag_kompakt
  // uses, or the expected days and times no longer match.
  Shell shell() {
    return Shell(daten, {{"HOME", (ordner.pfad() / "home").string()},
                         {"KORVANE_DIENST_BASIS", "https://127.0.0.1:9"},
                         {"KORVANE_CALDAV_GMX", radicale.basis()},
                         {"KORVANE_MAIL_CA", radicale.zertifikate().ca.string()},
                         {"TZ", "Europe/Zurich"}});
  }
  // With the plain "@", as requests and kalenderId use it. The id of a newly created event comes
  // back in this form, while events read by a sync carry the form of href().
  std::string pfad(const std::string& rest) const { return "/" + KALENDER_ANNA + "/" + rest; }
  // The same path as Radicale writes it in its answers (and so in event ids): "@" escaped.
  std::string href(const std::string& rest) const { return "/anna%40example.org/" + rest; }
};

// The whole answer is compared, so both the kind "other" and the exact German text have to match.
Json fehler_other(const std::string& text) { return fehler("other", text); }

// One long scenario whose steps build on each other: neu is the template for the later requests,
// and the first window answer is compared again near the end. A step moved or removed can change
// what later ones find.
TEST(KalenderRadicale, SyncWindowAndEventCommandsAgainstRadicale) {
  KalenderUmfeld u;
  auto& r = u.radicale;
  // Radicale makes the principal at the first request of the user.
  EXPECT_EQ(r.anfrage(KALENDER_ANNA, "PROPFIND", "/" + KALENDER_ANNA + "/", "", {{"Depth", "0"}}).status, 207);
  r.kalender_anlegen(KALENDER_ANNA, u.pfad("privat/"), "Privat");
  // Shows up later as the calendar "Lesen" under lesen/, with schreibbar false. Its event is two
  // days ahead and so inside the window that is asked for.
  r.lesekalender_anlegen(KALENDER_ANNA, "fremd.ics",
                         ical_crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//T//DE\nBEGIN:VEVENT\nUID:fremd\nDTSTAMP:20260101T000000Z\n"
                                   "DTSTART:" + tag_kompakt(2) + "T070000Z\nDTEND:" + tag_kompakt(2) + "T080000Z\n"
                                   "SUMMARY:Fremd\nEND:VEVENT\nEND:VCALENDAR\n"));
  // Each extra property serves a later check: the user's own TENTATIVE gives meinStatus, the
  // trigger of -PT15M gives erinnerungMin 15, and CATEGORIES, X-EIGEN, the foreign organizer and
  // Bob's ACCEPTED have to survive an edit.
  const std::string einzel = ical_crlf(
      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//T//DE\nBEGIN:VEVENT\nUID:einzel\nDTSTAMP:20260101T000000Z\n"
      "DTSTART;TZID=America/New_York:" + tag_kompakt(1) + "T090000\nDTEND;TZID=America/New_York:" + tag_kompakt(1) +
      "T100000\nSUMMARY:Planung\nCATEGORIES:Arbeit\nX-EIGEN:bleibt\nORGANIZER:mailto:chef@example.org\n"
      "ATTENDEE;PARTSTAT=ACCEPTED:mailto:bob@example.org\nATTENDEE;PARTSTAT=TENTATIVE:mailto:" + KALENDER_ANNA + "\n"
      "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER:-PT15M\nEND:VALARM\nEND:VEVENT\nEND:VCALENDAR\n");
  ASSERT_EQ(r.put(KALENDER_ANNA, u.pfad("privat/einzel.ics"), einzel).status, 201);
  // The rule has neither COUNT nor UNTIL, so a series begun in 2024 still has an occurrence on
  // each day of the window, whenever the test runs.
  const std::string serie = ical_crlf(
      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//T//DE\nBEGIN:VEVENT\nUID:serie\nDTSTAMP:20260101T000000Z\n"
      "DTSTART:20240101T120000Z\nDTEND:20240101T123000Z\nRRULE:FREQ=DAILY\nSUMMARY:Täglich\nEND:VEVENT\nEND:VCALENDAR\n");
  ASSERT_EQ(r.put(KALENDER_ANNA, u.pfad("privat/serie.ics"), serie).status, 201);
  // A series whose moved occurrence comes first in the object.
  const std::string ausnahme_zuerst = ical_crlf(
      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//T//DE\nBEGIN:VEVENT\nUID:zwei\nDTSTAMP:20260101T000000Z\n"
      "RECURRENCE-ID:20240102T120000Z\nDTSTART:20240102T150000Z\nSUMMARY:Verschoben\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:zwei\nDTSTAMP:20260101T000000Z\nDTSTART:20240101T120000Z\nRRULE:FREQ=YEARLY\n"
      "SUMMARY:Jährlich\nEND:VEVENT\nEND:VCALENDAR\n");
  ASSERT_EQ(r.put(KALENDER_ANNA, u.pfad("privat/zwei.ics"), ausnahme_zuerst).status, 201);

  // Started once the server holds all its objects, so the first sync finds them all.
  Shell sh = u.shell();
  // The accounts and their passwords are in the vault, so a sync is refused until tresor_open has
  // succeeded.
  EXPECT_EQ(sh.rufen("kalender_abgleich"), fehler_other("Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren."));
  ASSERT_TRUE(sh.rufen("tresor_open", {{"master", "Master Passwort 1"}, {"keyfile", nullptr}}).contains("ok"));
  ASSERT_EQ(sh.rufen("kalender_abgleich"), OK_NULL);
  EXPECT_TRUE(std::any_of(sh.ereignisse.begin(), sh.ereignisse.end(),
                          [](const Json& e) { return e["event"] == "kalender-aktualisiert" && e["payload"].is_null(); }));
  // Read from the disk and not through a command, to show that the sync itself wrote the file.
  auto cache = kv::kalender::cache_lesen(kv::datei::lesen(u.daten / "kalender" / "cache.json").value_or(""));
  ASSERT_TRUE(cache) << cache.error();
  EXPECT_EQ(cache->version, 1u);
  EXPECT_EQ(cache->zeitzone, "Europe/Zurich");

  // With neuLaden false the answer comes from the cache that the sync just filled, hence ausCache
  // true below.
  auto antwort = sh.rufen("kalender_termine", {{"von", tag_text(0)}, {"bis", tag_text(3)}, {"neuLaden", false}});
  ASSERT_TRUE(antwort.contains("ok")) << antwort.dump();
  // A reference into antwort, used again after the password change; antwort must stay alive and
  // unchanged until then.
  const Json& a = antwort["ok"];
  EXPECT_EQ(a["ausCache"], true);
  ASSERT_EQ(a["konten"].size(), 2u);
  EXPECT_EQ(a["konten"][0]["fehler"], nullptr);
  EXPECT_EQ(a["konten"][0]["farbe"], "#2563eb");
  EXPECT_EQ(a["konten"][1]["unterstuetzt"], false);
  const Json& kal = a["konten"][0]["kalender"];
  ASSERT_EQ(kal.size(), 2u) << kal.dump();
  // Keyed by name, so the checks don't depend on the order in which the server lists the
  // calendars.
  std::map<std::string, Json> nach_name;
  for (const auto& k : kal) nach_name[k["name"]] = k;
  EXPECT_EQ(nach_name["Lesen"]["schreibbar"], false);
  EXPECT_EQ(nach_name["Privat"]["schreibbar"], true);
  std::map<std::string, Json> termine;
  // Keyed by id: two events with the same id would collapse into one, so the count of the series
  // below counts distinct ids.
  for (const auto& t : a["termine"]) termine[t["id"]] = t;
  ASSERT_TRUE(termine.contains(u.href("privat/einzel.ics"))) << a["termine"].dump();
  const Json& p = termine[u.href("privat/einzel.ics")];
  // 09:00 in New York is 15:00 in Zurich (or 14:00 in the weeks the two clock changes differ).
  EXPECT_TRUE(p["start"] == tag_text(1) + "T15:00:00" || p["start"] == tag_text(1) + "T14:00:00") << p.dump();
  EXPECT_EQ(p["meinStatus"], "vorlaeufig");
  EXPECT_EQ(p["erinnerungMin"], 15);
  EXPECT_EQ(p["quelle"], "caldav");
  EXPECT_TRUE(p["etag"].is_string());
  // The daily series, expanded here: one occurrence per day of the period, none for the master.
  int vorkommen = 0;
  for (const auto& [id, t] : termine)
    if (id.starts_with(u.href("privat/serie.ics") + "#")) {
      ++vorkommen;
      EXPECT_EQ(t["serie"]["art"], "instanz");
    }
  // Three and not four: today, tomorrow and the day after, so the day given as bis is outside.
  // 12:00 UTC is 13:00 or 14:00 in Zurich, so each occurrence stays on its own day.
  EXPECT_EQ(vorkommen, 3);
  EXPECT_FALSE(termine.contains(u.href("privat/serie.ics")));
  EXPECT_TRUE(termine.contains(u.href("lesen/fremd.ics")));

  // Creating: a new object with If-None-Match that Radicale keeps.
  Json neu = {{"kontoId", u.konto_id}, {"kalenderId", u.pfad("privat/")}, {"id", nullptr}, {"titel", " Neu, mit Komma "},
              {"start", tag_text(1) + "T10:00"}, {"ende", tag_text(1) + "T10:00"}, {"ganztaegig", false},
              {"erinnerungMin", 5}, {"teilnehmer", {"Bob@Example.org", "kein-at"}}};
  // A null id asks for a new object. The title has blanks to trim and a comma, which iCalendar
  // text has to escape; reading it back as "Neu, mit Komma" checks both.
  auto href = sh.rufen("kalender_termin_speichern", {{"termin", neu}});
  ASSERT_TRUE(href.contains("ok")) << href.dump();
  const std::string neu_href = href["ok"];
  EXPECT_TRUE(neu_href.starts_with(u.pfad("privat/")) && neu_href.ends_with("@korvane.ics")) << neu_href;
  // Read back from the server, not from the shell's cache, so it shows what was really stored.
  auto gelesen = kv::kalender::ical_lesen(r.get(KALENDER_ANNA, neu_href).koerper);
  ASSERT_EQ(gelesen.size(), 1u);
  EXPECT_EQ(gelesen[0].titel, "Neu, mit Komma");
  EXPECT_EQ(gelesen[0].organisator, KALENDER_ANNA);
  EXPECT_EQ(gelesen[0].erinnerungMin, 5u);
  // An end not after the start becomes half an hour after it.
  ASSERT_TRUE(gelesen[0].beginn && gelesen[0].ende);
  EXPECT_EQ(gelesen[0].ende->wert - gelesen[0].beginn->wert, minutes(30));
  // wert alone carries no zone; the 30 minutes are a real duration only if both ends share the
  // zone and the UTC flag.
  EXPECT_EQ(gelesen[0].ende->tzid, gelesen[0].beginn->tzid);
  EXPECT_EQ(gelesen[0].ende->utc, gelesen[0].beginn->utc);

  // Changing: only the form's fields; the attendee who stays keeps their answer.
  Json aendern = neu;
  // The id is in the escaped form, as the window command hands it out, and the answer returns it
  // unchanged. No etag is sent here; the other test covers that.
  aendern["id"] = u.href("privat/einzel.ics");
  aendern["titel"] = "Planung neu";
  aendern["teilnehmer"] = {"bob@example.org", "neu@example.org"};
  ASSERT_EQ(sh.rufen("kalender_termin_speichern", {{"termin", aendern}}), Json({{"ok", u.href("privat/einzel.ics")}}));
  const std::string server = r.get(KALENDER_ANNA, u.pfad("privat/einzel.ics")).koerper;
  auto geaendert = kv::kalender::ical_lesen(server);
  ASSERT_EQ(geaendert.size(), 1u);
  EXPECT_EQ(geaendert[0].titel, "Planung neu");
  // The object had no SEQUENCE, which counts as 0, so the first change gives 1.
  EXPECT_EQ(geaendert[0].sequenz, 1u);
  EXPECT_EQ(geaendert[0].organisator, "chef@example.org");
  // The form's list replaces the old one: Bob stays with his answer, the new address starts at
  // NEEDS-ACTION, and the user's own entry, absent from the form, is gone.
  ASSERT_EQ(geaendert[0].teilnehmer.size(), 2u);
  EXPECT_EQ(geaendert[0].teilnehmer[0].partstat, "ACCEPTED");
  EXPECT_EQ(geaendert[0].teilnehmer[1].partstat, "NEEDS-ACTION");
  // Searched in the raw text, since these are properties the form doesn't know and an edit has to
  // carry them over.
  EXPECT_NE(server.find("CATEGORIES:Arbeit"), std::string::npos) << server;
  EXPECT_NE(server.find("X-EIGEN:bleibt"), std::string::npos) << server;

  // Refusals: read-only calendar, series, bad references (before any request).
  Json lesen = neu;
  lesen["kalenderId"] = u.pfad("lesen/");
  EXPECT_EQ(sh.rufen("kalender_termin_speichern", {{"termin", lesen}}), fehler_other("Kalender ist nur lesbar."));
  const std::string serientext = "Serien-Termine bearbeitest du bei diesem Anbieter im Web-Kalender.";
  // The series by its object, by one occurrence, and by an object whose RRULE stands only in the
  // second VEVENT; a look at the first VEVENT alone would miss that one.
  for (const std::string& id : {u.pfad("privat/serie.ics"), u.pfad("privat/serie.ics#") + tag_text(1) + "T13:00:00",
                                u.pfad("privat/zwei.ics")}) {
    Json s = neu;
    s["id"] = id;
    EXPECT_EQ(sh.rufen("kalender_termin_speichern", {{"termin", s}}), fehler_other(serientext)) << id;
  }
  // In turn: a ".." segment, a leading "//" that would read as a host, a blank, and a path without
  // the leading slash. The vector type is spelled out because the list mixes std::string with
  // literals.
  for (const std::string& id : std::vector<std::string>{"/" + KALENDER_ANNA + "/../x.ics", "//x/a.ics", "/a b.ics", "privat/x.ics"}) {
    EXPECT_EQ(sh.rufen("kalender_termin_loeschen", {{"kontoId", u.konto_id}, {"id", id}}),
              fehler_other("Kalender: ungültige Termin-Kennung.")) << id;
  }
  Json leer = neu;
  leer["titel"] = "  ";
  // A title of blanks is empty once trimmed.
  EXPECT_EQ(sh.rufen("kalender_termin_speichern", {{"termin", leer}}), fehler_other("Bitte einen Titel angeben."));
  // Both dates are invalid, but the error names von, which is checked first.
  EXPECT_EQ(sh.rufen("kalender_termine", {{"von", "01.03.2026"}, {"bis", "x"}, {"neuLaden", false}}),
            fehler_other("von ungültig"));
  // "x" is no valid event id either, yet the provider's refusal is the answer, so it comes before
  // a check of the id.
  EXPECT_EQ(sh.rufen("kalender_antworten", {{"kontoId", u.konto_id}, {"id", "x"}, {"antwort", "annehmen"}, {"kommentar", ""}}),
            fehler_other("Einladungen beantworten folgt für diesen Anbieter."));

  // Deleting; a second delete finds nothing and is done as well.
  EXPECT_EQ(sh.rufen("kalender_termin_loeschen", {{"kontoId", u.konto_id}, {"id", neu_href}}), OK_NULL);
  EXPECT_EQ(r.get(KALENDER_ANNA, neu_href).status, 404);
  EXPECT_EQ(sh.rufen("kalender_termin_loeschen", {{"kontoId", u.konto_id}, {"id", neu_href}}), OK_NULL);

  // A wrong password pauses the account: the refused-login text, the events kept.
  r.nutzer(KALENDER_ANNA, "geaendert");
  // The command reports success even though the login is refused; the failure shows only in the
  // account's fehler.
  ASSERT_EQ(sh.rufen("kalender_abgleich"), OK_NULL);
  // auto copies the value out of the temporary answer; a reference here would dangle after this
  // line.
  auto pausiert = sh.rufen("kalender_termine", {{"von", tag_text(0)}, {"bis", tag_text(3)}, {"neuLaden", true}})["ok"];
  EXPECT_EQ(pausiert["konten"][0]["fehler"], std::string(kv::kalender::anmeldung_abgelehnt_text_de()));
  // The created event is deleted again and the changed one still lies on tomorrow, so the count
  // equals that of the first answer.
  EXPECT_EQ(pausiert["termine"].size(), a["termine"].size());
  r.nutzer(KALENDER_ANNA, "richtig");
  // Still paused for every sync but kalender_abgleich.
  auto noch = sh.rufen("kalender_termine", {{"von", tag_text(0)}, {"bis", tag_text(3)}, {"neuLaden", true}})["ok"];
  // The server accepts the password again by now, so the error can only come from the pause;
  // neuLaden true does not lift it.
  EXPECT_EQ(noch["konten"][0]["fehler"], std::string(kv::kalender::anmeldung_abgelehnt_text_de()));
  ASSERT_EQ(sh.rufen("kalender_abgleich"), OK_NULL);
  // No reload is needed: kalender_abgleich has lifted the pause and synced already.
  auto wieder = sh.rufen("kalender_termine", {{"von", tag_text(0)}, {"bis", tag_text(3)}, {"neuLaden", false}})["ok"];
  EXPECT_EQ(wieder["konten"][0]["fehler"], nullptr);
  // Paused again; saving the account with a password resumes it without kalender_abgleich.
  r.nutzer(KALENDER_ANNA, "geaendert");
  // This sync has to run while the password is wrong, or there would be no pause. The server gets
  // the right one back before the account is saved, so only the pause keeps the error alive.
  ASSERT_EQ(sh.rufen("kalender_abgleich"), OK_NULL);
  r.nutzer(KALENDER_ANNA, "richtig");
  const Json konto = {{"id", u.konto_id}, {"anbieterId", "gmx"}, {"anzeigename", "Anna GMX"}, {"adresse", KALENDER_ANNA},
                      {"imap", {{"host", "imap.example.org"}, {"port", 993}, {"tls", "ssl"}}},
                      {"smtp", {{"host", "smtp.example.org"}, {"port", 465}, {"tls", "ssl"}}},
                      {"auth", "password"}, {"passwort", nullptr}};
  ASSERT_EQ(sh.rufen("mail_speichern", {{"konto", konto}}), Json({{"ok", u.konto_id}}));  // no password: unchanged
  auto ohne = sh.rufen("kalender_termine", {{"von", tag_text(0)}, {"bis", tag_text(3)}, {"neuLaden", true}})["ok"];
  EXPECT_EQ(ohne["konten"][0]["unterstuetzt"], true);
  EXPECT_EQ(ohne["konten"][0]["fehler"], std::string(kv::kalender::anmeldung_abgelehnt_text_de()));
  Json mit_passwort = konto;
  // The same password the vault already holds: what ends the pause is that one is given, not that
  // it differs.
  mit_passwort["passwort"] = "richtig";
  ASSERT_EQ(sh.rufen("mail_speichern", {{"konto", mit_passwort}}), Json({{"ok", u.konto_id}}));
  auto frei = sh.rufen("kalender_termine", {{"von", tag_text(0)}, {"bis", tag_text(3)}, {"neuLaden", true}})["ok"];
  EXPECT_EQ(frei["konten"][0]["fehler"], nullptr) << frei.dump();
  EXPECT_EQ(sh.beenden(), 0);
}

// Two guards are checked in turn: first the save command with an outdated ETag, then the server's
// own preconditions through direct requests. Both have to lead to the same text for the user.
TEST(KalenderRadicale, AChangeBySomeoneElseMeanwhileGives412) {
  KalenderUmfeld u;
  auto& r = u.radicale;
  EXPECT_EQ(r.anfrage(KALENDER_ANNA, "PROPFIND", "/" + KALENDER_ANNA + "/", "", {{"Depth", "0"}}).status, 207);
  r.kalender_anlegen(KALENDER_ANNA, u.pfad("privat/"), "Privat");
  const std::string ics = ical_crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//T//DE\nBEGIN:VEVENT\nUID:a\n"
                                    "DTSTAMP:20260101T000000Z\nDTSTART:" + tag_kompakt(1) + "T090000Z\nSUMMARY:A\nEND:VEVENT\nEND:VCALENDAR\n");
  ASSERT_EQ(r.put(KALENDER_ANNA, u.pfad("privat/a.ics"), ics).status, 201);
  Shell sh = u.shell();
  ASSERT_TRUE(sh.rufen("tresor_open", {{"master", "Master Passwort 1"}, {"keyfile", nullptr}}).contains("ok"));
  // No kalender_abgleich came before; neuLaden true makes this call fetch the events itself.
  auto antwort = sh.rufen("kalender_termine", {{"von", tag_text(0)}, {"bis", tag_text(3)}, {"neuLaden", true}});
  ASSERT_TRUE(antwort.contains("ok")) << antwort.dump();
  // Stays null if the event is missing; its etag is then null as well, and the assertion below
  // stops the test with the whole answer.
  Json gezeigt;
  for (const auto& t : antwort["ok"]["termine"])
    if (t["id"] == u.href("privat/a.ics")) gezeigt = t;
  ASSERT_TRUE(gezeigt["etag"].is_string()) << antwort.dump();

  // Someone else changes the event after the page showed it.
  std::string anders = ics;
  anders.replace(anders.find("SUMMARY:A"), 9, "SUMMARY:B");
  // Radicale answers 201 for an overwritten object too. The ETag in gezeigt is outdated from here
  // on.
  ASSERT_EQ(r.put(KALENDER_ANNA, u.pfad("privat/a.ics"), anders).status, 201);
  Json aendern = {{"kontoId", u.konto_id}, {"kalenderId", u.pfad("privat/")}, {"id", gezeigt["id"]},
                  {"etag", gezeigt["etag"]}, {"titel", "Von mir"}, {"start", tag_text(1) + "T10:00"},
                  {"ende", tag_text(1) + "T11:00"}, {"ganztaegig", false}};
  const Json anderswo = fehler_other("Der Termin wurde inzwischen anderswo geändert – bitte neu laden.");
  EXPECT_EQ(sh.rufen("kalender_termin_speichern", {{"termin", aendern}}), anderswo);
  // The refused save must not have touched the object: the other person's title is still there.
  EXPECT_EQ(kv::kalender::ical_lesen(r.get(KALENDER_ANNA, u.pfad("privat/a.ics")).koerper).at(0).titel, "B");

  // The form's ETag goes out as the precondition: a change between the check and the write gives the same text.
  kv::kalender::CaldavZugang z;
  z.basis = r.basis();
  z.benutzer = KALENDER_ANNA;
  z.passwort = "richtig";
  // caldav_http runs in the test's own process, which does not have the environment given to the
  // shell, so the CA has to be set here as well.
  kv::testing::Umgebung ca("KORVANE_MAIL_CA", r.zertifikate().ca.string());
  auto spaet = kv::kalender::caldav_http(z, "PUT", u.pfad("privat/a.ics"),
                                         {{"Content-Type", "text/calendar; charset=utf-8"}, {"If-Match", gezeigt["etag"].get<std::string>()}}, ics);
  // A 412 is still a completed request, so the call itself succeeds; caldav_put_bewerten is what
  // turns the status into an error.
  ASSERT_TRUE(spaet);
  EXPECT_EQ(spaet->status, 412);
  EXPECT_EQ(kv::api_fehler_text(kv::kalender::caldav_put_bewerten(*spaet).error()), anderswo["err"]["message"]);
  // If-None-Match with "*" allows the write only where nothing exists yet, so a new event can't
  // overwrite an object that is already at that path.
  auto neu = kv::kalender::caldav_http(z, "PUT", u.pfad("privat/a.ics"),
                                       {{"Content-Type", "text/calendar; charset=utf-8"}, {"If-None-Match", "*"}}, ics);
  ASSERT_TRUE(neu);
  EXPECT_EQ(neu->status, 412);

  // With the ETag the page shows now, the save goes through.
  antwort = sh.rufen("kalender_termine", {{"von", tag_text(0)}, {"bis", tag_text(3)}, {"neuLaden", true}});
  // Only the etag is replaced; the rest of the form goes out as in the refused save, so the ETag
  // alone decides the outcome.
  for (const auto& t : antwort["ok"]["termine"])
    if (t["id"] == u.href("privat/a.ics")) aendern["etag"] = t["etag"];
  EXPECT_EQ(sh.rufen("kalender_termin_speichern", {{"termin", aendern}}), Json({{"ok", u.href("privat/a.ics")}}));
  EXPECT_EQ(kv::kalender::ical_lesen(r.get(KALENDER_ANNA, u.pfad("privat/a.ics")).koerper).at(0).titel, "Von mir");
  EXPECT_EQ(sh.beenden(), 0);
}

}  // namespace
}  // namespace kvtest
