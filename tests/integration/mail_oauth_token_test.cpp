// Access tokens of OAuth mail accounts against the OAuth stand-in: one
// refresh serves many calls until 60 seconds before its end (on a test
// clock), the scope texts, the refusal texts, a failed refresh forgetting
// every scope, and a rotated refresh token reaching the vault, also when the
// vault was locked at the time.
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "fake_oauth.hpp"
#include "mail/imap_liste.hpp"
#include "mail/imap_ordner.hpp"
#include "mail/oauth.hpp"
#include "mail/zugangs_cache.hpp"
#include "mail/zugriffstoken.hpp"
#include "tresor/dienste_mail.hpp"
#include "tresor/entsperren.hpp"
#include "tresor/speichern.hpp"
#include "mail_peers.hpp"
#include "tresor_dienste_hilfen.hpp"

namespace kvtest {
namespace {

using namespace kv::tresor;
// Token path the account tests in this file use for Microsoft accounts. The same path queues
// scripted replies and reads back the recorded forms. Gmail accounts refresh at "/token" instead,
// so their requests never show up under this one.
constexpr const char* kTokenPfad = "/common/oauth2/v2.0/token";

// A local vault file with an empty group "Mail", open.
struct TokenUmfeld {
  kv::testing::TempOrdner ordner;
  kvfake::Zertifikate zert = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  kvfake::FakeOAuth oauth{zert};
  TresorHalter h;
  kv::app::AppState st;
  // The test clock. It stands still until a test moves it, so an expiry edge can be hit to the
  // exact second.
  kv::mail::ZugangsUhr::time_point jetzt = kv::mail::ZugangsUhr::time_point{} + std::chrono::hours(5);

  TokenUmfeld() {
    // The refusal texts are compared word for word in German, so the language is set before
    // anything can produce one.
    kv::sprache_einstellen("de");
    ::setenv("KORVANE_OAUTH_MICROSOFT", oauth.basis().c_str(), 1);
    ::setenv("KORVANE_OAUTH_GOOGLE", oauth.basis().c_str(), 1);
    ::setenv("KORVANE_MAIL_CA", zert.ca.c_str(), 1);
    h.datenordner = ordner.pfad() / "daten";
    h.ort = ordner.pfad() / "tresor.kdbx";
    kdbx::Database db = kdbx::new_database("Root", kdbx::test::at(1600000000));
    db.settings.kdf = kdbx::test::tiny_kdf();
    gruppe_in(db.root, "Mail");
    TresorOffen z;
    z.db = std::move(db);
    z.schluessel = schluessel();
    h.zustand = std::move(z);
    // Writes the file once while the vault is open. entsperren() reads that file, so without this
    // first save no test could lock and open again.
    EXPECT_EQ(fehler(tresor_speichern(h)), "");
    // An aliasing pointer with an empty owner: st sees h but never deletes it. h belongs to this
    // object and is declared before st, so it outlives the pointer.
    st.tresor = std::shared_ptr<TresorHalter>(std::shared_ptr<void>{}, &h);
    st.mail = std::make_shared<kv::app::MailZustand>();
    // The clock callback holds this object's address, so a TokenUmfeld must not be copied or moved
    // once it is built.
    st.mail->zugang.uhr = [this] { return jetzt; };
  }
  // ASSERT_TRUE leaves only this function. A caller carries on after a failed unlock, with the
  // failure already recorded.
  void entsperren() {
    auto r = tresor_oeffnen(h, "Master Passwort 1", std::nullopt);
    ASSERT_TRUE(r) << r.error().text;
  }
  // The refresh token in the vault file, read after locking and opening again.
  std::string gespeichert(const std::string& id) {
    // Locking first drops the vault in memory, so the value read below can only come from the
    // file. The vault is open again afterwards, and the test can go on using it.
    h.sperren();
    entsperren();
    auto k = mail_konto_lesen(h, id);
    // "<keins>" stands both for an account that cannot be read and for one without a refresh
    // token.
    return k && k->oauthRefresh ? std::string(k->oauthRefresh->view()) : "<keins>";
  }

