// The two pass-throughs, the password reset and the support request, driven
// through the headless shell against the fake service.
#include "dienst_hilfen.hpp"

namespace {

using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;

// Sends commands through a signed-in or anonymous shell and compares both sides: the result the
// caller gets and the request the fake service recorded. The fixture creates anna on the fake and
// logs in, so its test starts authenticated, while the sign-in-free test builds on the bare
// environment. Planned faults and the recording live in the fake and outlast a single call, so the
// recording is emptied before a check that counts requests or expects none.
struct KontoAngemeldet : kvtest::Umfeld {
  KontoAngemeldet() : sh(shell()) {
    dienst.nutzer_anlegen("anna", {"pw", false, ""});
    EXPECT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
  }
  kvtest::Shell sh;
};

TEST(DienstKonto, PassThroughsSendOnlyListedRoutesAndJudgeReplies) {
  KontoAngemeldet u;
  auto& sh = u.sh;
  // Accepted: method, body rule and the echoed request.
  auto r = sh.rufen("konto", {{"method", "POST"}, {"path", "konto/abo/kaufen"}});
  // A POST without a body goes out with an empty object, while a GET carries no body even when the
  // caller supplies one, as the next call does with x.
  EXPECT_EQ(r["ok"]["methode"], "POST");
  EXPECT_EQ(r["ok"]["koerper"], Json::object());
  r = sh.rufen("konto", {{"method", "GET"}, {"path", "konto/abo"}, {"body", {{"x", 1}}}});
  EXPECT_EQ(r["ok"]["koerper"], nullptr);
  u.dienst.mitschnitt_leeren();
  // Asked for as GET, this route must still reach the service as a POST with an empty object.
  sh.rufen("konto", {{"method", "GET"}, {"path", "konto/ki/chat"}});
  std::vector<kvfake::Mitschnitt> chat;
  // Picking by path keeps the count independent of other requests the shell might send meanwhile.
  for (const auto& m : u.dienst.mitschnitt())
    if (m.pfad == "/api/v2/user/konto/ki/chat") chat.push_back(m);
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_EQ(chat[0].methode, "POST");
  EXPECT_EQ(chat[0].koerper, "{}");
  u.dienst.mitschnitt_leeren();
  sh.rufen("mod_ki", {{"method", "POST"}, {"path", "usenet/suche"}, {"body", {{"q", "x"}}}});
  ASSERT_EQ(u.dienst.mitschnitt().size(), 1u);
  EXPECT_EQ(u.dienst.mitschnitt()[0].methode, "POST");
  EXPECT_EQ(u.dienst.mitschnitt()[0].pfad, "/api/v2/user/mod/usenet/suche");
  EXPECT_EQ(Json::parse(u.dienst.mitschnitt()[0].koerper), Json({{"q", "x"}}));

  // Refused before anything is sent.
  u.dienst.mitschnitt_leeren();
  // The rows cover a trailing slash, a lower-case method, a method that is not accepted, a route
  // unknown to mod_ki, and parent segments written plainly, percent-encoded and half encoded in
  // mixed case. Each row names std::tuple so that the list has one element type.
  for (auto [befehl, methode, pfad] : {std::tuple{"konto", "GET", "konto/ssh/"}, std::tuple{"konto", "get", "konto/ssh"},
                                       std::tuple{"konto", "PUT", "konto/ssh"}, std::tuple{"mod_ki", "GET", "mod/suche"},
                                       std::tuple{"konto", "POST", "konto/ct/../start"},
                                       std::tuple{"konto", "POST", "konto/ct/%2e%2e/start"},
                                       std::tuple{"mod_ki", "POST", "konten/usenet/../schalten"},
                                       std::tuple{"mod_ki", "POST", "konten/usenet/.%2E/schalten"}})
    EXPECT_EQ(sh.rufen(befehl, {{"method", methode}, {"path", pfad}}), fehler("other", "Ungültige Anfrage.")) << pfad;
  EXPECT_TRUE(u.dienst.mitschnitt().empty());

  // Reply judgement, in both languages where the text is ours.
  const std::string abo = "/api/v2/user/konto/abo", liste = "/api/v2/user/mod/hoster/liste";
  // Faults for one path are used up one per request in the order they are queued, so these eight
  // match the eight konto calls below one to one. Adding or moving a line here means doing the
  // same there.
  u.dienst.stoerung(abo, {.status = 503, .koerper = R"({"fehler":"Wartung bis 10 Uhr"})"});
  u.dienst.stoerung(abo, {.status = 503, .koerper = "<html>", .typ = "text/html"});
  u.dienst.stoerung(abo, {.status = 404, .koerper = "{}"});
  u.dienst.stoerung(abo, {.status = 403, .koerper = "{}"});
  u.dienst.stoerung(abo, {.status = 403, .kopf = {{"x-kv-2fa", ""}}, .koerper = "{}"});
  u.dienst.stoerung(abo, {.status = 200, .koerper = ""});
  u.dienst.stoerung(abo, {.status = 200, .koerper = "{kaputt"});
  // 16u << 20 is 16777216, so this body of 16777217 bytes is one byte over the limit that the
  // expected error text quotes.
  u.dienst.stoerung(abo, {.status = 200, .koerper = std::string((16u << 20) + 1, ' ')});
  const Json abo_get = {{"method", "GET"}, {"path", "konto/abo"}};
  EXPECT_EQ(sh.rufen("konto", abo_get), fehler("other", "Wartung bis 10 Uhr"));
  EXPECT_EQ(sh.rufen("konto", abo_get), fehler("other", "Konto-Dienst nicht erreichbar."));
  // Without a usable error text the status decides: this 404 becomes an http error with its
  // number, whereas the 503 with HTML above reads as service not reachable.
  EXPECT_EQ(sh.rufen("konto", abo_get), fehler("http", "Serverfehler (HTTP 404)."));
  EXPECT_EQ(sh.rufen("konto", abo_get), fehler("forbidden", "Keine Berechtigung für diese Aktion."));
  // The two-factor header is present but empty here, which must still count as a plain refusal.
  EXPECT_EQ(sh.rufen("konto", abo_get), fehler("forbidden", "Keine Berechtigung für diese Aktion."));
  // An empty body and a body that is broken JSON both end as a null success when the status is
  // 200.
  EXPECT_EQ(sh.rufen("konto", abo_get), OK_NULL);
  EXPECT_EQ(sh.rufen("konto", abo_get), OK_NULL);
  EXPECT_EQ(sh.rufen("konto", abo_get),
            fehler("network", "Server nicht erreichbar. Bitte Internetverbindung prüfen. (reply body larger than 16777216 bytes)"));
  sh.rufen("sprache_setzen", {{"sprache", "en"}});
  u.dienst.stoerung(liste, {.status = 502, .koerper = "bad gateway", .typ = "text/plain"});
  EXPECT_EQ(sh.rufen("mod_ki", {{"method", "GET"}, {"path", "hoster/liste"}}), fehler("other", "KI-Dienst not reachable."));
  // With a value in the header, the same 403 turns into the two-factor error.
  u.dienst.stoerung(liste, {.status = 403, .kopf = {{"x-kv-2fa", "Einrichten"}}});
  EXPECT_EQ(sh.rufen("mod_ki", {{"method", "GET"}, {"path", "hoster/liste"}}),
            fehler("2fa_erforderlich", "Two-factor sign-in required."));
  // The language header follows the switch.
  EXPECT_EQ(sh.rufen("konto", {{"method", "GET"}, {"path", "konto/sprache"}})["ok"]["sprache"], "en");
}

TEST(DienstKonto, PasswordResetAndSupportRequestSolveTheProofOfWorkWithoutSignIn) {
  kvtest::Umfeld u;
  u.dienst.aufgabe_bits(14);
  auto sh = u.shell();
  EXPECT_EQ(sh.rufen("passwort_reset_status"), Json({{"ok", true}}));
  u.dienst.reset_verfuegbar(false);
  EXPECT_EQ(sh.rufen("passwort_reset_status"), Json({{"ok", false}}));
  // The number 1 is not accepted as true; availability has to be a JSON boolean.
  u.dienst.stoerung("/api/v2/user/konto/passwort/reset", {.status = 200, .koerper = R"({"verfuegbar":1})"});
  EXPECT_EQ(sh.rufen("passwort_reset_status"), Json({{"ok", false}}));

  // The fake checks the solution; the account is sent trimmed.
  EXPECT_EQ(sh.rufen("passwort_reset_anfordern", {{"konto", "\u3000 anna \t"}}),
            Json({{"ok", "Mail zum Zurücksetzen gesendet für anna"}}));
  EXPECT_EQ(sh.rufen("support_request", {{"name", ""}, {"nachricht", " hilfe "}}), Json({{"ok", "Anfrage erhalten."}}));
  // The recording was never emptied in this test, so the loop covers the status queries, the
  // challenges and both submissions.
  for (const auto& m : u.dienst.mitschnitt()) {
    EXPECT_EQ(m.kopf.count("authorization"), 0u) << m.pfad;
    EXPECT_EQ(m.kopf.count("x-kv-geraet"), 0u) << m.pfad;
  }
  // The challenge has to be fetched before the solved request can be sent, so the submission is
  // the last entry.
  auto post = u.dienst.mitschnitt().back();
  EXPECT_EQ(post.pfad, "/api/v2/user/konto/support");
  auto body = Json::parse(post.koerper);
  // Unlike the account name, the message keeps its surrounding blanks.
  EXPECT_EQ(body["nachricht"], " hilfe ");
  EXPECT_TRUE(body["loesung"].is_string());

  // Difficulty 0: the answer is "0"; a reply without "meldung" gives the fixed text, also in English.
  const std::string aufgabe = "/api/v2/user/konto/support/aufgabe";
  u.dienst.aufgabe_bits(0);
  sh.rufen("sprache_setzen", {{"sprache", "en"}});
  EXPECT_EQ(sh.rufen("support_request", {{"name", "a"}, {"nachricht", "b"}}), Json({{"ok", "Request received."}}));
  EXPECT_EQ(Json::parse(u.dienst.mitschnitt().back().koerper)["loesung"], "0");
  // A number in meldung is treated like a missing text.
  u.dienst.stoerung("/api/v2/user/konto/support", {.status = 200, .koerper = R"({"meldung":5})"});
  EXPECT_EQ(sh.rufen("support_request", {{"name", "a"}, {"nachricht", "b"}}), Json({{"ok", "Anfrage gesendet."}}));
  // The fault sits on the support challenge route yet makes the password reset fail, because both
  // commands fetch their challenge there.
  u.dienst.stoerung(aufgabe, {.status = 503, .koerper = "<html>"});
  EXPECT_EQ(sh.rufen("passwort_reset_anfordern", {{"konto", "a"}}), fehler("other", "Konto-Dienst not reachable."));
}

}  // namespace
