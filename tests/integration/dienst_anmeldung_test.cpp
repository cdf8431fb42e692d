// Sign-in, saved sign-in, token renewal, second factor, sign-out and password
// change, driven through the headless shell against the fake service with a
// private gnome-keyring.
#include <optional>

#include "dienst_hilfen.hpp"

namespace {

using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;

// Drives the shell by command name with JSON arguments and compares its answers, {"ok": ...} on
// success and {"err": {code, message}} on failure. Tests provoke failures in the fake service, by
// changing a user's password there or by queuing a canned reply for one path, and then read its
// request log to see what was really sent. A second shell made from the same Umfeld plays the part
// of a program restart, so it knows just what was stored outside the first one. Clearing the log
// also resets the request counts, which decides where a test may compare absolute numbers.
Json anmelden(const std::string& name, const std::string& pw, bool merken) {
  return {{"username", name}, {"password", pw}, {"remember", merken}};
}

// The x-kv-geraet header of the upload that saving the notes makes; absent
// when the upload went out without it.
std::optional<std::string> upload_geraet(kvtest::Umfeld& u, kvtest::Shell& sh) {
  // Emptied first so that an upload from an earlier step can't be taken for this one; whatever the
  // caller still wanted from the log is gone afterwards.
  u.dienst.mitschnitt_leeren();
  EXPECT_EQ(sh.rufen("notiz_speichern", {{"text", "x"}}), OK_NULL);
  for (const auto& m : u.dienst.mitschnitt()) {
    // Saving may send other requests as well, so the first upload in the log decides the result.
    if (m.pfad != "/api/v2/user/files/upload") continue;
    auto it = m.kopf.find("x-kv-geraet");
    if (it == m.kopf.end()) return std::nullopt;
    return it->second;
  }
  // Recorded as a failure without ending the test: the caller goes on with nullopt, the same value
  // an absent header gives.
  ADD_FAILURE() << "no upload";
  return std::nullopt;
}

// Both languages run in one shell, so a language switch has to show in the very next error text,
// while the code stays the same.
TEST(DienstAnmeldung, EveryFailureReachesThePageInBothLanguages) {
  kvtest::Umfeld u;
  u.dienst.nutzer_anlegen("anna", {"pw", false, ""});
  // The second field makes the service refuse this user as banned although the password sent below
  // is the right one.
  u.dienst.nutzer_anlegen("gesperrt", {"pw", true, ""});
  auto sh = u.shell();
  struct Fall {
    std::string name, pw, code, de, en;
  } faelle[] = {
      {"anna", "falsch", "invalid_credentials", "Benutzername oder Passwort falsch.", "Wrong username or password."},
      {"gesperrt", "pw", "banned",
       "Zu viele Fehlversuche. Der Zugang ist für bis zu 30 Minuten gesperrt. Bitte später erneut versuchen.",
       "Too many failed attempts. Access is blocked for up to 30 minutes. Please try again later."},
  };
  for (const auto& f : faelle) {
    sh.rufen("sprache_setzen", {{"sprache", "de"}});
    EXPECT_EQ(sh.rufen("login", anmelden(f.name, f.pw, false)), fehler(f.code, f.de));
    sh.rufen("sprache_setzen", {{"sprache", "en"}});
    EXPECT_EQ(sh.rufen("login", anmelden(f.name, f.pw, false)), fehler(f.code, f.en));
  }
  // A canned reply is used up by one request unless anzahl says otherwise. The credentials are
  // correct here, so the error can come from nothing but the reply.
  u.dienst.stoerung("/api/v2/user/token", {.status = 502, .koerper = "<html>bad gateway</html>", .typ = "text/html"});
  EXPECT_EQ(sh.rufen("login", anmelden("anna", "pw", false)), fehler("http", "Server error (HTTP 502)."));
  // A 200 whose token is a number instead of text counts as an unusable answer and must not sign
  // anybody in.
  u.dienst.stoerung("/api/v2/user/token", {.status = 200, .koerper = "{\"access_token\": 5}"});
  EXPECT_EQ(sh.rufen("login", anmelden("anna", "pw", false))["err"]["code"], "network");
  EXPECT_EQ(sh.rufen("current_user"), OK_NULL);
  EXPECT_EQ(sh.beenden(), 0);
}

TEST(DienstAnmeldung, StaysSignedInAcrossARestartUntilSignedOutWithForget) {
  kvtest::Umfeld u;
  u.dienst.nutzer_anlegen("Anna", {"pw", false, ""});
  {
    // The scope destroys this shell before the next one is made, so the second start can learn of
    // the sign-in from storage alone.
    auto sh = u.shell();
    EXPECT_EQ(sh.rufen("has_saved_login"), Json({{"ok", false}}));
    EXPECT_EQ(sh.rufen("login", anmelden("Anna", "pw", true)), OK_NULL);
    EXPECT_EQ(sh.rufen("current_user"), Json({{"ok", "Anna"}}));
  }
  {
    auto sh = u.shell();
    EXPECT_EQ(sh.rufen("has_saved_login"), Json({{"ok", true}}));
    EXPECT_EQ(sh.rufen("auto_login"), Json({{"ok", "Anna"}}));
    EXPECT_EQ(sh.rufen("konto", {{"method", "GET"}, {"path", "konto/ich"}}), Json({{"ok", {{"benutzer", "Anna"}, {"admin", false}}}}));
    // With forget set to false just the session ends: account calls are refused, but the saved
    // sign-in is still there for the next start.
    EXPECT_EQ(sh.rufen("logout", {{"forget", false}}), OK_NULL);
    EXPECT_EQ(sh.rufen("current_user"), OK_NULL);
    EXPECT_EQ(sh.rufen("konto", {{"method", "GET"}, {"path", "konto/ich"}}), fehler("not_logged_in", "Nicht angemeldet."));
    EXPECT_EQ(sh.rufen("has_saved_login"), Json({{"ok", true}}));
    EXPECT_EQ(sh.rufen("logout", {{"forget", true}}), OK_NULL);
    EXPECT_EQ(sh.rufen("has_saved_login"), Json({{"ok", false}}));
    // Forgetting again, with nothing saved and nobody signed in, is still a success.
    EXPECT_EQ(sh.rufen("logout", {{"forget", true}}), OK_NULL);
  }
  auto sh = u.shell();
  // The earlier shells already asked for tokens, so the count is compared before and after. Equal
  // numbers show that auto_login sends nothing when nothing is saved.
  auto vorher = u.dienst.anzahl("/api/v2/user/token");
  EXPECT_EQ(sh.rufen("auto_login"), OK_NULL);
  EXPECT_EQ(u.dienst.anzahl("/api/v2/user/token"), vorher);
}

TEST(DienstAnmeldung, AutoLoginForgetsARejectedPasswordButKeepsItWhenTheServiceIsDown) {
  kvtest::Umfeld u;
  u.dienst.nutzer_anlegen("anna", {"pw", false, ""});
  auto sh = u.shell();
  EXPECT_EQ(sh.rufen("login", anmelden("anna", "pw", true)), OK_NULL);
  // A 503 says nothing about the password, so the error is passed on and the saved entry stays.
  u.dienst.stoerung("/api/v2/user/token", {.status = 503, .koerper = "{}"});
  EXPECT_EQ(sh.rufen("auto_login")["err"]["code"], "http");
  EXPECT_EQ(sh.rufen("has_saved_login"), Json({{"ok", true}}));
  // The 503 was used up by the call above. This time the service really checks the saved "pw"
  // against "neu" and refuses it, which ends in null and a deleted entry instead of an error.
  u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.passwort = "neu"; });
  EXPECT_EQ(sh.rufen("auto_login"), OK_NULL);
  EXPECT_EQ(sh.rufen("has_saved_login"), Json({{"ok", false}}));
}