  // The port also selects the IMAP host: 993 keeps the name imap.example.org, which the token
  // tests do not connect to, while another port, such as that of a DovecotPeer, leads to
  // 127.0.0.1.
  std::string konto_anlegen(const std::string& anbieter, const std::string& refresh,
                            std::vector<std::string> shared = {}, int imap_port = 993) {
    MailSpeichern k;
    k.anbieterId = anbieter;
    k.anzeigename = "Anna";
    k.adresse = "anna@example.org";
    k.imap = {imap_port == 993 ? "imap.example.org" : "127.0.0.1", static_cast<std::uint16_t>(imap_port), MailTls::ssl};
    k.smtp = {"smtp.example.org", 465, MailTls::ssl};
    k.auth = MailAuth::oauth2;
    k.oauthRefresh = kdbx::SecretString(refresh);
    k.shared = std::move(shared);
    auto id = mail_konto_schreiben(h, k);
    EXPECT_TRUE(id) << id.error().text;
    return id.value_or("");
  }
  // Reads the account from the vault on each call, so a rotated refresh token that was stored is
  // seen by the next call. Errors come back as text with "err:" in front, which lets a test
  // compare tokens and refusals as plain strings.
  std::string token(const std::string& id) {
    auto konto = mail_konto_lesen(h, id);
    if (!konto) return "err:" + konto.error().text;
    auto t = kv::mail::mail_zugriffstoken(st, id, *konto);
    return t ? t->text() : "err:" + t.error().text;
  }
  // One element per request at the Microsoft token path, in order of arrival, so the size also
  // counts the refreshes made so far.
  std::vector<std::string> scopes() {
    std::vector<std::string> out;
    for (auto& f : oauth.formulare(kTokenPfad)) out.push_back(f["scope"]);
    return out;
  }
};

TEST(MailOAuthToken, OneRefreshServesManyCallsUntilSixtySecondsBeforeItsEnd) {
  TokenUmfeld t;
  t.oauth.refresh_token_anlegen("rt-1", "anna@example.org");
  const std::string id = t.konto_anlegen("m365", "rt-1");
  const std::string erstes = t.token(id);
  ASSERT_EQ(erstes.rfind("at-", 0), 0u) << erstes;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.token(id), erstes);
  // The edge lies between 3538 and 3539 seconds. With the margin of 60 seconds this fits a
  // lifetime of 3599: 3599 - 60 = 3539, the first second at which the token is no longer served.
  t.jetzt += std::chrono::seconds(3538);
  EXPECT_EQ(t.token(id), erstes);
  t.jetzt += std::chrono::seconds(1);
  EXPECT_NE(t.token(id), erstes);
  ASSERT_EQ(t.scopes().size(), 2u);
  EXPECT_EQ(t.scopes()[0], kv::mail::kMicrosoftScopesKurz);
  EXPECT_EQ(kv::mail::kMicrosoftScopesKurz.size(), 108u);
  auto form = t.oauth.formulare(kTokenPfad)[0];
  EXPECT_EQ(form["client_id"], kv::mail::kMicrosoftClientId);
  EXPECT_EQ(form["grant_type"], "refresh_token");
  EXPECT_EQ(form["refresh_token"], "rt-1");

  // A shared mailbox asks for the full scope: a new key, a new refresh.
  auto konto = mail_konto_lesen(t.h, id);
  // The shared mailbox is added to this copy only and not written to the vault. The scope follows
  // from the record passed in, and as the cache is keyed by account id and scope, the token held
  // for the short scope does not match.
  ASSERT_TRUE(konto);
  konto->shared = {"team@example.org"};
  ASSERT_TRUE(kv::mail::mail_zugriffstoken(t.st, id, *konto));
  ASSERT_EQ(t.scopes().size(), 3u);
  EXPECT_EQ(t.scopes()[2], kv::mail::kMicrosoftScopesVoll);
  EXPECT_EQ(kv::mail::kMicrosoftScopesVoll.size(), 251u);

