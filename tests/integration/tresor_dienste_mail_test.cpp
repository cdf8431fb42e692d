// Mail account entries against the fake service: writes read back with
// keepassxc-cli, the account list and the sign-in data, and refused input.
#include <gtest/gtest.h>

#include "tresor/dienste_mail.hpp"
#include "tresor_dienste_hilfen.hpp"

namespace kvtest {
namespace {

using namespace kv::tresor;

// Writes mail accounts into the vault, reads them back through the service and through the
// exported file, and checks which input is refused. The account built here is complete and valid,
// with blanks around several values, and the write tests copy it and change single fields. Setting
// its id turns a write from creating an entry into updating one. The list test instead seeds raw
// field texts, so that parsing is checked apart from writing.
MailSpeichern mail_konto() {
  MailSpeichern k;
  k.anbieterId = " gmail ";
  k.anzeigename = "  Anna Beispiel ";
  k.adresse = " anna@example.org\t";
  k.imap = {" imap.example.org ", 993, MailTls::starttls};
  k.smtp = {"smtp.example.org", 465, MailTls::ssl};
  k.auth = MailAuth::oauth2;
  k.passwort = kdbx::SecretString("pw 1 ");
  k.oauthRefresh = kdbx::SecretString("rt");
  k.signatur = " Gruss ";
  k.shared = std::vector<std::string>{"Team", "Info"};
  return k;
}

TEST(TresorDiensteMail, WritesReadBackInKeepassxcAndUpdatesKeepWhatIsNotGiven) {
  // A "Mail" group below another group does not count: the write adds its own "Mail" under the
  // root, after "Archiv".
  DienstTresor u([](kdbx::Database& db) { gruppe_in(gruppe_in(db.root, "Archiv"), "Mail"); });
  auto neu = mail_konto_schreiben(u.h, mail_konto());
  ASSERT_TRUE(neu) << neu.error().text;
  auto kx = u.keepassxc();
  EXPECT_EQ(kx.wurzelgruppen, (std::vector<std::string>{"Archiv", "Mail"}));
  const KxEintrag& e = kx[*neu];
  EXPECT_EQ(e.gruppe, "Mail");
  // Name, address, provider and host lose their outer blanks, while signature and password keep
  // theirs. A server is stored as host, port and encryption joined by "|", the shared mailboxes as
  // one text joined by commas, which is why neither character is accepted inside a part.
  const std::map<std::string, KxFeld> erwartet = {
      {"Title", {"Anna Beispiel", false}},
      {"UserName", {"anna@example.org", false}},
      {"Mail-Anbieter", {"gmail", false}},
      {"Mail-IMAP", {"imap.example.org|993|starttls", false}},
      {"Mail-SMTP", {"smtp.example.org|465|ssl", false}},
      {"Mail-Auth", {"oauth2", false}},
      {"Mail-Signatur", {" Gruss ", false}},
      {"Password", {"pw 1 ", true}},
      {"Mail-OAuth-Refresh", {"rt", true}},
      {"Mail-Shared", {"Team,Info", false}},
  };
  for (const auto& [name, feld] : erwartet) EXPECT_EQ(e.felder.at(name), feld) << name;
  EXPECT_TRUE(e.historie.empty());

  // Fields the service does not name stay through every write.
  kdbx::Entry* roh = kdbx::find_entry(u.z().db.root, *kdbx::uuid_from_text(*neu));
  // Set directly in the opened vault, without a save. The next write carries both fields to the
  // server, and its history item already contains the note.
  kdbx::set_field(*roh, "Notes", "notiz", false);
  kdbx::set_field(*roh, "Auth-Reihe", "2", false);
  MailSpeichern ohne = mail_konto();
  ohne.id = *neu;
  // A reset optional leaves the stored value alone. That differs from an empty password, which
  // replaces it further down.
  ohne.passwort.reset();
  ohne.oauthRefresh.reset();
  ohne.shared.reset();
  ohne.signatur = "Neu";
  ASSERT_EQ(mail_konto_schreiben(u.h, ohne).value_or("?"), *neu);
  kx = u.keepassxc();
  EXPECT_EQ(kx[*neu].wert("Mail-Signatur"), "Neu");
  for (auto [name, wert] : {std::pair{"Password", "pw 1 "}, {"Mail-OAuth-Refresh", "rt"}, {"Mail-Shared", "Team,Info"},
                            {"Notes", "notiz"}, {"Auth-Reihe", "2"}})
    EXPECT_EQ(kx[*neu].wert(name), wert) << name;
  // One item for the one update: the two direct field changes above made none.
  ASSERT_EQ(kx[*neu].historie.size(), 1u);
  EXPECT_EQ(kx[*neu].historie[0].at("Mail-Signatur").wert, " Gruss ");
  EXPECT_EQ(kx[*neu].historie[0].at("Notes").wert, "notiz");

  // The same values again change nothing: no history item, no save.
  const std::string gespeichert = *u.server();
  // A write without changes still succeeds and returns the id.
  ASSERT_EQ(mail_konto_schreiben(u.h, ohne).value_or("?"), *neu);
  EXPECT_EQ(*u.server(), gespeichert);

  // An empty password is stored as one; the history keeps its limit.
  u.z().db.meta.history_max_items = 2;
  MailSpeichern leer = ohne;
  leer.passwort = kdbx::SecretString("");
  // Each write appends the previous state and drops the oldest item beyond two. The history starts
  // with " Gruss "; writing A gives " Gruss ", "Neu"; writing B gives "Neu", "A"; writing C gives
  // "A", "B", with "C" as the current state.
  for (const char* signatur : {"A", "B", "C"}) {
    leer.signatur = signatur;
    ASSERT_TRUE(mail_konto_schreiben(u.h, leer));
  }
  kx = u.keepassxc();
  EXPECT_EQ(kx[*neu].felder.at("Password"), (KxFeld{"", true}));
  ASSERT_EQ(kx[*neu].historie.size(), 2u);
  EXPECT_EQ(kx[*neu].historie[0].at("Mail-Signatur").wert, "A");
  EXPECT_EQ(kx[*neu].historie[1].at("Mail-Signatur").wert, "B");

  auto konto = mail_konto_lesen(u.h, *neu);
  ASSERT_TRUE(konto) << konto.error().text;
  // The field exists in the file but is empty, and reading reports that as no password.
  EXPECT_FALSE(konto->passwort);
  EXPECT_EQ(konto->oauthRefresh.value_or("?").str(), "rt");
  EXPECT_EQ(konto->auth, MailAuth::oauth2);
  EXPECT_EQ(konto->imap, (ServerCfg{"imap.example.org", 993, MailTls::starttls}));
  EXPECT_EQ(konto->shared, (std::vector<std::string>{"Team", "Info"}));
}

TEST(TresorDiensteMail, ListAndSignInDataFollowTheStoredTexts) {
  std::string alpha, beta, ohne_smtp, imap_null, im_korb, tief;
  DienstTresor u([&](kdbx::Database& db) {
    // Complete server data, but outside the mail group: left out of the list, yet readable by its
    // id.
    im_korb = eintrag_in(gruppe_in(db.root, "Papierkorb"), {{"Title", "alt"}, {"Mail-IMAP", "i|1"}, {"Mail-SMTP", "s|2"}});
    auto& mail = gruppe_in(db.root, "mail");  // the last root child: the reference stays valid
    // The password of three blanks counts as present in the list, while reading the account
    // returns none. The shared text " a , ,b," becomes "a" and "b": parts are trimmed and empty
    // ones dropped.
    beta = eintrag_in(mail, {{"Title", "beta"}, {"Mail-IMAP", "i|1|ssl"}, {"Mail-SMTP", "s|2|starttls"},
                             {"Mail-Auth", "app-password"}, {"Password", "   "}, {"Mail-Shared", " a , ,b,"}});
    // Without a third part the encryption is ssl. "OAuth2" does not match the stored spelling
    // "oauth2", so the method falls back to password, although the refresh token is still
    // reported.
    alpha = eintrag_in(mail, {{"Title", "Alpha"}, {"Mail-IMAP", "i|1"}, {"Mail-SMTP", "s|2"}, {"Mail-Auth", "OAuth2"},
                              {"Mail-OAuth-Refresh", "r"}});
    ohne_smtp = eintrag_in(mail, {{"Title", "ohne"}, {"Mail-IMAP", "i|1"}});
    // Port 0 makes the server data invalid, just as a missing field does. Such entries are left
    // out of the list, and reading them names the server that is wrong.
    imap_null = eintrag_in(mail, {{"Title", "null"}, {"Mail-IMAP", "i|0|ssl"}, {"Mail-SMTP", "s|2"}});
    tief = eintrag_in(gruppe_in(mail, "Mail"), {{"Title", "tief"}, {"Mail-IMAP", "i|1"}, {"Mail-SMTP", "s|2"}});
  });
  auto liste = mail_eintraege_auflisten(u.h);
  ASSERT_TRUE(liste);
  // Two of six entries remain: two lie outside the group's own level and two lack valid server
  // data. "Alpha" comes first although it was added after "beta", so the order is not that of
  // creation.
  ASSERT_EQ(liste->size(), 2u);
  const auto& a = (*liste)[0];
  const auto& b = (*liste)[1];
  EXPECT_EQ(a.id, alpha);
  EXPECT_EQ(a.auth, MailAuth::password);
  EXPECT_TRUE(a.hatOauth);
  EXPECT_FALSE(a.hatPasswort);
  EXPECT_EQ(a.imap, (ServerCfg{"i", 1, MailTls::ssl}));
  EXPECT_EQ(b.id, beta);
  EXPECT_EQ(b.auth, MailAuth::app_password);
  EXPECT_TRUE(b.hatPasswort);
  EXPECT_EQ(b.smtp, (ServerCfg{"s", 2, MailTls::starttls}));
  EXPECT_EQ(b.shared, (std::vector<std::string>{"a", "b"}));

  auto beta_konto = mail_konto_lesen(u.h, beta);
  ASSERT_TRUE(beta_konto);
  EXPECT_FALSE(beta_konto->passwort);
  // Reading by id searches the whole vault, nested groups included, unlike the list.
  EXPECT_TRUE(mail_konto_lesen(u.h, im_korb));
  EXPECT_TRUE(mail_konto_lesen(u.h, tief));

  std::string gross = im_korb;
  // The cast matters because toupper is undefined for negative char values other than EOF.
  for (char& c : gross) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Text that is no UUID is an invalid id, and so is an empty one. A UUID in braces is accepted as
  // an id, so it ends as not found, with the braces kept in the message.
  struct Fall {
    std::string id;
    std::string text;
  } faelle[] = {
      {ohne_smtp, "Das Konto hat keine gültigen SMTP-Daten."},
      {imap_null, "Das Konto hat keine gültigen IMAP-Daten."},
      {"kein-uuid", "Ungültige Kennung."},
      {"", "Ungültige Kennung."},
      {"{00000000-0000-4000-8000-000000000001}", "Nicht gefunden: {00000000-0000-4000-8000-000000000001}"},
  };
  for (const auto& f : faelle) {
    auto r = mail_konto_lesen(u.h, f.id);
    EXPECT_EQ(dienst_fehler(r), f.text) << f.id;
  }
  // An update finds only entries directly in the group.
  for (const std::string& id : {gross, tief}) {
    MailSpeichern k = mail_konto();
    k.id = id;
    auto r = mail_konto_schreiben(u.h, k);
    ASSERT_FALSE(r);
    EXPECT_EQ(kv::api_fehler_code(r.error()), "not_found");
    // The error itself carries the id exactly as it was passed in; the words before it are added
    // when the error is turned into text.
    EXPECT_EQ(r.error().text, id);
  }
}

TEST(TresorDiensteMail, RefusedInputLeavesTheVaultUnchanged) {
  DienstTresor u;
  std::string unbekannt = "00000000-0000-4000-8000-000000000001";
  // Every case spoils one thing in an otherwise valid account, so the text shows which check
  // refused it. The address check also covers white space beyond ASCII, here an em space (U+2003),
  // and "xyz" fails as an id where a well-formed unknown one is not found.
  struct Fall {
    std::function<void(MailSpeichern&)> aendern;
    std::string text;
  } faelle[] = {
      {[](auto& k) { k.anzeigename = " \t "; }, "Bitte Anzeigename und eine gültige E-Mail-Adresse angeben."},
      {[](auto& k) { k.adresse = "anna example.org"; }, "Bitte Anzeigename und eine gültige E-Mail-Adresse angeben."},
      {[](auto& k) { k.adresse = "anna@exa\u2003mple.org"; }, "Bitte Anzeigename und eine gültige E-Mail-Adresse angeben."},
      {[](auto& k) { k.adresse = "anna.example.org"; }, "Bitte Anzeigename und eine gültige E-Mail-Adresse angeben."},
      {[](auto& k) { k.adresse = " "; }, "Bitte Anzeigename und eine gültige E-Mail-Adresse angeben."},
      {[](auto& k) { k.imap.host = "  "; }, "Bitte IMAP- und SMTP-Server samt Port angeben."},
      {[](auto& k) { k.smtp.port = 0; }, "Bitte IMAP- und SMTP-Server samt Port angeben."},
      {[](auto& k) { k.smtp.host = "smtp|25"; }, "Der Servername darf kein „|“ enthalten."},
      {[](auto& k) { k.shared = std::vector<std::string>{"Team", "Ein,Zwei"}; },
       "Der Name eines geteilten Postfachs darf kein Komma enthalten."},
      {[](auto& k) { k.id = "xyz"; }, "Ungültige Kennung."},
      {[&](auto& k) { k.id = unbekannt; }, "Nicht gefunden: " + unbekannt},
  };
  const std::string vorher = *u.server();
  for (const auto& f : faelle) {
    // Built anew for each case, so that changes do not add up.
    MailSpeichern k = mail_konto();
    f.aendern(k);
    auto r = mail_konto_schreiben(u.h, k);
    EXPECT_EQ(dienst_fehler(r), f.text);
  }
  kv::sprache_einstellen("en");
  MailSpeichern k = mail_konto();
  k.shared = std::vector<std::string>{"a,b"};
  EXPECT_EQ(dienst_fehler(mail_konto_schreiben(u.h, k)), "The name of a shared mailbox must not contain a comma.");
  // Reset first, so that the host is the one wrong value left.
  k = mail_konto();
  k.imap.host = "a|b";
  EXPECT_EQ(dienst_fehler(mail_konto_schreiben(u.h, k)), "The server name must not contain “|”.");
  EXPECT_EQ(*u.server(), vorher);
  // The opened vault is unchanged too: a refused write does not even leave an empty "Mail" group
  // behind.
  EXPECT_TRUE(kdbx::count_entries(u.z().db.root) == 0 && u.z().db.root.groups.empty());
}

}  // namespace
}  // namespace kvtest