TEST(DienstAnmeldung, A401IsRenewedOnceAndASecondOneSignsTheCallOut) {
  kvtest::Umfeld u;
  u.dienst.nutzer_anlegen("anna", {"pw", false, ""});
  auto sh = u.shell();
  ASSERT_EQ(sh.rufen("login", anmelden("anna", "pw", false)), OK_NULL);
  const std::string ich = "/api/v2/user/konto/ich";
  // A token younger than 3 seconds counts as just renewed; let the sign-in's age past that.
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  u.dienst.stoerung(ich, {.status = 401, .koerper = "{}"});
  EXPECT_EQ(sh.rufen("konto", {{"method", "GET"}, {"path", "konto/ich"}}), Json({{"ok", {{"benutzer", "anna"}, {"admin", false}}}}));
  // One request from the sign-in and one from the renewal. The account path also counts two: the
  // refused call and its repeat with the new token.
  EXPECT_EQ(u.dienst.anzahl("/api/v2/user/token"), 2u);
  EXPECT_EQ(u.dienst.anzahl(ich), 2u);

  // Two refusals in a row: the repeat after the first 401 meets the second and the call gives up.
  // That adds two requests to the earlier two, so a total of 4 rules out a third try.
  u.dienst.stoerung(ich, {.status = 401, .koerper = "{}", .anzahl = 2});
  EXPECT_EQ(sh.rufen("konto", {{"method", "GET"}, {"path", "konto/ich"}}), fehler("not_logged_in", "Nicht angemeldet."));
  EXPECT_EQ(u.dienst.anzahl(ich), 4u);
  // The renewal made less than 3 seconds before is reused: no third token request.
  EXPECT_EQ(u.dienst.anzahl("/api/v2/user/token"), 2u);
}