  // Lifetimes below 120 seconds are not kept: every call refreshes.
  t.oauth.expires_in = 119;
  // A new account has nothing in the cache. The clock stands still between the two calls, so the
  // second request can only come from the short lifetime: 3 requests before plus 2 here make 5.
  const std::string id2 = t.konto_anlegen("outlook", "rt-1");
  t.token(id2);
  t.token(id2);
  EXPECT_EQ(t.scopes().size(), 5u);
}

TEST(MailOAuthToken, ARefusedRefreshForgetsEveryScopeAndNamesTheCause) {
  TokenUmfeld t;
  const std::string id = t.konto_anlegen("m365", "rt-alt");
  {
    // The block releases the lock before the first token() call below.
    std::lock_guard lock(t.st.mail->zugang.mutex);
    // Both entries carry the current test time as their end, so neither is served and the first
    // case has to send a request. Two scopes are filled because a refusal for one of them must
    // remove both.
    for (auto scope : {kv::mail::kMicrosoftScopesKurz, kv::mail::kMicrosoftScopesVoll})
      t.st.mail->zugang.tokens.insert_or_assign(std::pair{id, std::string(scope)},
                                                kv::mail::ZugangsToken{kv::Geheim("alt"), t.jetzt});
  }
  const std::string zustimmung =
      "err:Für diesen Zugriff fehlt die Zustimmung – bitte das Konto einmal neu anmelden (🔄 Neu anmelden).";
  const std::string erneuern = "err:Zugriffstoken konnte nicht erneuert werden – bitte neu anmelden. ";
  const std::string lang(200, 'x');
  // erwartet is only the beginning of the text. In the third case the consent code follows 200
  // other characters and no longer counts as missing consent, so the general refusal with those
  // 200 characters is expected.
  struct Fall {
    kvfake::GraphAntwort antwort;
    std::string erwartet;
  } faelle[] = {
      {{400, R"({"error_description":"AADSTS65001: The user has not consented"})"}, zustimmung},
      {{400, R"({"error_description":"Need Consent first"})"}, zustimmung},
      {{400, R"({"error_description":")" + lang + R"(AADSTS65001"})"}, erneuern + lang},
      {{400, R"({"error":"invalid_grant"})"}, erneuern},
      {{400, R"(["not an object"])"}, erneuern},
      {{400, R"({"error_description":"AADSTS70000: bad"})"}, erneuern + "AADSTS70000: bad"},
      {{200, "kein json", {}, "text/plain"}, "err:Token-Antwort unlesbar:"},
  };
  for (const auto& f : faelle) {
    t.oauth.antworten(kTokenPfad, f.antwort);
    const std::string r = t.token(id);
    EXPECT_EQ(r.substr(0, f.erwartet.size()), f.erwartet) << f.antwort.koerper;
    // Only the first case starts with filled entries. The later ones check that a refusal leaves
    // nothing behind in the cache.
    EXPECT_TRUE(t.st.mail->zugang.tokens.empty());
  }
  // A reply with an access token is taken whatever its status; its lifetime rules.
  struct Dauer {
    // wert is pasted into the JSON behind the refresh token, hence its leading comma; "" leaves
    // the field out. A string, a fraction or a number too large for 64 signed bits gives 3600,
    // while whole numbers are kept, even -5.
    std::string wert;
    std::int64_t erwartet;
  } dauern[] = {{"", 3600}, {R"(,"expires_in":"3599")", 3600}, {R"(,"expires_in":1.5)", 3600},
                {R"(,"expires_in":-5)", -5}, {R"(,"expires_in":18446744073709551615)", 3600}, {R"(,"expires_in":42)", 42}};
  const auto anbieter = *kv::mail::oauth_anbieter("m365");
  for (const auto& d : dauern) {
    t.oauth.antworten(kTokenPfad, {400, R"({"access_token":"a","refresh_token":"rt-x")" + d.wert + "}"});
    // Calls the refresh itself rather than mail_zugriffstoken, so neither the cache nor the vault
    // takes part in these cases.
    auto r = kv::mail::oauth_token_erneuern(anbieter, "rt-x", "s");
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->expires_in, d.erwartet) << d.wert;
    EXPECT_FALSE(r->refresh_token) << "the same refresh token is no new one";
  }
  // A reply without a refresh token: the access token is taken, the stored
  // refresh token stays and nothing waits for the vault.
  t.oauth.antworten(kTokenPfad, {200, R"({"access_token":"at-ohne-rt","expires_in":3600})"});
  auto ohne_rt = kv::mail::oauth_token_erneuern(anbieter, "rt-x", "s");
  ASSERT_TRUE(ohne_rt) << ohne_rt.error().text;
  EXPECT_EQ(ohne_rt->access_token.text(), "at-ohne-rt");
  EXPECT_FALSE(ohne_rt->refresh_token);
  const std::string bleibt = t.konto_anlegen("m365", "rt-bleibt");
  t.oauth.antworten(kTokenPfad, {200, R"({"access_token":"at-zwei","expires_in":3600})"});
  EXPECT_EQ(t.token(bleibt), "at-zwei");
  EXPECT_TRUE(t.st.mail->zugang.offene_refresh.empty());
  EXPECT_EQ(t.gespeichert(bleibt), "rt-bleibt");

  // Without a stored refresh token, or for another provider: no request.
  const auto vorher = t.oauth.anfragen().size();
  const std::string ohne = t.konto_anlegen("m365", " ");
  EXPECT_EQ(t.token(ohne), "err:Keine Anmeldung hinterlegt – bitte neu mit dem Anbieter anmelden.");
  const std::string imap = t.konto_anlegen("gmx", "rt");
  EXPECT_EQ(t.token(imap), "err:Für diesen Anbieter ist keine OAuth-Einrichtung hinterlegt.");
  EXPECT_EQ(t.oauth.anfragen().size(), vorher);
  // Gmail refreshes with an empty client id and its own scope.
  const std::string gmail = t.konto_anlegen("gmail", "rt-g");
  EXPECT_EQ(t.token(gmail).rfind("err:Zugriffstoken konnte nicht erneuert werden", 0), 0u);
  auto form = t.oauth.formulare("/token").back();
  EXPECT_EQ(form.at("client_id"), "");
  EXPECT_EQ(form.at("scope"), "https://mail.google.com/ openid email");
}

