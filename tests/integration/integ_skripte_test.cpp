// The page scripts of the integration window, run by node against a tiny
// document (integ_skripte_dom.mjs): what they set, in which order, what they
// click and when, and that they leave any page alone whose origin is not the
// one they were built for.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "integrationen/skripte.hpp"
#include "programm_lauf.hpp"
#include "testing/hilfen.hpp"

namespace kvtest::integ_skripte {
namespace {

using Json = nlohmann::json;
using kv::integrationen::autofill_skript;
using kv::integrationen::Fill;
using kv::integrationen::totp_skript;

// What the script did in the document: {ergebnis, log}.
Json ausfuehren(const std::string& skript, const std::string& origin, const Json& elemente,
                const std::string& aktiv = "") {
  kv::testing::TempOrdner ordner;
  // The keys the node script reads from its standard input. "active" is the selector of the
  // focused element, with "" for none.
  const Json eingabe = {{"script", skript}, {"origin", origin}, {"elements", elemente}, {"active", aktiv}};
  auto r = kv::testing::run({"node", std::string(KV_SOURCE_DIR) + "/tests/integration/integ_skripte_dom.mjs"},
                            eingabe.dump(), ordner.pfad());
  EXPECT_EQ(r.status, 0) << "node (install: apt-get install nodejs): " << r.err;
  // Without any output node has failed, which the check above reports. The empty object keeps the
  // parser from throwing on an empty text before that message is seen.
  return Json::parse(r.out.empty() ? "{}" : r.out);
}

// The log of one filled field: the value goes in through the setter of the element's kind, then
// input and change follow, both bubbling so that listeners further up the page hear them. art has
// to match the tag, so a TEXTAREA needs "textarea".
Json setzen(const std::string& el, const std::string& wert, const std::string& art = "input") {
  return Json::array({{{"was", "setter"}, {"art", art}, {"el", el}, {"wert", wert}},
                      {{"was", "ereignis"}, {"el", el}, {"typ", "input"}, {"bubbles", true}},
                      {{"was", "ereignis"}, {"el", el}, {"typ", "change"}, {"bubbles", true}}});
}
Json abfrage(const std::string& sel) { return {{"was", "abfrage"}, {"sel", sel}}; }
// Joins expected steps into one flat log. An object is appended as it is and an array is spliced
// in by one level, so one abfrage and one setzen give 1 + 3 = 4 entries.
Json folge(std::initializer_list<Json> teile) {
  Json out = Json::array();
  for (const auto& t : teile) {
    if (t.is_array())
      for (const auto& x : t) out.push_back(x);
    else
      out.push_back(t);
  }
  return out;
}

const std::string PASSWORT = "a\"b\\c\nd\xc3\xb6\x01\x7f";  // quote, backslash, line break, "ö", U+0001, U+007F
const std::string URSPRUNG = "https://nc.localhost:8443";

// The password field is a TEXTAREA so that both kinds of setter are used in one run. An ordinary
// form would exercise just the one for INPUT.
const Json FORMULAR = Json::array({{{"sel", "#user"}, {"tag", "INPUT"}},
                                   {{"sel", "#password"}, {"tag", "TEXTAREA"}},
                                   {{"sel", "button[type=submit]"}, {"tag", "BUTTON"}}});

TEST(IntegSkripte, AutofillSetsBothFieldsThroughTheNativeSetterAndClicksAfter150ms) {
  const Fill fill{"#user", "#password", "button[type=submit]"};
  const std::string s = autofill_skript(fill, "anna", PASSWORT, URSPRUNG);
  // Every value is a JSON string literal inside the script, exactly.
  EXPECT_NE(s.find(R"("a\"b\\c\nd)" "\xc3\xb6" R"(\u0001)" "\x7f" R"(")"), std::string::npos) << s;
  EXPECT_NE(s.find(R"("https://nc.localhost:8443")"), std::string::npos);

  // Both fields are looked up before either is set, so a form that lacks one stays untouched. The
  // button is looked up after the filling, and the click comes from a timer of 150 ms.
  const Json voll = folge({abfrage("#user"), abfrage("#password"), setzen("#user", "anna"),
                           setzen("#password", PASSWORT, "textarea"), abfrage("button[type=submit]"),
                           Json{{"was", "zeitgeber"}, {"ms", 150}}, Json{{"was", "klick"}, {"el", "button[type=submit]"}}});
  EXPECT_EQ(ausfuehren(s, URSPRUNG, FORMULAR)["log"], voll);

  // The element's own value property is passed by.
  Json eigen = FORMULAR;
  // Gives the user field a value property of its own, as page frameworks do to watch changes. The
  // same log as before shows that the script still takes the native setter.
  eigen[0]["eigenerWert"] = true;
  EXPECT_EQ(ausfuehren(s, URSPRUNG, eigen)["log"], voll);

  struct Fall {
    const char* name;
    // nullopt means the integration names no button. Then the script neither looks for one nor
    // starts the timer, and the log ends with the password field's events.
    std::optional<std::string> submit;
    std::string origin;
    Json elemente;
    Json log;
  } faelle[] = {
      {"no submit: nothing clicked", std::nullopt, URSPRUNG, FORMULAR,
       folge({abfrage("#user"), abfrage("#password"), setzen("#user", "anna"), setzen("#password", PASSWORT, "textarea")})},
      {"a submit that matches nothing", "#fehlt", URSPRUNG, FORMULAR,
       folge({abfrage("#user"), abfrage("#password"), setzen("#user", "anna"), setzen("#password", PASSWORT, "textarea"),
              abfrage("#fehlt")})},
      {"no password field: nothing set", "#los", URSPRUNG, Json::array({FORMULAR[0]}),
       folge({abfrage("#user"), abfrage("#password")})},
      {"an invalid selector ends it silently", "[[", URSPRUNG, FORMULAR,
       folge({abfrage("#user"), abfrage("#password"), setzen("#user", "anna"), setzen("#password", PASSWORT, "textarea")})},
      // Pages on any other origin get nothing: not even a look at the form.
      {"default port written differently", "#los", "https://nc.localhost", FORMULAR, Json::array()},
      {"http on the same host", "#los", "http://nc.localhost:8443", FORMULAR, Json::array()},
      {"the empty first page", "#los", "null", FORMULAR, Json::array()},
      {"another host", "#los", "https://fremd.localhost:8443", FORMULAR, Json::array()},
  };
  for (const auto& f : faelle) {
    const Fill fl{"#user", "#password", f.submit};
    const Json r = ausfuehren(autofill_skript(fl, "anna", PASSWORT, URSPRUNG), f.origin, f.elemente);
    EXPECT_EQ(r["log"], f.log) << f.name;
  }
  // A missing submit is the word null, not a text.
  EXPECT_NE(autofill_skript(Fill{"#u", "#p", std::nullopt}, "u", "p", URSPRUNG).find("var s=null;"), std::string::npos);
}

TEST(IntegSkripte, CodeGoesOnlyIntoASuitableFieldOnAnAllowedHttpsOrigin) {
  const std::vector<std::string> erlaubt = {"https://nc.localhost:8443", "https://git.localhost"};
  // The code starts with a zero and has to stay a text all the way; as a number it would arrive as
  // 12345.
  const std::string s = totp_skript("012345", erlaubt);
  const Json sichtbar = {{"sel", "#otp"}, {"tag", "INPUT"}, {"name", "otp"}};
  // The expected log for the code field. Unlike the sign-in form, the field gets the focus between
  // the setter and the two events.
  auto gesetzt = [](const std::string& el) {
    return folge({Json{{"was", "setter"}, {"art", "input"}, {"el", el}, {"wert", "012345"}}, Json{{"was", "fokus"}, {"el", el}},
                  Json{{"was", "ereignis"}, {"el", el}, {"typ", "input"}, {"bubbles", true}},
                  Json{{"was", "ereignis"}, {"el", el}, {"typ", "change"}, {"bubbles", true}}});
  };
  // This lookup is logged when the focused element does not fit, or when there is none. Its
  // absence in the first case shows that a suitable focused field ends the search, even with a
  // field named otp on the page.
  const Json ac = abfrage("input[autocomplete=\"one-time-code\"]");
  struct Fall {
    const char* name;
    std::string origin;
    Json elemente;
    std::string aktiv;
    // Whether the script reports that it has put the code in. The search goes from the focused
    // field to one-time-code and then to a field named like a code, and that last step needs
    // exactly one match: with two it gives up rather than guess.
    bool ergebnis;
    Json log;
  } faelle[] = {
      {"the focused field", "https://git.localhost", Json::array({{{"sel", "#a"}, {"type", "tel"}}, sichtbar}), "#a", true, gesetzt("#a")},
      {"a focused e-mail field is passed by for one-time-code", "https://nc.localhost:8443",
       Json::array({{{"sel", "#mail"}, {"type", "email"}}, {{"sel", "input[autocomplete=\"one-time-code\"]"}, {"type", "number"}}}),
       "#mail", true, folge({ac, gesetzt("input[autocomplete=\"one-time-code\"]")})},
      {"the single field named like a code", "https://nc.localhost:8443",
       Json::array({{{"sel", "#q"}, {"name", "suche"}}, {{"sel", "#t"}, {"id", "TOTP-Feld"}, {"type", "PASSWORD"}}}), "", true,
       folge({ac, gesetzt("#t")})},
      {"two fields named otp: none", "https://nc.localhost:8443",
       Json::array({sichtbar, {{"sel", "#otp2"}, {"name", "otp2"}}}), "", false, Json::array({ac})},
      {"hidden, disabled, read-only and checkbox fields are never chosen", "https://nc.localhost:8443",
       Json::array({{{"sel", "#h"}, {"name", "otp"}, {"hidden", true}},
                    {{"sel", "#d"}, {"name", "otp"}, {"disabled", true}},
                    {{"sel", "#r"}, {"name", "otp"}, {"readOnly", true}},
                    {{"sel", "#c"}, {"name", "otp"}, {"type", "checkbox"}},
                    {{"sel", "#x"}, {"tag", "TEXTAREA"}, {"name", "otp"}}}),
       "#h", false, Json::array({ac})},
      {"an empty type counts as text", "https://nc.localhost:8443", Json::array({{{"sel", "#e"}, {"type", ""}, {"autocomplete", "2fa"}}}),
       "", true, folge({ac, gesetzt("#e")})},
      // Off the allowed https origins the page gets no code.
      {"the empty first page", "null", Json::array({sichtbar}), "#otp", false, Json::array()},
      {"http on an allowed host", "http://git.localhost", Json::array({sichtbar}), "#otp", false, Json::array()},
      {"a port not on the list", "https://git.localhost:8443", Json::array({sichtbar}), "#otp", false, Json::array()},
      {"another host", "https://fremd.localhost", Json::array({sichtbar}), "#otp", false, Json::array()},
  };
  for (const auto& f : faelle) {
    const Json r = ausfuehren(s, f.origin, f.elemente, f.aktiv);
    // Result and log are checked separately, so a script that reports success without setting
    // anything, or sets a field and reports failure, is noticed.
    EXPECT_EQ(r["ergebnis"], f.ergebnis) << f.name;
    EXPECT_EQ(r["log"], f.log) << f.name;
  }
  // No allowed origin (an instance address still missing): nowhere.
  EXPECT_EQ(ausfuehren(totp_skript("012345", {}), "https://git.localhost", Json::array({sichtbar}), "#otp")["log"], Json::array());
  // The code is a JSON literal in the script.
  EXPECT_NE(totp_skript("0\"1", erlaubt).find(R"(e.value="0\"1";)"), std::string::npos);
}

}  // namespace
}  // namespace kvtest::integ_skripte
