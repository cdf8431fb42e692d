// The capture of a window session: the cookie filter and its limits, the
// page's storage answer, the merge with the stored record, the vault write.
#include "integrationen/sitzung.hpp"

#include <gtest/gtest.h>

#include "integrationen/geheimnis.hpp"
#include "integrationen/test_webapp.hpp"
#include "integrationen/texte.hpp"
#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"
#include "tresor/dienste_integ.hpp"

namespace kv::integrationen {
namespace {

using framework::WebCookie;

// The two origins cover a default port and an explicit one. The argument picks the auth kind and
// with it the branch sitzung_bilden takes: a plain session record, or one that carries tokens.
Manifest sitzungs_manifest(std::string treiber = "session") {
  Manifest m;
  m.id = "wolke";
  m.name = "Wolke";
  m.origins = {"https://nc.example.org", "https://dateien.example.org:8443"};
  if (treiber == "oauth2")
    m.auth = OauthKonfig{};
  else
    m.auth = SessionKonfig{.login_url = "https://nc.example.org/login"};
  m.webview.start_url = "https://nc.example.org/apps/";
  return m;
}

// The defaults pass the cookie filter for sitzungs_manifest: an allowed host, a name and no
// expiry. A test then changes just the property it is about. The domain has no leading dot, so the
// cookie is recorded as host-only.
WebCookie keks(std::string name, std::string wert = "w", std::string domain = "nc.example.org") {
  return WebCookie{.name = std::move(name), .value = std::move(wert), .domain = std::move(domain), .path = "/"};
}

// Encodes the entry twice, as the script's answer arrives: the entry's JSON text, wrapped as a
// JSON string.
std::string antwort(const SpeicherEintrag& e) {
  return nlohmann::json(speicher_eintrag_schreiben(e).value()).dump();
}

std::string fehlertext(const ApiFehler& f) { return api_fehler_text(f); }

TEST(IntegDomainPasst, AllowedHostsAndTheirParentDomainsOnly) {
  const std::vector<Ursprung> erlaubt = {{"nc.example.org", 443}, {"dateien.example.org", 8443}};
  struct Fall {
    std::optional<std::string> domain;
    bool passt;
  };
  // "c.example.org" is a textual ending of "nc.example.org", but the character before it is "n"
  // and not a dot, so it must fail. "sub.nc.example.org" is longer than the host and thus no
  // parent of it. "..example.org" passes because leading dots are stripped in a loop.
  for (const auto& [d, passt] : std::vector<Fall>{{"nc.example.org", true},
                                                 {".NC.Example.ORG", true},
                                                 {"example.org", true},
                                                 {"..example.org", true},
                                                 {"dateien.example.org", true},
                                                 {"sub.nc.example.org", false},
                                                 {"c.example.org", false},
                                                 {"org.", false},
                                                 {"anders.org", false},
                                                 {"", false},
                                                 {std::nullopt, false}})
    EXPECT_EQ(domain_passt(d, erlaubt), passt) << d.value_or("<keine>");
  // An empty list allows nothing, not everything.
  EXPECT_FALSE(domain_passt("nc.example.org", {}));
}

TEST(IntegHttpsUrsprung, OnlyHttpsOriginsOnTheList) {
  const std::vector<Ursprung> erlaubt = {{"nc.example.org", 443}, {"dateien.example.org", 8443}};
  // A missing port means 443 for https, so the first two rows are the same origin, while
  // "dateien.example.org" without its 8443 is a different one from the listed entry.
  for (auto [text, ja] : std::vector<std::pair<std::string, bool>>{{"https://nc.example.org", true},
                                                                  {"https://nc.example.org:443", true},
                                                                  {"https://dateien.example.org:8443", true},
                                                                  {"https://dateien.example.org", false},
                                                                  {"http://nc.example.org", false},
                                                                  {"about:blank", false},
                                                                  {"kein url", false},
                                                                  {"https://fremd.example.org", false}})
    EXPECT_EQ(https_ursprung_erlaubt(erlaubt, text), ja) << text;
}

TEST(IntegSitzungBilden, CookieLimitsCountKeptCookiesOnly) {
  const auto m = sitzungs_manifest();
  const std::uint64_t jetzt = 1'700'000'000;
  // 200 kept cookies pass; expired ones (expiry == now), nameless ones and
  // foreign ones count toward nothing.
  std::vector<WebCookie> c;
  // Odd cookies are domain cookies with capital letters, even ones are host-only on the parent
  // domain, so both accepted forms fill the limit.
  for (int i = 0; i < 200; ++i) c.push_back(keks("k" + std::to_string(i), "v", i % 2 ? ".NC.example.org" : "example.org"));
  auto abgelaufen = keks("alt");
  // Sits exactly on the boundary: the filter drops an expiry that is less than or equal to now.
  abgelaufen.expires = static_cast<std::int64_t>(jetzt);
  c.push_back(abgelaufen);
  c.push_back(keks(""));
  c.push_back(keks("fremd", "v", "fremd.example.net"));
  // An empty domain stays unset in the record, and an unset domain matches no host.
  c.push_back(keks("ohne", "v", ""));
  auto r = sitzung_bilden(m, c, std::nullopt, std::nullopt, std::nullopt, jetzt);
  ASSERT_TRUE(r) << fehlertext(r.error());
  // 204 cookies went in and the last four were dropped, so the count reports what was kept and not
  // what the window listed.
  EXPECT_EQ(r->second, 200u);
  auto g = session_geheimnis_lesen(r->first).value();
  // The filter keeps the order, so index 0 is the even kind from the loop above and index 1 the
  // odd one.
  ASSERT_EQ(g.cookies.size(), 200u);
  EXPECT_EQ(g.cookies[1].domain, "NC.example.org");  // one dot removed, letters kept
  EXPECT_EQ(g.cookies[0].domain, "example.org");
  // The dot told a domain cookie: the record keeps the kind.
  EXPECT_EQ(g.cookies[1].host_only, false);
  EXPECT_EQ(g.cookies[0].host_only, true);

  // One more acceptable cookie makes 201 kept; the four dropped ones are still in the list and
  // have no part in the refusal.
  c.push_back(keks("k200"));
  sprache_einstellen("en");
  auto zu_viele = sitzung_bilden(m, c, std::nullopt, std::nullopt, std::nullopt, jetzt);
  ASSERT_FALSE(zu_viele);
  EXPECT_EQ(fehlertext(zu_viele.error()), "Zu viele Cookies für den Tresor");  // German in both languages

  // Bytes: name + value + domain + path + 40 per cookie; exactly 262144 passes.
  const std::string domain = "nc.example.org";
  // Comes to 1 + 14 + 1 + 40 = 56, the cost of a cookie with an empty value.
  const std::size_t je = 1 + domain.size() + 1 + 40;  // name "a", path "/"
  std::vector<WebCookie> gross = {keks("a", std::string(262144 - je * 1 - (je), 'x')), keks("b", "")};
  // gross[0] carries the rest of the budget, gross[1] exactly its share.
  gross[0].value = std::string(262144 - 2 * je, 'x');
  EXPECT_TRUE(sitzung_bilden(m, gross, std::nullopt, std::nullopt, std::nullopt, jetzt));
  gross[0].value += 'x';
  auto zu_gross = sitzung_bilden(m, gross, std::nullopt, std::nullopt, std::nullopt, jetzt);
  ASSERT_FALSE(zu_gross);
  EXPECT_EQ(fehlertext(zu_gross.error()), "Zu viele Cookies für den Tresor");
  // The language setting outlives the test, so it is set to German again for the ones that follow.
  sprache_einstellen("de");
}

TEST(IntegSitzungBilden, PageStorageMergesByOriginAndKeepsItsLimit) {
  const auto m = sitzungs_manifest();
  SessionGeheimnis alt;
  // The first two origins are on the manifest's list. The third is not, so it must vanish from
  // each result below, whatever the page answers.
  alt.speicher = {{"https://nc.example.org", {{"a", "1"}}, {}},
                  {"https://dateien.example.org:8443", {{"b", "2"}}, {}},
                  {"https://frueher.example.org", {{"c", "3"}}, {}}};
  const std::string alt_text = session_geheimnis_schreiben(alt).value();
  // Runs one merge against the stored record without cookies and reads the resulting storage back,
  // so the cases below compare entries and not JSON text.
  auto speicher = [&](const std::optional<std::string>& a) {
    auto r = sitzung_bilden(m, {}, a, alt_text, std::nullopt, 1);
    EXPECT_TRUE(r);
    return r ? session_geheimnis_lesen(r->first).value().speicher : std::vector<SpeicherEintrag>{};
  };
  // No new entry (no answer, not a string, empty, http, unreadable): the
  // stored entries through the origin filter only.
  const std::vector<SpeicherEintrag> gefiltert(alt.speicher.begin(), alt.speicher.begin() + 2);
  // In order: no answer, an object where a string is due, an empty string, a number, a well-formed
  // entry on http, and a string whose content is not JSON.
  for (const std::optional<std::string>& a :
       {std::optional<std::string>{}, std::optional<std::string>{"{\"origin\":\"https://nc.example.org\"}"},
        std::optional<std::string>{"\"\""}, std::optional<std::string>{"17"},
        std::optional<std::string>{antwort({"http://nc.example.org", {{"x", "y"}}, {}})},
        std::optional<std::string>{"\"kein json\""}})
    EXPECT_EQ(speicher(a), gefiltert) << a.value_or("<keine>");
  // A new entry replaces its origin's; an empty one removes it; a foreign one is dropped.
  const SpeicherEintrag neu{"https://nc.example.org", {{"n", "neu"}}, {{"s", "sitz"}}};
  // The old entry is erased and the new one appended, so the replaced origin moves behind the
  // untouched one.
  EXPECT_EQ(speicher(antwort(neu)), (std::vector<SpeicherEintrag>{alt.speicher[1], neu}));
  // Both maps empty means the page has no storage left, which differs from giving no answer: the
  // stored entry goes too.
  EXPECT_EQ(speicher(antwort({"https://nc.example.org", {}, {}})), (std::vector<SpeicherEintrag>{alt.speicher[1]}));
  EXPECT_EQ(speicher(antwort({"https://fremd.example.org", {{"f", "1"}}, {}})), gefiltert);

  // 1048576 bytes of written entries pass; one more fails.
  SpeicherEintrag voll{"https://nc.example.org", {{"k", ""}}, {}};
  const std::size_t leer = speicher_eintrag_schreiben(voll).value().size();
  // The untouched second entry stays in the merged record and takes its share of the limit. The
  // first is replaced by voll, and the third is filtered out before anything is counted.
  const std::size_t rest = 1048576 - speicher_eintrag_schreiben(alt.speicher[1]).value().size();
  // An "x" needs no escaping, so each adds one byte to the written entry, and leer plus the filler
  // gives exactly rest.
  voll.local["k"] = std::string(rest - leer, 'x');
  EXPECT_TRUE(sitzung_bilden(m, {}, antwort(voll), alt_text, std::nullopt, 1));
  voll.local["k"] += 'x';
  auto r = sitzung_bilden(m, {}, antwort(voll), alt_text, std::nullopt, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(fehlertext(r.error()), "Seiten-Speicher zu gross für den Tresor");
}

TEST(IntegSitzungBilden, OauthRecordsKeepTheirTokens) {
  const auto m = sitzungs_manifest("oauth2");
  // Uses values that differ from a default record, so a field lost on the way through shows up.
  OauthGeheimnis alt{.refresh = "r", .access = "a", .expires_at = 99, .login_noetig = true};
  auto r = sitzung_bilden(m, {keks("sid")}, std::nullopt, oauth_geheimnis_schreiben(alt).value(), std::nullopt, 1);
  ASSERT_TRUE(r);
  auto g = oauth_geheimnis_lesen(r->first).value();
  EXPECT_EQ(g.refresh, "r");
  EXPECT_EQ(g.access, "a");
  EXPECT_EQ(g.expires_at, 99u);
  EXPECT_TRUE(g.login_noetig);
  ASSERT_EQ(g.cookies.size(), 1u);
  // One text is not JSON at all, the other names the same key twice. Both count as unreadable and
  // lead to a fresh record, not to an error that would block the capture.
  for (std::string_view kaputt : {"kein json", "{\"refresh\":\"r\",\"refresh\":\"s\"}"}) {
    auto frisch = sitzung_bilden(m, {}, std::nullopt, kaputt, std::nullopt, 1);
    ASSERT_TRUE(frisch);
    EXPECT_EQ(oauth_geheimnis_lesen(frisch->first).value(), OauthGeheimnis{}) << kaputt;
  }
}

// The whole capture against a window and a local vault.
struct Erfassung {
  // Must stay the first member: app and integ are built from its path, and members are initialized
  // in the order of declaration.
  testing::TempOrdner o;
  test::WebApp app{o.pfad()};
  std::shared_ptr<IntegZustand> integ = test::integ_mit_tresor(o.pfad());
  Manifest m = sitzungs_manifest();
  std::string label = "integ-wolke";

  // Opens the window in the app but does not register it in integ, so a test that needs the
  // registry entry has to add it.
  Erfassung() {
    framework::FensterKonfig k;
    k.label = label;
    k.lokal = false;
    EXPECT_TRUE(app.fenster_oeffnen(k));
  }
  // Gives none both for a missing entry and for an entry without a secret. The text is copied
  // because the view points into z, which ends with this function.
  std::optional<std::string> geheimnis() {
    auto z = tresor::integ_eintrag_lesen(*integ->tresor, m.id).value();
    if (!z || !z->geheimnis) return std::nullopt;
    return std::string(z->geheimnis->view());
  }
};

TEST(IntegSitzungSichern, StoresCookiesWhateverThePageAnswers) {
  Erfassung a;
  a.app.cookies = {keks("sid", "geheim")};
  const SpeicherEintrag seite{"https://nc.example.org", {{"a", "1"}}, {}};
  a.app.antwort = antwort(seite);
  auto r = integ_sitzung_sichern_mit(a.app, *a.integ, a.m, a.label);
  ASSERT_TRUE(r) << fehlertext(r.error());
  EXPECT_EQ(*r, 1u);
  EXPECT_EQ(session_geheimnis_lesen(a.geheimnis().value()).value().speicher, std::vector<SpeicherEintrag>{seite});
  ASSERT_EQ(a.app.skripte_mit_antwort.size(), 1u);
  EXPECT_EQ(a.app.skripte_mit_antwort[0], speicher_skript());

  // A page that never answers (3 s), answers late, or not with a string:
  // the cookies are stored, the storage stays.
  a.app.cookies = {keks("sid", "neu"), keks("zwei")};
  // The late answer takes 4 s against a wait of 3 s. It holds an empty entry, which would delete
  // the stored one if it were accepted, so unchanged storage proves that it was ignored.
  for (auto [text, verzug] : std::vector<std::pair<std::optional<std::string>, int>>{
           {std::nullopt, 0}, {antwort({"https://nc.example.org", {}, {}}), 4000}, {"{\"a\":1}", 0}}) {
    a.app.antwort = text;
    a.app.antwort_verzug = std::chrono::milliseconds(verzug);
    auto n = integ_sitzung_sichern_mit(a.app, *a.integ, a.m, a.label);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 2u);
    auto g = session_geheimnis_lesen(a.geheimnis().value()).value();
    EXPECT_EQ(g.cookies.at(0).value, "neu");
    EXPECT_EQ(g.speicher, std::vector<SpeicherEintrag>{seite});
  }
}

TEST(IntegSitzungSichern, FailuresInTheirOrderAndTheRegistry) {
  Erfassung a;
  sprache_einstellen("en");
  // Registered windows move their instant forward; an unregistered label is left alone.
  fenster_registrieren(*a.integ, a.label, "wolke");
  // Five minutes back makes the strict comparison below hold however coarse the clock is.
  const auto vorher = std::chrono::steady_clock::now() - std::chrono::minutes(5);
  a.integ->fenster[a.label].geoeffnet = vorher;
  ASSERT_TRUE(integ_sitzung_sichern_mit(a.app, *a.integ, a.m, a.label));
  EXPECT_GT(a.integ->fenster[a.label].geoeffnet, vorher);
  // Without an entry the capture still succeeds, and it must not add one.
  a.integ->fenster.clear();
  ASSERT_TRUE(integ_sitzung_sichern_mit(a.app, *a.integ, a.m, a.label));
  EXPECT_TRUE(a.integ->fenster.empty());

  // Stays set for the rest of the test. The later steps still report the vault and the window,
  // which shows that those are checked before the cookies are asked for.
  a.app.cookie_fehler = "kaputt";
  auto r = integ_sitzung_sichern_mit(a.app, *a.integ, a.m, a.label);
  ASSERT_FALSE(r);
  EXPECT_EQ(fehlertext(r.error()), "Session couldn't be read: kaputt");

  const auto gespeichert = a.geheimnis();
  // Locking leaves the vault pointer set, so this error comes from reading the entry and not from
  // the null check before it.
  a.integ->tresor->sperren();
  r = integ_sitzung_sichern_mit(a.app, *a.integ, a.m, a.label);
  ASSERT_FALSE(r);
  EXPECT_EQ(fehlertext(r.error()), std::string(tresor::kPasswortTresorGesperrt.en));

  // The vault is still locked here, so the message shows that the window check comes first.
  a.app.fenster_zerstoeren(a.label);
  r = integ_sitzung_sichern_mit(a.app, *a.integ, a.m, a.label);
  ASSERT_FALSE(r);
  EXPECT_EQ(fehlertext(r.error()), "The window isn't open.");
  sprache_einstellen("de");
}

TEST(IntegSitzungVerwerfen, DeletesAllowedCookiesAndClearsOnlyAsTheLastWindow) {
  Erfassung a;
  const std::vector<Ursprung> erlaubt = {{"nc.example.org", 443}};
  // A domain cookie of the host, a foreign one and one on the parent domain: the first and third
  // match the list, the second must stay.
  a.app.cookies = {keks("a", "1", ".nc.example.org"), keks("b", "2", "fremd.example.net"), keks("c", "3", "example.org")};
  framework::FensterKonfig anderes;
  anderes.label = "integ-anders";
  // Its label marks it as another integration window, which is enough to hold back the full
  // clearing.
  ASSERT_TRUE(a.app.fenster_oeffnen(anderes));
  integ_sitzung_verwerfen(a.app, a.label, erlaubt);
  // The deletions are only queued on the main thread. Waiting for an empty task queued behind them
  // makes sure they have run before the records are checked.
  a.app.auf_hauptthread_warten([] {});
  {
    std::lock_guard lock(a.app.m);
    ASSERT_EQ(a.app.geloescht.size(), 2u);
    EXPECT_EQ(a.app.geloescht[0].name, "a");
    EXPECT_EQ(a.app.geloescht[1].name, "c");
    EXPECT_EQ(a.app.geleert, 0);
  }
  a.app.fenster_zerstoeren("integ-anders");
  // With the other window gone just this one is left, so the same call now clears the browsing
  // data as well, once.
  integ_sitzung_verwerfen(a.app, a.label, erlaubt);
  a.app.auf_hauptthread_warten([] {});
  std::lock_guard lock(a.app.m);
  EXPECT_EQ(a.app.geleert, 1);
}

}  // namespace
}  // namespace kv::integrationen