TEST(DienstAnmeldung, ARefusedRenewalSignsEveryCallOutUntilThePasswordChange) {
  kvtest::Umfeld u;
  u.dienst.nutzer_anlegen("anna", {"pw", false, ""});
  auto sh = u.shell();
  ASSERT_EQ(sh.rufen("login", anmelden("anna", "pw", true)), OK_NULL);
  const std::string ich = "/api/v2/user/konto/ich", token = "/api/v2/user/token";
  const Json ich_get = {{"method", "GET"}, {"path", "konto/ich"}};
  // Without this wait the 401 below would be answered by reusing the sign-in's young token, and no
  // renewal would be sent that could be refused.
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  // The password was changed elsewhere: the renewal is refused twice, 3 seconds apart.
  u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.passwort = "neu"; });
  u.dienst.stoerung(ich, {.status = 401, .koerper = "{}"});
  // Drops the sign-in's own token request, so both requests counted below are renewals.
  u.dienst.mitschnitt_leeren();
  // The call that meets the refusal names the cause; the calls after it just report not_logged_in.
  // It is not repeated either, since there is no new token to repeat it with.
  EXPECT_EQ(sh.rufen("konto", ich_get), fehler("invalid_credentials", "Benutzername oder Passwort falsch."));
  EXPECT_EQ(u.dienst.anzahl(token), 2u);
  EXPECT_EQ(u.dienst.anzahl(ich), 1u);

  // From now on nothing is sent; the user name stays readable.
  u.dienst.mitschnitt_leeren();
  EXPECT_EQ(sh.rufen("konto", ich_get), fehler("not_logged_in", "Nicht angemeldet."));
  // A file command is blocked as well, so the refusal holds for the whole session and not just for
  // account calls.
  EXPECT_EQ(sh.rufen("list_dir", {{"path", "/Persoenlich"}}), fehler("not_logged_in", "Nicht angemeldet."));
  EXPECT_EQ(sh.rufen("current_user"), Json({{"ok", "anna"}}));
  EXPECT_TRUE(u.dienst.mitschnitt().empty());

  // The new password repairs the session without a new sign-in.
  EXPECT_EQ(sh.rufen("kennwort_geaendert", {{"neu", "neu"}}), OK_NULL);
  EXPECT_EQ(sh.rufen("konto", ich_get), Json({{"ok", {{"benutzer", "anna"}, {"admin", false}}}}));
}

