/*
 * Checks the integration list against a vault built in memory and a headless application. A test
 * fills the database of the fixture, hands it over with oeffnen, and then asks for the rows of
 * manifests it made itself. The cases cover the locked vault, the exact row text, the status
 * decisions, the matching of entries by id, the origin, and the open flag. Tables with one
 * manifest per case go through a single call, so the rows are compared by their index.
 */
#include "integrationen/liste.hpp"

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::integrationen {
namespace {

namespace kdbx = tresor::kdbx;
using Json = nlohmann::json;

Manifest liste_manifest(std::string id, Auth auth, std::string start = "https://fest.example/start") {
  Manifest m;
  m.id = id;
  m.name = "Name " + id;
  m.origins = {"https://fest.example"};
  m.auth = std::move(auth);
  m.webview.start_url = std::move(start);
  return m;
}

SessionKonfig liste_session() { return SessionKonfig{.login_url = "https://fest.example/login"}; }
OauthKonfig liste_oauth(std::string client_id) {
  OauthKonfig o;
  o.client_id = std::move(client_id);
  return o;
}

// The order of use matters: groups and entries go into db first, then oeffnen moves db into the
// application's state. What is added to db afterwards does not reach the list, and without oeffnen
// the vault stays locked. The folder is declared before the application because the application is
// constructed with its path and must be destroyed before it.
struct ListeUmfeld {
  testing::TempOrdner ordner;
  testing::HeadlessAnwendung a{ordner.pfad()};
  kdbx::Database db = kdbx::new_database("Root", kdbx::test::at(1600000000));

  kdbx::Group& gruppe(std::string name = "Integrationen") { return kdbx::create_group(db.root, std::move(name), kdbx::test::at(1600000000)); }
  static void eintrag(kdbx::Group& g, std::initializer_list<std::pair<std::string_view, std::string_view>> felder) {
    auto& e = kdbx::create_entry(g, kdbx::test::at(1600000000));
    for (auto [k, v] : felder) kdbx::set_field(e, k, v, k == "Password" || k == "Integ-Geheimnis" || k == "otp");
  }
  void oeffnen() {
    tresor::TresorOffen z;
    z.db = std::move(db);
    // The mutex is the one liste_tresor_lesen takes, so the state is replaced under the same rule
    // the code under test follows.
    std::lock_guard lock(a.state->tresor->mutex);
    a.state->tresor->zustand = std::move(z);
  }
  // An error comes back as an object {"err": text}, so callers check is_array before they index
  // rows. Parsing into plain nlohmann::json sorts the keys, so a test of the key order has to call
  // integ_liste_mit directly.
  Json liste(std::span<const Manifest> katalog) {
    auto r = integ_liste_mit(a.app, *a.state->integ, katalog);
    if (!r) return Json{{"err", api_fehler_text(r.error())}};
    return Json::parse(r->dump());
  }
};

// The vault is left unopened here. The error text is made when api_fehler_text is called, so the
// language is set before each comparison.
TEST(IntegListe, LockedVaultAnswersTheLockedText) {
  ListeUmfeld u;
  const Manifest m[] = {liste_manifest("a", liste_session())};
  sprache_einstellen("de");
  auto r = integ_liste_mit(u.a.app, *u.a.state->integ, m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().art, ApiFehler::Art::Other);
  EXPECT_EQ(api_fehler_text(r.error()), "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.");
  sprache_einstellen("en");
  EXPECT_EQ(u.liste(m), Json({{"err", "Password vault is locked – please unlock it under 🔐 Passwords first."}}));
  // The language setting is not part of the fixture, so it is put back by hand for the tests that
  // follow.
  sprache_einstellen("de");
}

TEST(IntegListe, RowsKeepTheirKeyOrderAndTheManifestValues) {
  ListeUmfeld u;
  u.oeffnen();  // no group "Integrationen"
  // The empty totp is deliberate: the row reports whether the field is there, not whether it holds
  // text, so "totp" is expected to be true.
  Manifest s = liste_manifest("s", SessionKonfig{.login_url = "x", .fill = Fill{.user = "#u", .pass = "#p"}, .totp = ""});
  s.hinweis = "Hinweis";
  s.kategorie = "Kat";
  Manifest api = liste_manifest("api", ApikeyKonfig{.header = "X-Api-Key", .prefix = "Bearer "});
  Manifest oa = liste_manifest("oa", liste_oauth("c"));
  oa.fallback_fill = Fill{.user = "u", .pass = "p"};
  Manifest folgt = liste_manifest("f", liste_session());
  folgt.folgt = true;
  const Manifest katalog[] = {s, api, oa, folgt};
  auto r = integ_liste_mit(u.a.app, *u.a.state->integ, katalog);
  ASSERT_TRUE(r) << api_fehler_text(r.error());
  ASSERT_EQ(r->size(), 4u);
  // The dumped text is compared instead of single values, since this also fixes the order of the
  // keys and the use of null for what is absent.
  EXPECT_EQ((*r)[0].dump(),
            R"({"id":"s","name":"Name s","treiber":"session","status":"nichtVerbunden","basisWaehlbar":false,"basis":null,)"
            R"("origin":"https://fest.example","hatBenutzer":false,"hatZugang":false,"fuellenMoeglich":true,"offen":false,)"
            R"("hinweis":"Hinweis","kategorie":"Kat","apikeyHeader":null,"totp":true,"hatTotp":false})");
  // The last part is an ordinary literal because the ellipsis is written as its three UTF-8 bytes,
  // and a raw literal would keep the escapes as text.
  EXPECT_EQ((*r)[1].dump(),
            R"({"id":"api","name":"Name api","treiber":"apikey","status":"nichtVerbunden","basisWaehlbar":false,"basis":null,)"
            R"("origin":"https://fest.example","hatBenutzer":false,"hatZugang":false,"fuellenMoeglich":false,"offen":false,)"
            "\"hinweis\":null,\"kategorie\":null,\"apikeyHeader\":\"X-Api-Key: Bearer \xe2\x80\xa6\",\"totp\":false,\"hatTotp\":false}");
  EXPECT_EQ((*r)[2]["treiber"], "oauth2");
  // The OAuth driver has no fill of its own; the manifest's fallback alone makes filling possible.
  EXPECT_EQ((*r)[2]["fuellenMoeglich"], true);
  EXPECT_EQ((*r)[2]["totp"], false);
  EXPECT_EQ((*r)[3]["status"], "folgt");
}

// Each case becomes one manifest and, unless it has no fields, one vault entry. Besides the plain
// outcomes the table covers the borders: a marker in the middle of a client id, a password of one
// blank, a secret of blanks, records that cannot be read, and a session kept alive by page data
// after its cookies ran out.
TEST(IntegListe, StatusFollowsTheDecisionTable) {
  ListeUmfeld u;
  const std::string ewig = R"({"cookies":[{"name":"n","value":"v"}]})";
  const std::string spaeter = R"({"cookies":[{"name":"n","value":"v","expires":4102444800}]})";
  // Both kinds of dead cookie: one whose time has passed, and one with a negative value, which
  // must not turn into a huge unsigned time. The empty "speicher" leaves nothing else that could
  // make the session valid.
  const std::string abgelaufen = R"({"cookies":[{"name":"n","value":"v","expires":1},{"name":"m","value":"w","expires":-5}],"speicher":[]})";
  const std::string abgelaufen_mit_speicher = R"({"cookies":[{"name":"n","value":"v","expires":1}],"speicher":[{"origin":"o"}]})";
  auto& g = u.gruppe("INTEGRATIONEN");  // the name is found without regard to ASCII case
  using Felder = std::vector<std::pair<std::string_view, std::string_view>>;
  // An empty field list differs from none: Felder{} creates an entry that holds only its id, while
  // std::nullopt creates no entry and leads to "nichtVerbunden" unless the manifest gives "folgt".
  struct Fall {
    Manifest m;
    std::optional<Felder> felder;  // none: no entry
    std::string_view status;
  };
  Manifest folgt = liste_manifest("folgt", liste_session());
  folgt.folgt = true;
  const std::vector<Fall> faelle = {
      {folgt, Felder{{"Integ-Geheimnis", ewig}}, "folgt"},
      {liste_manifest("oa-leer", liste_oauth(" \t")), Felder{{"Integ-Geheimnis", R"({"refresh":"r"})"}}, "folgt"},
      {liste_manifest("oa-platz", liste_oauth("PLATZHALTER")), Felder{}, "folgt"},
      {liste_manifest("oa-platz2", liste_oauth("PLATZHALTER-1234")), Felder{}, "folgt"},
      {liste_manifest("oa-mitte", liste_oauth("xPLATZHALTER")), std::nullopt, "nichtVerbunden"},
      {liste_manifest("ohne", liste_session()), std::nullopt, "nichtVerbunden"},
      {liste_manifest("api-ja", ApikeyKonfig{.header = "h"}), Felder{{"Password", " "}}, "verbunden"},
      {liste_manifest("api-nein", ApikeyKonfig{.header = "h"}), Felder{{"Integ-Geheimnis", ewig}}, "loginNoetig"},
      {liste_manifest("oa-ok", liste_oauth("c")), Felder{{"Integ-Geheimnis", R"({"refresh":"r","expires_at":1})"}}, "verbunden"},
      {liste_manifest("oa-login", liste_oauth("c")), Felder{{"Integ-Geheimnis", R"({"refresh":"r","login_noetig":true})"}}, "loginNoetig"},
      {liste_manifest("oa-access", liste_oauth("c")), Felder{{"Integ-Geheimnis", R"({"access":"a"})"}}, "loginNoetig"},
      {liste_manifest("oa-kaputt", liste_oauth("c")), Felder{{"Integ-Geheimnis", R"({"refresh":"r","refresh":"s"})"}}, "loginNoetig"},
      {liste_manifest("oa-ohne", liste_oauth("c")), Felder{{"Password", "x"}}, "loginNoetig"},
      {liste_manifest("s-ohne", liste_session()), Felder{{"UserName", "u"}, {"Password", "p"}}, "loginNoetig"},
      {liste_manifest("s-ewig", liste_session()), Felder{{"Integ-Geheimnis", ewig}}, "verbunden"},
      {liste_manifest("s-spaeter", liste_session()), Felder{{"Integ-Geheimnis", spaeter}}, "verbunden"},
      {liste_manifest("s-abgelaufen", liste_session()), Felder{{"Integ-Geheimnis", abgelaufen}}, "loginNoetig"},
      {liste_manifest("s-speicher", liste_session()), Felder{{"Integ-Geheimnis", abgelaufen_mit_speicher}}, "verbunden"},
      {liste_manifest("s-kaputt", liste_session()), Felder{{"Integ-Geheimnis", R"({"cookies":[{"name":"n"}]})"}}, "loginNoetig"},
      {liste_manifest("s-blank", liste_session()), Felder{{"Integ-Geheimnis", "  "}}, "loginNoetig"},
      // An OAuth record read as a window session: its cookie counts.
      {liste_manifest("s-oauth", liste_session()), Felder{{"Integ-Geheimnis", R"({"refresh":"r","cookies":[{"name":"n","value":"v"}]})"}},
       "verbunden"},
  };
  std::vector<Manifest> katalog;
  for (const auto& f : faelle) {
    katalog.push_back(f.m);
    if (!f.felder) continue;
    auto& e = kdbx::create_entry(g, kdbx::test::at(1600000000));
    kdbx::set_field(e, "Integ-Id", f.m.id, false);
    for (auto [k, v] : *f.felder) kdbx::set_field(e, k, v, true);
  }
  // An entry whose id belongs to no manifest must not add a row; the size check below would notice
  // it.
  ListeUmfeld::eintrag(g, {{"Integ-Id", "keine-integration"}, {"Password", "x"}});
  u.oeffnen();
  auto r = u.liste(katalog);
  ASSERT_TRUE(r.is_array()) << r.dump();
  ASSERT_EQ(r.size(), faelle.size());
  for (std::size_t i = 0; i < faelle.size(); ++i) EXPECT_EQ(r[i]["status"], faelle[i].status) << faelle[i].m.id;
}

TEST(IntegListe, EntryFlagsFollowTheFirstEntryOfTheTrimmedId) {
  ListeUmfeld u;
  auto& g = u.gruppe();
  // This entry has to win for "a": its id matches after trimming, its user name is not blank, and
  // its password of one blank still counts.
  ListeUmfeld::eintrag(g, {{"Integ-Id", "  a \t"}, {"UserName", " u "}, {"Password", " "}, {"otp", "otpauth://totp/x?secret=A"}});
  // A second entry for "a" with other values. If it were used or merged, the basis would no longer
  // be null and the user flag would be false.
  ListeUmfeld::eintrag(g, {{"Integ-Id", "a"}, {"UserName", ""}, {"Integ-Basis", "https://zweit.example"}});
  // The empty password takes away "hatZugang" but not "hatBenutzer", and the blank otp counts as
  // none.
  ListeUmfeld::eintrag(g, {{"Integ-Id", "b"}, {"UserName", "u"}, {"Password", ""}, {"otp", " \n"}});
  // The other way round: a password without a user name gives no access either.
  ListeUmfeld::eintrag(g, {{"Integ-Id", "c"}, {"UserName", "  "}, {"Password", "p"}});
  // Neither this entry nor the next has a usable id, so both are skipped and match no manifest.
  ListeUmfeld::eintrag(g, {{"Integ-Id", "  "}, {"UserName", "leer"}});
  ListeUmfeld::eintrag(g, {{"UserName", "ohne id"}});
  u.oeffnen();
  // The manifest "A" shows that ids are compared with regard to case: it finds no entry although
  // "a" exists.
  const Manifest katalog[] = {liste_manifest("a", liste_session()), liste_manifest("b", liste_session()),
                              liste_manifest("c", liste_session()), liste_manifest("A", liste_session())};
  auto r = u.liste(katalog);
  ASSERT_TRUE(r.is_array()) << r.dump();
  auto flags = [&](std::size_t i) {
    return std::vector<Json>{r[i]["hatBenutzer"], r[i]["hatZugang"], r[i]["hatTotp"], r[i]["basis"], r[i]["status"]};
  };
  // The status is "loginNoetig" in spite of user name and password, because a session is judged by
  // its stored secret alone.
  EXPECT_EQ(flags(0), (std::vector<Json>{true, true, true, nullptr, "loginNoetig"}));
  EXPECT_EQ(flags(1), (std::vector<Json>{true, false, false, nullptr, "loginNoetig"}));
  EXPECT_EQ(flags(2), (std::vector<Json>{false, false, false, nullptr, "loginNoetig"}));
  EXPECT_EQ(flags(3), (std::vector<Json>{false, false, false, nullptr, "nichtVerbunden"}));
}

// The table separates three results that look alike: an empty text when no origin can be formed,
// the text "null" for an address whose origin is opaque, such as data:, and a JSON null for a
// basis that is not stored. Default ports vanish from the origin (443 for https, 80 for http),
// while 8443 stays. A blob: address takes the origin of the address inside it.
TEST(IntegListe, OriginFollowsTheStartAddressAndTheStoredBasis) {
  ListeUmfeld u;
  auto& g = u.gruppe();
  struct Fall {
    std::string id;
    bool waehlbar;
    std::string start;
    std::optional<std::string_view> basis;  // stored Integ-Basis
    // The basis is expected trimmed but otherwise as stored, so "NC.example" keeps its capitals
    // and its path here while the origin is in lower case and has none.
    Json erwartete_basis;
    std::string origin;
  };
  const Fall faelle[] = {
      {"w-ohne", true, "{basis}/login", std::nullopt, nullptr, ""},
      {"w-leer", true, "{basis}/login", "   ", nullptr, ""},
      {"w-8443", true, "{basis}/index.php/login", "  https://NC.example:8443/unter/pfad  ", "https://NC.example:8443/unter/pfad",
       "https://nc.example:8443"},
      {"w-443", true, "{basis}/", "https://nc.example:443", "https://nc.example:443", "https://nc.example"},
      {"w-zweimal", true, "{basis}/{basis}", "https://z.example", "https://z.example", "https://z.example"},
      {"fest-basis", false, "{basis}/x", "https://f.example:8443", "https://f.example:8443", "https://f.example:8443"},
      {"fest", false, "https://fest.example:443/a?b#c", std::nullopt, nullptr, "https://fest.example"},
      {"fest-http", false, "http://h.example:80/", std::nullopt, nullptr, "http://h.example"},
      {"fest-blob", false, "blob:https://b.example:8443/uuid", std::nullopt, nullptr, "https://b.example:8443"},
      {"fest-data", false, "data:text/plain,x", std::nullopt, nullptr, "null"},
      {"fest-kaputt", false, "https://[kaputt/x", std::nullopt, nullptr, ""},
      {"fest-ohne", false, "{basis}/x", std::nullopt, nullptr, ""},
  };
  std::vector<Manifest> katalog;
  for (const auto& f : faelle) {
    Manifest m = liste_manifest(f.id, liste_session(), f.start);
    m.basis_waehlbar = f.waehlbar;
    katalog.push_back(m);
    auto& e = kdbx::create_entry(g, kdbx::test::at(1600000000));
    kdbx::set_field(e, "Integ-Id", f.id, false);
    // "w-ohne" has no such field and "w-leer" one of blanks; both must give null for the basis.
    if (f.basis) kdbx::set_field(e, "Integ-Basis", *f.basis, false);
  }
  u.oeffnen();
  auto r = u.liste(katalog);
  ASSERT_TRUE(r.is_array()) << r.dump();
  for (std::size_t i = 0; i < std::size(faelle); ++i) {
    EXPECT_EQ(r[i]["origin"], faelle[i].origin) << faelle[i].id;
    EXPECT_EQ(r[i]["basis"], faelle[i].erwartete_basis) << faelle[i].id;
    EXPECT_EQ(r[i]["basisWaehlbar"], faelle[i].waehlbar) << faelle[i].id;
  }
}

// Three manifests cover the combinations: "a" has a window and a registration, "b" only a window,
// "c" only a registration. Only "a" may be reported as open.
TEST(IntegListe, OpenNeedsTheRegistryEntryAndTheWindow) {
  ListeUmfeld u;
  u.oeffnen();
  const Manifest katalog[] = {liste_manifest("a", liste_session()), liste_manifest("b", liste_session()),
                              liste_manifest("c", liste_session())};
  // The labels must equal what integ_label makes of the manifest ids, or the lookup would miss the
  // windows.
  for (const char* label : {"integ-a", "integ-b"}) {
    framework::FensterKonfig k;
    k.label = label;
    ASSERT_TRUE(u.a.app.fenster_oeffnen(k));
  }
  fenster_registrieren(*u.a.state->integ, "integ-a", "a");
  fenster_registrieren(*u.a.state->integ, "integ-c", "c");  // registered, but no window
  auto offen = [&] {
    auto r = u.liste(katalog);
    std::vector<Json> out;
    for (const auto& z : r) out.push_back(z["offen"]);
    return out;
  };
  EXPECT_EQ(offen(), (std::vector<Json>{true, false, false}));
  // The window is destroyed on the main thread and the test waits for it, so the next list already
  // sees it gone.
  u.a.app.auf_hauptthread_warten([&] { u.a.app.fenster_zerstoeren("integ-a"); });
  EXPECT_EQ(offen(), (std::vector<Json>{false, false, false}));
}

}  // namespace
}  // namespace kv::integrationen