TEST(MailOAuthToken, ARotatedRefreshTokenReachesTheVaultAlsoAfterALock) {
  TokenUmfeld t;
  t.oauth.refresh_token_anlegen("rt-1", "anna@example.org");
  t.oauth.rotieren = true;
  const std::string id = t.konto_anlegen("m365", "rt-1");
  ASSERT_EQ(t.token(id).rfind("at-", 0), 0u);
  const std::string zweites = t.gespeichert(id);
  EXPECT_EQ(zweites.rfind("rt-", 0), 0u);
  EXPECT_NE(zweites, "rt-1");

  // Locked while the provider rotates: the new token waits and is used next.
  auto konto = mail_konto_lesen(t.h, id);
  // The account is read while the vault is still open, because the call below runs with the vault
  // locked and needs the record.
  ASSERT_TRUE(konto);
  // Without emptying the cache the token from the first call would be served and no rotation would
  // happen.
  t.st.mail->zugang.tokens.clear();
  t.h.sperren();
  // On an error value_or supplies "?", which fails the prefix check instead of reading a token
  // that is not there.
  ASSERT_EQ(kv::mail::mail_zugriffstoken(t.st, id, *konto).value_or(kv::Geheim("?")).text().rfind("at-", 0), 0u);
  t.entsperren();
  // Opening the vault alone does not write the waiting token; the file still holds the second one.
  EXPECT_EQ(t.gespeichert(id), zweites);
  t.st.mail->zugang.tokens.clear();
  // With rotation off, the token sent last is also the one that stays valid, so the form and the
  // vault can be compared directly.
  t.oauth.rotieren = false;
  ASSERT_EQ(t.token(id).rfind("at-", 0), 0u);
  const auto formulare = t.oauth.formulare(kTokenPfad);
  const std::string drittes = t.gespeichert(id);
  EXPECT_NE(drittes, zweites);
  EXPECT_EQ(formulare.back().at("refresh_token"), drittes) << "the waiting token is the one sent";
  EXPECT_TRUE(t.st.mail->zugang.offene_refresh.empty());
}

TEST(MailOAuthToken, AGmailAccountSignsInToDovecotByXoauth2) {
  TokenUmfeld t;
  // The password serves only the Python tool that fills the mailbox. The account under test signs
  // in with its access token.
  const MailNutzer anna{"anna@example.org", "nur-fuer-imaplib"};
  DovecotPeer dovecot(t.ordner.pfad() / "dovecot", t.zert, {anna}, t.oauth.basis());
  dovecot.fuellen(anna, {{"INBOX", {{mail_text("Subject: Hallo\nFrom: Bea <bea@example.org>"), ""}}}});
  t.oauth.refresh_token_anlegen("rt-g", "anna@example.org");
  const std::string id = t.konto_anlegen("gmail", "rt-g", {}, dovecot.port());

  auto liste = kv::mail::mail_liste_laden(t.st, id, "INBOX", 50);
  ASSERT_TRUE(liste) << liste.error().text;
  ASSERT_EQ(liste->size(), 1u);
  EXPECT_EQ((*liste)[0].betreff, "Hallo");
  auto ordner = kv::mail::mail_ordner_laden(t.st, id);
  ASSERT_TRUE(ordner) << ordner.error().text;
  // One refresh for both sign-ins; dovecot asked the stand-in about that token.
  const auto refreshs = t.oauth.formulare("/token");
  // Two IMAP sign-ins and one refresh: the second sign-in took its token from the cache.
  ASSERT_EQ(refreshs.size(), 1u);
  EXPECT_EQ(refreshs[0].at("scope"), "https://mail.google.com/ openid email");
  const auto fragen = t.oauth.formulare("/introspect");
  // Only the presence of an introspection request is required, not a number, as that is up to
  // dovecot.
  ASSERT_FALSE(fragen.empty());
  EXPECT_EQ(fragen.back().at("token").rfind("at-", 0), 0u);

  // A token the provider does not know: dovecot refuses the sign-in.
  kv::mail::zugangs_cache_vergessen(t.st.mail->zugang, id);
  // The made-up token is stored under the scope Gmail uses and with a lifetime long enough to be
  // kept. It is therefore served without a refresh, and the refusal comes from the IMAP sign-in.
  kv::mail::zugangs_cache_einfuegen(t.st.mail->zugang, id, "https://mail.google.com/ openid email",
                                    kv::Geheim("at-unbekannt"), 3600);
  auto abgelehnt = kv::mail::mail_ordner_laden(t.st, id);
  ASSERT_FALSE(abgelehnt);
  // Only the start of the text is fixed; what follows the colon is left open.
  EXPECT_EQ(abgelehnt.error().text.rfind("OAuth-Anmeldung (IMAP) fehlgeschlagen: ", 0), 0u) << abgelehnt.error().text;
}

}  // namespace
}  // namespace kvtest