TEST(DienstAnmeldung, SecondFactorConfirmsTheDeviceForItsUserOnly) {
  kvtest::Umfeld u;
  // The third field is the second-factor state: required, still to be set up, or empty for none.
  u.dienst.nutzer_anlegen("anna", {"pw", false, "erforderlich"});
  u.dienst.nutzer_anlegen("neu", {"pw", false, "einrichten"});
  u.dienst.nutzer_anlegen("bert", {"pw", false, ""});
  const Json ich = {{"method", "GET"}, {"path", "konto/ich"}};
  {
    auto sh = u.shell();
    // Signing in succeeds even though the factor is missing; it is the account call after it that
    // gets refused.
    ASSERT_EQ(sh.rufen("login", anmelden("neu", "pw", false)), OK_NULL);
    EXPECT_EQ(sh.rufen("konto", ich), fehler("2fa_einrichten", "2-Faktor-Anmeldung nötig."));
    ASSERT_EQ(sh.rufen("login", anmelden("anna", "pw", false)), OK_NULL);
    EXPECT_EQ(sh.rufen("konto", ich), fehler("2fa_erforderlich", "2-Faktor-Anmeldung nötig."));
    // The action is matched by exact case: the capital letter gives an invalid request, not the
    // wrong-code answer of the next line.
    EXPECT_EQ(sh.rufen("zf_token", {{"aktion", "Anmelden"}, {"code", "1"}}), fehler("other", "Ungültige Anfrage."));
    EXPECT_EQ(sh.rufen("zf_token", {{"aktion", "anmelden"}, {"code", "1"}}), fehler("other", "Der Code ist falsch."));
    auto r = sh.rufen("zf_token", {{"aktion", "anmelden"}, {"code", u.dienst.zwei_faktor_code}});
    ASSERT_TRUE(r.contains("ok")) << r;
    EXPECT_FALSE(r["ok"].contains("geraet"));
    EXPECT_TRUE(r["ok"]["name"].get<std::string>().ends_with(" (linux)"));
    EXPECT_EQ(sh.rufen("konto", ich), Json({{"ok", {{"benutzer", "anna"}, {"admin", false}}}}));

    // Another user signs in: anna's device token is neither sent nor kept.
    u.dienst.mitschnitt_leeren();
    ASSERT_EQ(sh.rufen("login", anmelden("bert", "pw", false)), OK_NULL);
    EXPECT_EQ(sh.rufen("konto", ich), Json({{"ok", {{"benutzer", "bert"}, {"admin", false}}}}));
    for (const auto& m : u.dienst.mitschnitt()) EXPECT_EQ(m.kopf.count("x-kv-geraet"), 0u) << m.pfad;
    // Without a device token the upload's device header is empty (the fake's
    // server library drops empty header lines, so it reads as absent here;
    // Http.AHeaderWithAnEmptyValueGoesOutEmpty shows it goes out).
    EXPECT_EQ(upload_geraet(u, sh).value_or(""), "");
  }
  // The token was stored for anna: a new start signs her in with the device confirmed.
  auto sh = u.shell();
  ASSERT_EQ(sh.rufen("login", anmelden("anna", "pw", false)), OK_NULL);
  EXPECT_EQ(sh.rufen("konto", ich), Json({{"ok", {{"benutzer", "anna"}, {"admin", false}}}}));
  auto geraet = upload_geraet(u, sh);
  ASSERT_TRUE(geraet);
  // One entry shows that neither bert's sign-in nor the second start registered another device for
  // anna.
  auto tokens = u.dienst.geraete_tokens("anna");
  ASSERT_EQ(tokens.size(), 1u);
  // The header holds more than the bare token, so just the part up to the dot is compared with
  // what the service stored.
  EXPECT_TRUE(geraet->starts_with(tokens[0] + ".")) << *geraet;
  // Forgetting drops the device token too, so the same user has to confirm the device again after
  // the next sign-in.
  EXPECT_EQ(sh.rufen("logout", {{"forget", true}}), OK_NULL);
  ASSERT_EQ(sh.rufen("login", anmelden("anna", "pw", false)), OK_NULL);
  EXPECT_EQ(sh.rufen("konto", ich)["err"]["code"], "2fa_erforderlich");
}

