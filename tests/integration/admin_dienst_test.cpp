// The administration routes of the fake service, driven through the
// account-service and download-service pass-throughs of the headless shell:
// what the administration pages rely on, and the faults they must survive.
#include "api/konto.hpp"
#include "dienst_hilfen.hpp"

#include <set>

namespace {

using kvtest::fehler;
using kvtest::Json;

// The left operand is made 64 bits wide before the shift, since shifting a plain int by 40 would
// be undefined. The units are powers of two, so 1.5T is T + T / 2 = 1649267441664 bytes.
constexpr std::int64_t M = std::int64_t{1} << 20, G = std::int64_t{1} << 30, T = std::int64_t{1} << 40;

// Each test builds its own service and shell through this fixture, so no test sees another's
// changes. The order in the constructor matters: the account must exist before it is raised to
// admin, and the login comes last, so the session belongs to an admin. "max" stays without the
// right and serves the test of refusals. The login is checked with EXPECT because a constructor
// cannot use the ASSERT macros; if it fails, the test body still runs and fails at its own checks.
struct AdminAngemeldet : kvtest::Umfeld {
  AdminAngemeldet() : sh(shell()) {
    dienst.nutzer_anlegen("chefin", {"pw", false, ""});
    dienst.nutzer_aendern("chefin", [](kvfake::Nutzer& n) { n.admin = true; });
    dienst.nutzer_anlegen("max", {"pw2", false, ""});
    dienst.admin().beispiel_einrichten("chefin");
    EXPECT_EQ(sh.rufen("login", {{"username", "chefin"}, {"password", "pw"}, {"remember", false}}), kvtest::OK_NULL);
  }
  // Answers come back as the shell gives them: {"ok": ...} on success or {"err": ...} with a code
  // and a text. A call without a body passes JSON null.
  Json konto(const std::string& methode, const std::string& pfad, const Json& body = nullptr) {
    return sh.rufen("konto", {{"method", methode}, {"path", pfad}, {"body", body}});
  }
  // The counterpart of konto() for the download routes. It takes the same three arguments but goes
  // through another shell command, which has its own text for an unreachable service.
  Json mod(const std::string& methode, const std::string& pfad, const Json& body = nullptr) {
    return sh.rufen("mod_ki", {{"method", methode}, {"path", pfad}, {"body", body}});
  }
  // The last recorded body of a route, as JSON.
  Json koerper(const std::string& pfad) {
    auto m = dienst.mitschnitt();
    // Searched from the back, so after several calls of one route the latest counts. The parse
    // gives a discarded value instead of throwing when the body is no JSON, and the comparison in
    // the test then fails.
    for (auto it = m.rbegin(); it != m.rend(); ++it)
      if (it->pfad == "/api/v2/user/" + pfad) return Json::parse(it->koerper, nullptr, false);
    // A JSON string equals no expected object, so a route that was not called fails the comparison
    // with a readable text.
    return "nicht gesendet";
  }
  // Initialised before the constructor body runs, so the shell already exists while the accounts
  // are being created; it needs them only at the login.
  kvtest::Shell sh;
};

// The answer of a successful change, in the shape {"ok": {"meldung": text}}, to compare with a
// whole answer at once.
Json meldung(const std::string& text) { return Json{{"ok", {{"meldung", text}}}}; }

// Values with a sign are relative to the present limit and the others replace it. From 5G, "+1G"
// gives 6G and "-2.5M" gives 5G less 2621440 bytes, while "-6G" would end at -1G and is refused.
// The unit must be a capital letter right after the number, and a decimal point needs a digit
// behind it.
TEST(AdminDienst, StorageLimitTakesANumberDirectlyFollowedByItsUnit) {
  AdminAngemeldet u;
  struct {
    const char* wert;
    std::optional<std::int64_t> grenze;  // none: refused, the limit stays
  } faelle[] = {
      {"5G", 5 * G},          {"1.5T", T + T / 2},    {"500M", 500 * M},      {"-2.5M", 5 * G - 5 * M / 2},
      {"+1G", 5 * G + G},     {"5", std::nullopt},    {"5 G", std::nullopt},  {"G", std::nullopt},
      {"5g", std::nullopt},   {"1.T", std::nullopt},  {"5GB", std::nullopt},  {"-6G", std::nullopt},
  };
  // The record is set anew for each case, because an accepted value would otherwise shift the
  // start of the next relative one. The last reset also matters after the loop: "-6G" is refused,
  // so the account still has its own limit for "standard" to remove.
  for (const auto& f : faelle) {
    u.dienst.admin().nutzer_setzen({"carla.m", "lokal", true, false, false, false, false, 0, 5 * G, true, 0, std::nullopt, {}, ""});
    auto r = u.konto("POST", "admin/nutzer/carla.m/speicher", {{"wert", f.wert}, {"abs", false}});
    EXPECT_EQ(r.contains("ok"), f.grenze.has_value()) << f.wert << " " << r;
    // A refused value must leave the limit at the 5G set above, so a refusal that still changed
    // the record would fail here.
    EXPECT_EQ(u.dienst.admin().nutzer("carla.m")->grenze, f.grenze.value_or(5 * G)) << f.wert;
  }
  // "standard" only with an own limit.
  EXPECT_TRUE(u.konto("POST", "admin/nutzer/carla.m/speicher", {{"wert", "standard"}}).contains("ok"));
  // The first "standard" has cleared the flag, which is why the same request is refused the second
  // time.
  EXPECT_FALSE(u.dienst.admin().nutzer("carla.m")->eigene_grenze);
  EXPECT_EQ(u.konto("POST", "admin/nutzer/carla.m/speicher", {{"wert", "standard"}}), fehler("other", "Keine eigene Grenze gesetzt."));
}

// The steps build on each other: "bert" is changed row by row, then given a new password and at
// last deleted, so their order cannot be changed freely.
TEST(AdminDienst, UserActionsChangeTheRecordAndRefuseWhatTheViewNeverOffers) {
  AdminAngemeldet u;
  auto liste = u.konto("GET", "admin/nutzer")["ok"];
  ASSERT_TRUE(liste.is_array());
  std::set<std::string> schluessel;
  for (const auto& [k, v] : liste[0].items()) schluessel.insert(k);
  // Compared as a whole set, so an added member fails as much as a missing one. A new member of
  // the user record has to be entered here too.
  EXPECT_EQ(schluessel, (std::set<std::string>{"name", "quelle", "aktiv", "admin", "moderator", "archiv", "zwei_faktor", "geraete",
                                               "grenze", "eigene_grenze", "belegt", "letzte_anmeldung", "gruppen"}));
  EXPECT_FALSE(liste.dump().contains("passwort")) << "no password in the list";

  // A local account: its password only in this answer, never in the list.
  auto neu = u.konto("POST", "admin/nutzer", {{"name", "emil"}})["ok"];
  ASSERT_TRUE(neu["passwort"].is_string());
  EXPECT_EQ(neu["passwort"].get<std::string>().size(), 16u);
  EXPECT_EQ(u.dienst.admin().nutzer("emil")->quelle, "lokal");
  // Searches the whole list for the password itself, so it would be found under another member
  // name as well.
  EXPECT_FALSE(u.konto("GET", "admin/nutzer").dump().contains(neu["passwort"].get<std::string>()));
  EXPECT_EQ(u.konto("POST", "admin/nutzer", {{"name", "emil"}}), fehler("other", "Das Konto „emil“ gibt es schon."));
  // A name of blanks only is refused. Just the code is compared here, so the wording of this
  // refusal is left open.
  EXPECT_EQ(u.konto("POST", "admin/nutzer", {{"name", "  "}})["err"]["code"], "other");
  EXPECT_EQ(u.konto("POST", "admin/nutzer", Json::object()), fehler("other", "Name fehlt."));

  // The rows run in this order on one account. "archiv" can't be switched off because the row
  // before made bert a moderator, and the second "2fa-zuruecksetzen" fails because the first one
  // removed the second factor. "sperren" works without "abs", while "passwort" insists on it.
  // "Bert" does not confirm the deletion of "bert", as upper and lower case count.
  struct {
    const char* aktion;
    Json body;
    Json antwort;  // the meldung, or the error
  } faelle[] = {
      {"sperren", {{"wert", "an"}}, meldung("bert: gesperrt")},
      {"sperren", {{"wert", "an"}, {"abs", false}}, meldung("bert: gesperrt")},
      {"sperren", {{"wert", "ja"}}, fehler("other", "Wert muss „an“ oder „aus“ sein.")},
      {"moderator", {{"wert", "an"}}, meldung("bert: moderator an")},
      {"archiv", {{"wert", "aus"}}, fehler("other", "Moderatoren haben immer Archiv-Zugang")},
      {"admin", {{"wert", "an"}}, meldung("bert: admin an")},
      {"2fa-zuruecksetzen", Json::object(), meldung("bert: 2FA zurückgesetzt, alle Geräte abgemeldet")},
      {"2fa-zuruecksetzen", Json::object(), fehler("other", "Keine 2-Faktor-Anmeldung eingerichtet.")},
      {"passwort", Json::object(), fehler("other", "abs fehlt.")},
      {"loeschen", {{"wert", "Bert"}}, fehler("other", "Zum Löschen den Namen angeben.")},
  };
  for (const auto& f : faelle) EXPECT_EQ(u.konto("POST", std::string("admin/nutzer/bert/") + f.aktion, f.body), f.antwort) << f.aktion;
  // Read once after all rows, as a copy of the record. It shows the sum of the accepted rows, and
  // that the refused ones changed nothing: the archive access is still there and the account still
  // exists.
  auto bert = *u.dienst.admin().nutzer("bert");
  EXPECT_FALSE(bert.aktiv);
  EXPECT_TRUE(bert.moderator && bert.archiv && bert.admin);
  EXPECT_FALSE(bert.zwei_faktor);
  // Resetting the second factor also signs out the devices, so none may be left.
  EXPECT_EQ(bert.geraete, 0);

  auto pw = u.konto("POST", "admin/nutzer/bert/passwort", {{"abs", true}})["ok"];
  // The password in the answer must be the one stored in the record, otherwise the admin would
  // hand out one that does not work.
  EXPECT_EQ(pw["passwort"], u.dienst.admin().nutzer("bert")->passwort);
  EXPECT_EQ(u.koerper("admin/nutzer/bert/passwort"), Json({{"abs", true}}));

  // Oneself: no lock, no removal of the own admin right, no deletion.
  EXPECT_EQ(u.konto("POST", "admin/nutzer/chefin/sperren", {{"wert", "an"}}), fehler("other", "Du kannst dich nicht selbst sperren."));
  EXPECT_EQ(u.konto("POST", "admin/nutzer/chefin/admin", {{"wert", "aus"}}),
            fehler("other", "Das eigene Admin-Recht kann nicht entzogen werden."));
  // The refused lock must not have touched the record either.
  EXPECT_TRUE(u.dienst.admin().nutzer("chefin")->aktiv);

  EXPECT_EQ(u.konto("POST", "admin/nutzer/bert/loeschen", {{"wert", "bert"}}),
            meldung("Konto „bert“ gelöscht. Der persönliche Bereich liegt 30 Tage im Papierkorb."));
  EXPECT_FALSE(u.dienst.admin().nutzer("bert"));
  EXPECT_EQ(u.konto("POST", "admin/nutzer/bert/sperren", {{"wert", "an"}}), fehler("other", "Unbekannter Nutzer."));
  // The admin log names every change.
  auto log = u.konto("GET", "admin/protokoll/admin")["ok"];
  ASSERT_TRUE(log.is_array());
  // The newest entry stands first. The lock tried on the deleted account was refused, so the
  // deletion is still on top.
  EXPECT_EQ(log[0]["text"], "bert: Konto gelöscht, persönlicher Bereich 30 Tage im Papierkorb");
}

// The ids in the lists are put into the paths of the next calls. They must therefore pass the
// program's own checks of form, or the shell would refuse an entry that the service itself had
// listed.
TEST(AdminDienst, ListsCarryIdsInTheFormsTheRoutesAccept) {
  AdminAngemeldet u;
  auto support = u.konto("GET", "admin/support")["ok"];
  ASSERT_EQ(support.size(), 2u);
  const std::string id = support[0]["id"];
  EXPECT_TRUE(kv::api::kennung_pruefen_hex16(id)) << id;
  EXPECT_EQ(u.konto("POST", "admin/support/" + id + "/erledigt"), meldung("Anfrage erledigt."));
  // The finished request leaves the list, so one of the two remains.
  EXPECT_EQ(u.konto("GET", "admin/support")["ok"].size(), 1u);

  auto hilfe = u.konto("GET", "admin/hilfe")["ok"];
  ASSERT_EQ(hilfe["sitzungen"].size(), 1u);
  const std::string sitzung = hilfe["sitzungen"][0]["id"], meldung_id = hilfe["meldungen"][0]["id"];
  EXPECT_TRUE(kv::api::kennung_pruefen_token(sitzung)) << sitzung;
  EXPECT_TRUE(kv::api::kennung_pruefen_hex16(meldung_id)) << meldung_id;
  EXPECT_EQ(u.konto("POST", "admin/hilfe/sitzung/" + sitzung + "/ende"), meldung("Sitzung beendet."));
  // One session model with numbered events, the end among them.
  auto s = *u.dienst.admin().sitzung(sitzung);
  ASSERT_EQ(s.ereignisse.size(), 3u);
  // The numbers start at 1 without gaps: the three events carry 1, 2 and 3. The cast keeps the
  // comparison between signed values.
  for (std::size_t i = 0; i < s.ereignisse.size(); ++i) EXPECT_EQ(s.ereignisse[i].nr, static_cast<int>(i) + 1);
  EXPECT_EQ(s.ereignisse.back().art, "beendet");
  EXPECT_TRUE(s.ende);
  // An ended session keeps its record with its events, but the list of sessions no longer shows
  // it.
  EXPECT_TRUE(u.konto("GET", "admin/hilfe")["ok"]["sitzungen"].empty());
  EXPECT_EQ(u.konto("POST", "admin/hilfe/meldung/" + meldung_id + "/erledigt"), meldung("Meldung erledigt."));

  // An id outside its form never leaves the program.
  u.dienst.mitschnitt_leeren();
  // One malformed part per kind of path: a support id, a session id and a user name. The record of
  // requests was emptied just before, as the earlier calls would still stand in it.
  for (const char* pfad : {"admin/support/xyz/erledigt", "admin/hilfe/sitzung/kurz/ende", "admin/nutzer/ab/sperren"})
    EXPECT_EQ(u.konto("POST", pfad), fehler("other", "Ungültige Anfrage.")) << pfad;
  EXPECT_EQ(u.mod("POST", "konten/hoster/abc/entfernen"), fehler("other", "Ungültige Anfrage."));
  // An empty record proves that the refusals came from the shell and not from the service.
  EXPECT_TRUE(u.dienst.mitschnitt().empty());
}

TEST(AdminDienst, FeatureSwitchesKeepTheirWholeRecordAndTheUsageExportFiltersByMonth) {
  AdminAngemeldet u;
  EXPECT_EQ(u.konto("GET", "admin/ssh"), Json({{"ok", {{"modus", "aus"}}}}));
  EXPECT_EQ(u.konto("POST", "admin/ssh", {{"modus", "alle"}}), meldung("Gespeichert: alle."));
  EXPECT_EQ(u.konto("POST", "admin/ssh", {{"modus", "jeder"}})["err"]["code"], "other");
  // The refused mode "jeder" must leave the one saved before in place.
  EXPECT_EQ(u.konto("GET", "admin/ssh")["ok"]["modus"], "alle");
  // Help: the quick-support flag comes with the mode; "aus" ends running sessions.
  EXPECT_EQ(u.konto("POST", "admin/hilfe", {{"modus", "alle"}}), fehler("other", "quick_support fehlt."));
  EXPECT_EQ(u.konto("POST", "admin/hilfe", {{"modus", "aus"}, {"quick_support", true}}), meldung("Gespeichert: aus."));
  // The flag is stored as sent even though the mode is "aus", so the two are independent of each
  // other.
  EXPECT_EQ(u.dienst.admin().schalter("hilfe")["quick_support"], true);
  EXPECT_TRUE(u.konto("GET", "admin/hilfe")["ok"]["sitzungen"].empty());
  // The assistant: name and daily limits.
  const Json ki = {{"modus", "moderatoren"}, {"name", "Kora"}, {"nachrichten_pro_tag", 50}, {"tokens_pro_tag", 1000000}};
  EXPECT_EQ(u.konto("POST", "admin/ki", ki), meldung("Gespeichert: moderatoren."));
  EXPECT_EQ(u.dienst.admin().schalter("ki")["tokens_pro_tag"], 1000000);
  // A name of blanks only counts as none, even though the mode and both limits are given.
  EXPECT_EQ(u.konto("POST", "admin/ki", {{"modus", "alle"}, {"name", " "}, {"nachrichten_pro_tag", 1}, {"tokens_pro_tag", 1}}),
            fehler("other", "Der Assistent braucht einen Namen."));

  // Without a month in the path, the export holds the header and the rows of all months.
  EXPECT_EQ(u.konto("GET", "admin/ki/export"),
            Json({{"ok", {{"csv", "monat;nutzer;nachrichten;tokens\n2026-11;chefin;420;1250000\n2026-11;bert;95;48000\n"
                                  "2026-12;bert;12;15300000\n"}}}}));
  // With a month, the header stays and only the matching row is left, one of three.
  EXPECT_EQ(u.konto("GET", "admin/ki/export/2026-12"), Json({{"ok", {{"csv", "monat;nutzer;nachrichten;tokens\n2026-12;bert;12;15300000\n"}}}}));
  // The form of the month is right but its number lies outside 01 to 12, so the request is refused
  // and not answered with an empty table.
  EXPECT_EQ(u.konto("GET", "admin/ki/export/2026-13"), fehler("other", "Ungültiger Monat: 2026-13"));
}

// Secrets go in through these routes but must not come back in the list of accounts, neither as
// values nor as member names.
TEST(AdminDienst, DownloadAccountsKeepPasswordsAndKeysToThemselves) {
  AdminAngemeldet u;
  EXPECT_EQ(u.mod("POST", "konten/hoster", {{"hoster", "ddownload.com"}, {"benutzer", "k"}, {"passwort", "dd-geheim"}}),
            meldung("Konto für ddownload.com gespeichert."));
  // The same hoster a second time replaces the entry instead of adding one. The answer therefore
  // says "geändert", and the list below holds two hosters and not three.
  EXPECT_EQ(u.mod("POST", "konten/hoster", {{"hoster", "ddownload.com"}, {"benutzer", "k2"}, {"passwort", "dd-neu"}}),
            meldung("Konto für ddownload.com geändert."));
  EXPECT_EQ(u.mod("POST", "konten/hoster", {{"hoster", "x"}, {"benutzer", "k"}}), fehler("other", "Hoster, Benutzer und Passwort angeben."));
  const Json server = {{"host", "news.neu.example"}, {"port", 563}, {"ssl", true}, {"benutzer", "u"}, {"passwort", "nn-neu"},
                       {"verbindungen", 10}, {"name", "neu"}, {"prioritaet", 1}};
  EXPECT_EQ(u.mod("POST", "konten/usenet", server), meldung("Server „neu“ hinzugefügt."));
  EXPECT_EQ(u.mod("POST", "konten/usenet/neu/schalten", {{"an", false}}), meldung("Server ausgeschaltet."));
  EXPECT_EQ(u.mod("POST", "konten/prowlarr", {{"vorlage", "newznab"}, {"schluessel", "k"}, {"adresse", ""}, {"name", ""}}),
            fehler("other", "Diese Vorlage braucht eine Adresse."));
  EXPECT_EQ(u.mod("POST", "konten/prowlarr/uebernehmen"), meldung("Indexer „Alter Indexer“ übernommen."));
  auto konten = u.mod("GET", "konten")["ok"];
  EXPECT_EQ(konten["hoster"].size(), 2u);
  EXPECT_EQ(konten["hoster"][1]["benutzer"], "k2");
  // The new server stands third, behind those of the example data, and shows the state set by
  // "schalten".
  EXPECT_EQ(konten["usenet"][2]["an"], false);
  EXPECT_EQ(konten["prowlarr"].size(), 2u);
  // The last two entries are member names, so an empty password field in the answer would fail as
  // well.
  for (const char* geheim : {"dd-neu", "nn-neu", "ix-geheim", "pk-geheim", "rg-geheim", "passwort", "schluessel"})
    EXPECT_FALSE(konten.dump().contains(geheim)) << geheim;
  // The key is still stored at the service, so its absence above means it was held back and not
  // lost.
  EXPECT_EQ(u.dienst.admin().konten_intern()["indexer"]["schluessel"], "ix-geheim");
  EXPECT_EQ(u.mod("POST", "konten/indexer/entfernen"), meldung("Indexer entfernt."));
  // Nothing is left to remove after the first call, and the service says so instead of reporting
  // success again.
  EXPECT_EQ(u.mod("POST", "konten/indexer/entfernen"), fehler("other", "Kein Indexer eingerichtet."));
}

TEST(AdminDienst, FaultsAndRightsReachThePageAsItsErrorTexts) {
  AdminAngemeldet u;
  const std::string nutzer = "/api/v2/user/admin/nutzer";
  // The body is no JSON on purpose: the page must get the shell's own text and nothing of the
  // HTML.
  u.dienst.stoerung(nutzer, {.status = 503, .koerper = "<html>", .typ = "text/html"});
  EXPECT_EQ(u.konto("GET", "admin/nutzer"), fehler("other", "Konto-Dienst nicht erreichbar."));
  u.dienst.stoerung("/api/v2/user/mod/konten", {.status = 503, .koerper = "{}"});
  EXPECT_EQ(u.mod("GET", "konten"), fehler("other", "KI-Dienst nicht erreichbar."));
  u.dienst.stoerung(nutzer, {.status = 401, .koerper = "{}", .anzahl = 2});
  EXPECT_EQ(u.konto("GET", "admin/nutzer"), fehler("not_logged_in", "Nicht angemeldet."));
  // Signs in again after the "not_logged_in" answer, so the list below is once more read as an
  // admin.
  ASSERT_EQ(u.sh.rufen("login", {{"username", "chefin"}, {"password", "pw"}, {"remember", false}}), kvtest::OK_NULL);
  // Missing members: the records lose them, nothing else changes.
  u.dienst.admin().felder_weglassen({"grenze", "gruppen"});
  auto liste = u.konto("GET", "admin/nutzer")["ok"];
  // Both members must be gone, while "belegt" in the next check shows that the rest of the record
  // still arrives.
  EXPECT_FALSE(liste[0].contains("grenze") || liste[0].contains("gruppen"));
  EXPECT_TRUE(liste[0].contains("belegt"));
  u.dienst.admin().felder_weglassen({});

  // Without the admin right nothing is answered.
  ASSERT_EQ(u.sh.rufen("login", {{"username", "max"}, {"password", "pw2"}, {"remember", false}}), kvtest::OK_NULL);
  // The session of "max" itself works, so the refusals below come from the missing right and not
  // from a failed login.
  EXPECT_EQ(u.konto("GET", "konto/ich"), Json({{"ok", {{"benutzer", "max"}, {"admin", false}}}}));
  EXPECT_EQ(u.konto("GET", "admin/nutzer"), fehler("other", "Nur für Admins."));
  EXPECT_EQ(u.mod("GET", "konten"), fehler("other", "Nur für Admins."));
}

}  // namespace
