/*
 * Checks manifest_lesen from the outside, through JSON text alone. Both tests start from dokument,
 * which builds a small readable manifest for one driver, change single keys in that tree and hand
 * its dump to the reader. The first test expects a refusal with an error text after a change, the
 * second expects a record and compares its fields with the defaults. Together they fix the line
 * between absent and null: null is accepted for the optional fields, while a field that merely has
 * a default may be left out but not set to null.
 */
#include "integrationen/manifest.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kv::integrationen {
namespace {

using J = nlohmann::ordered_json;

// Any name other than "session" and "oauth2" yields the apikey document, so a mistyped driver in a
// test goes unnoticed here.
J dokument(std::string_view treiber) {
  J auth;
  // The auth block carries what its driver requires: login_url, client_id with scopes, or header.
  // The issuer is an extra; the second test sets it to null and the document still reads.
  if (treiber == "session")
    auth = J::parse(R"({"driver":"session","login_url":"https://x.example.org/login"})");
  else if (treiber == "oauth2")
    auth = J::parse(R"({"driver":"oauth2","issuer":"https://x.example.org","client_id":"c","scopes":["openid"]})");
  else
    auth = J::parse(R"({"driver":"apikey","header":"X-Api-Key"})");
  // The origins could be left out, but with them present a case can replace or erase them.
  J d = J::parse(R"({"id":"x","name":"X","origins":["https://x.example.org"]})");
  d["auth"] = auth;
  d["webview"] = J::parse(R"({"start_url":"https://x.example.org/"})");
  return d;
}

// One refusal case: the label printed on failure, the driver whose document is the start, and the
// single change that must make it unreadable.
struct Fall {
  const char* was;
  const char* treiber;
  // Takes the document by reference, so a case can also replace it as a whole, as "document a
  // list" does by wrapping it in an array.
  std::function<void(J&)> aendern;
};

// Works through a table of single faults, then through faults that exist only in raw text.
TEST(ManifestLesen, RefusesUnknownKeysNullsWrongTypesAndMissingKeysAtEveryDepth) {
  // The rows run from unknown keys over missing keys and wrong types to nulls. Keys are judged per
  // driver: login_url is refused under oauth2 and totp under apikey, though the session driver
  // knows both. The null rows name fields with a default that are not std::optional, such as pkce
  // or prefix.
  const Fall faelle[] = {
      {"unknown top-level key", "session", [](J& d) { d["extra"] = 1; }},
      {"unknown session key", "session", [](J& d) { d["auth"]["scope"] = "x"; }},
      {"unknown oauth2 key", "oauth2", [](J& d) { d["auth"]["login_url"] = "x"; }},
      {"unknown apikey key", "apikey", [](J& d) { d["auth"]["totp"] = "x"; }},
      {"unknown fill key", "session", [](J& d) { d["auth"]["fill"] = {{"user", "a"}, {"pass", "b"}, {"otp", "c"}}; }},
      {"unknown fallback_fill key", "session", [](J& d) { d["fallback_fill"] = {{"user", "a"}, {"pass", "b"}, {"x", "c"}}; }},
      {"unknown webview key", "session", [](J& d) { d["webview"]["title"] = "x"; }},
      {"driver missing", "session", [](J& d) { d["auth"].erase("driver"); }},
      {"driver unknown", "session", [](J& d) { d["auth"]["driver"] = "basic"; }},
      {"driver not a text", "session", [](J& d) { d["auth"]["driver"] = 1; }},
      {"id missing", "session", [](J& d) { d.erase("id"); }},
      {"name missing", "session", [](J& d) { d.erase("name"); }},
      {"auth missing", "session", [](J& d) { d.erase("auth"); }},
      {"webview missing", "session", [](J& d) { d.erase("webview"); }},
      {"start_url missing", "session", [](J& d) { d["webview"].erase("start_url"); }},
      {"login_url missing", "session", [](J& d) { d["auth"].erase("login_url"); }},
      {"fill.pass missing", "session", [](J& d) { d["auth"]["fill"] = {{"user", "a"}}; }},
      {"client_id missing", "oauth2", [](J& d) { d["auth"].erase("client_id"); }},
      {"scopes missing", "oauth2", [](J& d) { d["auth"].erase("scopes"); }},
      {"header missing", "apikey", [](J& d) { d["auth"].erase("header"); }},
      {"id a number", "session", [](J& d) { d["id"] = 7; }},
      {"origins a text", "session", [](J& d) { d["origins"] = "https://x.example.org"; }},
      {"origin a number", "session", [](J& d) { d["origins"] = {1}; }},
      {"basis_waehlbar a text", "session", [](J& d) { d["basis_waehlbar"] = "true"; }},
      {"scopes a text", "oauth2", [](J& d) { d["auth"]["scopes"] = "openid"; }},
      {"extra_params value a number", "oauth2", [](J& d) { d["auth"]["extra_params"] = {{"prompt", 1}}; }},
      {"extra_params a list", "oauth2", [](J& d) { d["auth"]["extra_params"] = J::array(); }},
      {"hinweis a number", "session", [](J& d) { d["hinweis"] = 1; }},
      {"auth a list", "session", [](J& d) { d["auth"] = J::array(); }},
      {"origins null", "session", [](J& d) { d["origins"] = nullptr; }},
      {"basis_waehlbar null", "session", [](J& d) { d["basis_waehlbar"] = nullptr; }},
      {"folgt null", "session", [](J& d) { d["folgt"] = nullptr; }},
      {"pkce null", "oauth2", [](J& d) { d["auth"]["pkce"] = nullptr; }},
      {"redirect null", "oauth2", [](J& d) { d["auth"]["redirect"] = nullptr; }},
      {"extra_params null", "oauth2", [](J& d) { d["auth"]["extra_params"] = nullptr; }},
      {"prefix null", "apikey", [](J& d) { d["auth"]["prefix"] = nullptr; }},
      {"setup null", "apikey", [](J& d) { d["auth"]["setup"] = nullptr; }},
      {"document a list", "session", [](J& d) { d = J::array({d}); }},
  };
  for (const auto& f : faelle) {
    // Built anew for each row, so one row's change cannot make the next row fail.
    J d = dokument(f.treiber);
    // Without this check a broken start document would let the row pass for the wrong reason. A
    // failure here ends the whole test, unlike the EXPECT below, which lets the remaining rows
    // run.
    ASSERT_TRUE(manifest_lesen(d.dump(2))) << f.was;  // the document before the change reads
    f.aendern(d);
    auto m = manifest_lesen(d.dump(2));
    EXPECT_FALSE(m) << f.was;
    // Calling error() on a std::expected that holds a value is undefined, hence the guard after an
    // EXPECT that does not stop.
    if (!m) {
      EXPECT_FALSE(m.error().empty()) << f.was;
    }
  }
  // Trailing text, a cut-off end and a repeated key cannot be expressed in a JSON tree, so these
  // cases work on the text itself.
  const std::string text = dokument("session").dump(2);
  EXPECT_FALSE(manifest_lesen(text + " x"));
  // The dump ends with the closing brace of the document, so dropping one character leaves the
  // object open.
  EXPECT_FALSE(manifest_lesen(text.substr(0, text.size() - 1)));
  // Apart from the second id the document is complete; origins may be absent, so the repeated key
  // is the only fault.
  EXPECT_FALSE(manifest_lesen(R"({"id":"x","id":"y","name":"X","auth":{"driver":"apikey","header":"h"},"webview":{"start_url":"s"}})"));
  // White space after the value is no trailing text: blank, tab, carriage return and line feed are
  // all accepted.
  EXPECT_TRUE(manifest_lesen(text + " \t\r\n"));
}

// Covers what a record holds when keys are absent, null, or given with a value other than the
// default.
TEST(ManifestLesen, DefaultsAndNullsForAbsent) {
  auto o = manifest_lesen(dokument("oauth2").dump(2));
  ASSERT_TRUE(o) << o.error();
  // std::get throws if the variant holds another driver's record, so this also checks that
  // "driver" chose the right alternative.
  const auto& ok = std::get<OauthKonfig>(o->auth);
  EXPECT_TRUE(ok.pkce);
  // The {port} placeholder comes back as it stands; reading does not fill it in.
  EXPECT_EQ(ok.redirect, "http://127.0.0.1:{port}/cb");
  EXPECT_TRUE(ok.extra_params.empty());
  EXPECT_FALSE(o->basis_waehlbar);
  EXPECT_FALSE(o->folgt);
  EXPECT_EQ(treiber_name(o->auth), "oauth2");

  auto a = manifest_lesen(dokument("apikey").dump(2));
  ASSERT_TRUE(a) << a.error();
  // Compares the whole record: only the header was given, so the empty prefix and "manual" are the
  // defaults.
  EXPECT_EQ(std::get<ApikeyKonfig>(a->auth), (ApikeyKonfig{"X-Api-Key", "", "manual"}));

  // Absent origins give an empty list, whereas the first test has null origins refused.
  J ohne = dokument("session");
  ohne.erase("origins");
  auto oh = manifest_lesen(ohne.dump(2));
  ASSERT_TRUE(oh) << oh.error();
  EXPECT_TRUE(oh->origins.empty());

  J s = dokument("session");
  // The blanks around the name must survive, since the reader does not trim texts.
  s["name"] = "  X  ";
  // A null inside a nested record counts as absent too: submit becomes nullopt while user and pass
  // are kept.
  s["auth"]["fill"] = {{"user", "#u"}, {"pass", "#p"}, {"submit", nullptr}};
  s["auth"]["totp"] = "";
  for (const char* k : {"fallback_fill", "hinweis", "kategorie"}) s[k] = nullptr;
  auto sm = manifest_lesen(s.dump(2));
  ASSERT_TRUE(sm) << sm.error();
  EXPECT_EQ(sm->name, "  X  ");
  const auto& sk = std::get<SessionKonfig>(sm->auth);
  EXPECT_EQ(sk.fill, (Fill{"#u", "#p", std::nullopt}));
  EXPECT_EQ(sk.totp, "");  // an empty text counts as present
  EXPECT_FALSE(sm->fallback_fill || sm->hinweis || sm->kategorie);
  // The same document once more, now with the whole fill record and totp null instead of given.
  s["auth"]["fill"] = nullptr;
  s["auth"]["totp"] = nullptr;
  sm = manifest_lesen(s.dump(2));
  ASSERT_TRUE(sm) << sm.error();
  // Fetched again from the newly assigned sm; both optionals must now be empty, in contrast to the
  // empty totp text above.
  EXPECT_FALSE(std::get<SessionKonfig>(sm->auth).fill || std::get<SessionKonfig>(sm->auth).totp);

  J n = dokument("oauth2");
  // With all five of these null the document still reads, so the reader does not insist on an
  // issuer or on single endpoints.
  for (const char* k : {"issuer", "authorize", "token", "revoke", "session_bootstrap"}) n["auth"][k] = nullptr;
  // Given as z before a, an order the ordered JSON type keeps in the dump; the record's std::map
  // sorts by key, which is why a comes first below.
  n["auth"]["extra_params"] = {{"z", "1"}, {"a", "2"}};
  // This and the next two switches are set against their defaults, so the checks below fail if the
  // reader ignores the document's values.
  n["auth"]["pkce"] = false;
  n["basis_waehlbar"] = true;
  n["folgt"] = true;
  auto nm = manifest_lesen(n.dump(2));
  ASSERT_TRUE(nm) << nm.error();
  const auto& nk = std::get<OauthKonfig>(nm->auth);
  EXPECT_FALSE(nk.issuer || nk.authorize || nk.token || nk.revoke || nk.session_bootstrap);
  EXPECT_FALSE(nk.pkce);
  EXPECT_EQ(nk.extra_params.begin()->first, "a");
  EXPECT_TRUE(nm->basis_waehlbar && nm->folgt);
}

}  // namespace
}  // namespace kv::integrationen