TEST(DienstAnmeldung, PasswordChangeIsProvedThenKeptInSessionAndSavedSignIn) {
  kvtest::Umfeld u;
  u.dienst.nutzer_anlegen("anna", {"alt", false, ""});
  {
    auto sh = u.shell();
    EXPECT_EQ(sh.rufen("kennwort_geaendert", {{"neu", "x"}}), fehler("not_logged_in", "Nicht angemeldet."));
    ASSERT_EQ(sh.rufen("login", anmelden("anna", "alt", true)), OK_NULL);
    // The claimed password is tried against the service before it is kept. There it is still
    // "alt", so the change is refused.
    EXPECT_EQ(sh.rufen("kennwort_geaendert", {{"neu", "neu "}}),
              fehler("invalid_credentials", "Benutzername oder Passwort falsch."));
    // The space at the end belongs to the password. If it were trimmed on the way, the call below
    // would be refused.
    u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.passwort = "neu "; });
    EXPECT_EQ(sh.rufen("kennwort_geaendert", {{"neu", "neu "}}), OK_NULL);
  }
  auto sh = u.shell();
  // This shell knows nothing but the saved entry. Had "alt" been left in it, auto_login would
  // answer null.
  EXPECT_EQ(sh.rufen("auto_login"), Json({{"ok", "anna"}}));
}

TEST(DienstAnmeldung, AFailedRewriteOfTheSavedSignInIsAWarningAndTheNextStartKeepsIt) {
  kvtest::Umfeld u;
  u.dienst.nutzer_anlegen("anna", {"alt", false, ""});
  {
    auto sh = u.shell();
    ASSERT_EQ(sh.rufen("login", anmelden("anna", "alt", true)), OK_NULL);
    u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.passwort = "neu"; });
    // Stopped after the sign-in was saved and before the change, so the service accepts the new
    // password and just the rewrite of the saved entry fails.
    u.sitzung.schluesselbund_beenden();
    auto r = sh.rufen("kennwort_geaendert", {{"neu", "neu"}});
    ASSERT_TRUE(r.contains("ok")) << r;
    ASSERT_EQ(r["ok"]["warnungen"].size(), 1u) << r;
    EXPECT_TRUE(r["ok"]["warnungen"][0].get<std::string>().starts_with(
        "Die gespeicherte Anmeldung konnte nicht auf das neue Passwort umgestellt werden (Anmeldedaten-Speicher: "))
        << r;
    // The warning concerns the saved entry alone; the running session already works with the new
    // password.
    EXPECT_EQ(sh.rufen("konto", {{"method", "GET"}, {"path", "konto/ich"}}), Json({{"ok", {{"benutzer", "anna"}, {"admin", false}}}}));
  }
  u.sitzung.schluesselbund_starten();
  {
    // The saved sign-in still holds the old password: not used, but not deleted either.
    auto sh = u.shell();
    EXPECT_EQ(sh.rufen("has_saved_login"), Json({{"ok", true}}));
    // Elsewhere auto_login deletes a saved password that no longer fits. After a failed rewrite it
    // has to leave the entry alone.
    EXPECT_EQ(sh.rufen("auto_login"), OK_NULL);
    EXPECT_EQ(sh.rufen("has_saved_login"), Json({{"ok", true}}));
    // Signing in with remember replaces the old saved password, which the last start then proves.
    ASSERT_EQ(sh.rufen("login", anmelden("anna", "neu", true)), OK_NULL);
  }
  auto sh = u.shell();
  EXPECT_EQ(sh.rufen("auto_login"), Json({{"ok", "anna"}}));
}

TEST(DienstAnmeldung, WithoutASecretServiceTheCredentialCommandsFailWithKeyring) {
  // The argument false builds the environment without a secret service.
  kvtest::Umfeld u(false);
  u.dienst.nutzer_anlegen("anna", {"pw", false, ""});
  auto sh = u.shell();
  EXPECT_EQ(sh.rufen("login", anmelden("anna", "pw", true)), OK_NULL);  // only a line on stderr
  // A store that can't be reached reads as nothing saved, not as an error.
  EXPECT_EQ(sh.rufen("has_saved_login"), Json({{"ok", false}}));
  // Forgetting can't be carried out without the store, so it must say so; the session is ended all
  // the same, as the last check shows.
  auto r = sh.rufen("logout", {{"forget", true}});
  EXPECT_EQ(r["err"]["code"], "keyring") << r;
  EXPECT_TRUE(r["err"]["message"].get<std::string>().starts_with("Anmeldedaten-Speicher: ")) << r;
  EXPECT_EQ(sh.rufen("current_user"), OK_NULL);
}

}  // namespace
