// The IMAP road in process: folders, message list, search, read flag and
// deletion against dovecot (read back with imaplib), and what dovecot does
// not do (silence, BYE, early close, NO and BAD answers, FETCH without UID,
// BADCHARSET, no MOVE or UID EXPUNGE) against the scripted server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "basis/sprache.hpp"
#include "mail/imap_liste.hpp"
#include "mail/nachricht_holen.hpp"
#include "mail/imap_nachricht_aendern.hpp"
#include "mail/imap_ordner.hpp"
#include "mail/imap_suche.hpp"
#include "mail/imap_verbindung.hpp"
#include "mail_peers.hpp"

namespace kvtest {
namespace {

using Json = nlohmann::json;

// Folds success and failure into one string, so one EXPECT_EQ covers both outcomes and a mismatch
// prints the actual error text. A call that should have failed shows up as "<ok>".
template <class T>
std::string mail_fehlertext(const std::expected<T, kv::ApiFehler>& r) {
  return r ? "<ok>" : kv::api_fehler_text(r.error());
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as which
// messages were found.
std::vector<std::string> kennungen(const std::vector<kv::mail::NachrichtKopf>& zeilen) {
  std::vector<std::string> out;
  for (const auto& z : zeilen) out.push_back(z.kennung);
  return out;
}

// The password is ge"heim\1: it holds a double quote and a backslash, the two characters that need
// escaping in an IMAP quoted string. Each test that signs in as this user therefore exercises the
// escaping against a real server too.
const MailNutzer ANNA{"anna@example.org", "ge\"heim\\1"};

// dovecot with INBOX (three messages), a draft folder in modified UTF-7, a
// junk folder by name and a plain folder; the trash and sent folders carry
// SPECIAL-USE.
struct DovecotMail : ::testing::Test {
  // Members are initialised in declaration order and this order matters: the certificates and the
  // server need the directory, the server needs the certificates, and the account needs the
  // server's port. Destruction runs in reverse, so the directory object outlives the server
  // object.
  kv::testing::TempOrdner ordner;
  kvfake::Zertifikate z = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  // Has to come after z, whose CA path it hands over, and before the first mail call, which must
  // accept a server certificate signed by this test CA.
  kv::testing::Umgebung ca{"KORVANE_MAIL_CA", z.ca.string()};
  DovecotPeer dovecot{ordner.pfad() / "dovecot", z, {ANNA}};
  MailStand stand{{{ANNA.name, ANNA.passwort, imap_ziel(dovecot.port())}}};
  // The one account made above; the tests pass its id with each mail call.
  std::string id = stand.ids[0];

  void SetUp() override {
    // The expected error texts in the tests are the German ones, so the language is fixed before
    // each test.
    kv::sprache_einstellen("de");
    // The messages get the UIDs 1, 2 and 3 in this order, and the tests rely on those numbers.
    // Each has its own header difficulty: encoded words in two charsets and a date with a trailing
    // comment; raw UTF-8 in the subject and no date at all; a quoted sender name, quotes in the
    // subject and a date that is no date. Only the first starts out as read.
    dovecot.fuellen(
        ANNA, {{"INBOX",
                {{mail_text("From: =?UTF-8?B?SsO8cmcgQsO2aG0=?= <j@example.org>\nSubject: =?ISO-8859-1?Q?Gr=FC=DFe?=\n"
                            "Date: Tue, 1 Dec 2026 10:00:00 +0100 (CET)"),
                  "\\Seen"},
                 {mail_text("From: bob@example.org\nSubject: Müller Bericht"), ""},
                 {mail_text("From: \"Carol\" <carol@example.org>\nSubject: Drei \"zitiert\"\nDate: gestern"), ""}}},
               {"Entw&APw-rfe", {}},
               {"Spam", {}},
               {"Archiv", {}}});
  }
};

TEST_F(DovecotMail, FoldersComeInRoleOrderWithNamesAsListed) {
  auto r = kv::mail::mail_ordner_laden(stand.st, id);
  ASSERT_TRUE(r) << mail_fehlertext(r);
  // INBOX, sent, drafts, junk and trash come first in this order, then the folder without a role,
  // whose "rolle" is null. "pfad" keeps the name as the server spells it, because later commands
  // must send exactly that, while "name" is decoded for display: &APw- is U+00FC, so Entw&APw-rfe
  // reads Entwürfe.
  EXPECT_EQ(kv::mail::ordner_json(*r).dump(),
            R"([{"pfad":"INBOX","name":"INBOX","rolle":"inbox"},{"pfad":"Sent","name":"Sent","rolle":"sent"},)"
            R"({"pfad":"Entw&APw-rfe","name":"Entwürfe","rolle":"drafts"},{"pfad":"Spam","name":"Spam","rolle":"junk"},)"
            R"({"pfad":"Trash","name":"Trash","rolle":"trash"},{"pfad":"Archiv","name":"Archiv","rolle":null}])");
}

// A trash folder known only by its name, which is not ASCII: deletion moves
// the message there instead of removing it.
TEST(DovecotOhneSpecialUse, ATrashNamedInModifiedUtf7KeepsDeletedMail) {
  kv::sprache_einstellen("de");
  kv::testing::TempOrdner ordner;
  kvfake::Zertifikate z = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  kv::testing::Umgebung ca{"KORVANE_MAIL_CA", z.ca.string()};
  // With the final argument false, the listing expected below has neither Sent nor Trash, so no
  // folder marked by the server can be picked as trash and the name has to decide.
  DovecotPeer dovecot{ordner.pfad() / "dovecot", z, {ANNA}, "", "", false};
  dovecot.fuellen(ANNA, {{"INBOX", {{mail_text("From: bob@example.org\nSubject: Behalten"), ""}}},
                         {"Gel&APY-schte Elemente", {}}});
  MailStand stand{{{ANNA.name, ANNA.passwort, imap_ziel(dovecot.port())}}};
  auto r = kv::mail::mail_ordner_laden(stand.st, stand.ids[0]);
  ASSERT_TRUE(r) << mail_fehlertext(r);
  // The role "trash" is found from the decoded name: &APY- is U+00F6, which gives Gelöschte
  // Elemente. The encoded path stays in "pfad".
  EXPECT_EQ(kv::mail::ordner_json(*r).dump(),
            R"([{"pfad":"INBOX","name":"INBOX","rolle":"inbox"},)"
            R"({"pfad":"Gel&APY-schte Elemente","name":"Gelöschte Elemente","rolle":"trash"}])");
  // The folder was just filled with a single message, so its UID is 1.
  ASSERT_TRUE(kv::mail::mail_nachricht_loeschen(stand.st, stand.ids[0], "INBOX", "1"));
  // Reads the mailbox over a separate client, so the check does not depend on the code under test.
  // The message must have left INBOX and arrived in the trash folder; either half alone would also
  // fit a plain copy or a plain removal.
  const Json server = dovecot.lesen(ANNA);
  EXPECT_TRUE(server["INBOX"].empty()) << server.dump();
  ASSERT_EQ(server["Gel&APY-schte Elemente"].size(), 1u) << server.dump();
  EXPECT_EQ(server["Gel&APY-schte Elemente"][0]["betreff"], "Behalten");
}

TEST_F(DovecotMail, ListAndSearchNewestFirstWithDecodedHeaders) {
  // The count of 1000 is far above the three messages present; asking for more than there are must
  // return what exists instead of failing.
  auto alle = kv::mail::mail_liste_laden(stand.st, id, "INBOX", 1000);
  ASSERT_TRUE(alle) << mail_fehlertext(alle);
  // Comparing the dumped text also pins the order of the keys, which comparing parsed objects
  // would not. The sender is the display name where there is one, otherwise the address. The date
  // passes through as written, so "gestern" stays as it is and a missing date becomes an empty
  // string.
  EXPECT_EQ(kv::mail::nachrichtenliste_json(*alle).dump(),
            R"([{"kennung":"3","von":"Carol","betreff":"Drei \"zitiert\"","datum":"gestern","gelesen":false},)"
            R"({"kennung":"2","von":"bob@example.org","betreff":"Müller Bericht","datum":"","gelesen":false},)"
            R"x({"kennung":"1","von":"Jürg Böhm","betreff":"Grüße","datum":"Tue, 1 Dec 2026 10:00:00 +0100 (CET)","gelesen":true}])x");
  struct Fall {
    std::string text;
    std::uint32_t anzahl;
    std::vector<std::string> erwartet;
  };
  // Empty or blank text is no filter and gives the newest messages. A count of 0 acts like 1, as
  // both cases with 0 show. CR and LF inside the text are dropped, so "Dr\r\nei" searches for
  // "Drei"; sent as they are, they would end the command line early. "example.org" occurs in three
  // messages, and the count of 2 keeps the newest two. A search without hits is an empty list, not
  // an error.
  for (const auto& f : std::vector<Fall>{{"", 2, {"3", "2"}},
                                         {" \t ", 0, {"3"}},
                                         {"Drei", 50, {"3"}},
                                         {"Dr\r\nei", 50, {"3"}},
                                         {"\"zitiert\"", 50, {"3"}},
                                         {"Müller", 50, {"2"}},
                                         {"example.org", 2, {"3", "2"}},
                                         {"example.org", 0, {"3"}},
                                         {"nirgends", 50, {}}}) {
    auto r = kv::mail::mail_suchen(stand.st, id, "INBOX", f.text, f.anzahl);
    ASSERT_TRUE(r) << f.text << ": " << mail_fehlertext(r);
    EXPECT_EQ(kennungen(*r), f.erwartet) << f.text;
  }
  // An existing folder without messages gives an empty list, whereas the missing folder in the
  // next check gives an error.
  EXPECT_EQ(kennungen(*kv::mail::mail_liste_laden(stand.st, id, "Archiv", 50)), std::vector<std::string>{});
  // Only the beginning is compared, since the rest of the text is the server's own wording.
  EXPECT_EQ(mail_fehlertext(kv::mail::mail_liste_laden(stand.st, id, "Fehlt", 50)).rfind("Ordner konnte nicht geöffnet werden: ", 0), 0u);
}

TEST_F(DovecotMail, ReadFlagAndDeletionAsTheServerSeesThem) {
  // Fetches the flags of one message straight from the server on each call, so nothing remembered
  // by the client can hide a failed change. The folder must exist in the answer, because
  // operator[] on a const JSON object does not add a missing key.
  auto flags = [&](const std::string& ordner, int uid) {
    const Json server = dovecot.lesen(ANNA);
    for (const auto& z : server[ordner])
      if (z["uid"] == uid) return z["flags"].get<std::vector<std::string>>();
    // A marker that is no flag keeps a vanished message apart from a message without flags, which
    // gives an empty list.
    return std::vector<std::string>{"<fehlt>"};
  };
  // A leading plus sign and leading zeros are accepted in an id: "+2" and "002" both mean UID 2.
  ASSERT_TRUE(kv::mail::mail_flag_gelesen(stand.st, id, "INBOX", "+2", true));
  EXPECT_EQ(flags("INBOX", 2), std::vector<std::string>{"\\Seen"});
  ASSERT_TRUE(kv::mail::mail_flag_gelesen(stand.st, id, "INBOX", "002", false));
  EXPECT_EQ(flags("INBOX", 2), std::vector<std::string>{});

  // Into the trash folder, then removed for good inside it.
  ASSERT_TRUE(kv::mail::mail_nachricht_loeschen(stand.st, id, "INBOX", "1"));
  // Message 1 has moved, so INBOX keeps two of its three. The subject is compared in its encoded
  // form because this reader returns the header undecoded.
  auto server = dovecot.lesen(ANNA);
  EXPECT_EQ(server["INBOX"].size(), 2u);
  ASSERT_EQ(server["Trash"].size(), 1u);
  EXPECT_EQ(server["Trash"][0]["betreff"], "=?ISO-8859-1?Q?Gr=FC=DFe?=");
  // A moved message gets its UID from the target folder, so the number is read from the server and
  // not assumed to be 1 still.
  const std::string im_papierkorb = std::to_string(server["Trash"][0]["uid"].get<int>());
  ASSERT_TRUE(kv::mail::mail_nachricht_loeschen(stand.st, id, "Trash", im_papierkorb));
  EXPECT_TRUE(dovecot.lesen(ANNA)["Trash"].empty());

  // Ids that are no unsigned 32-bit number are reported as not found, with the id repeated exactly
  // as given; 4294967296 is 2^32, one more than the largest value that fits. The empty id leaves
  // nothing after the colon.
  for (const char* kennung : {"abc", "", "-1", "+", "4294967296", "1.0"}) {
    EXPECT_EQ(mail_fehlertext(kv::mail::mail_flag_gelesen(stand.st, id, "INBOX", kennung, true)),
              std::string("Nicht gefunden: ") + kennung);
    EXPECT_EQ(mail_fehlertext(kv::mail::mail_nachricht_loeschen(stand.st, id, "INBOX", kennung)),
              std::string("Nicht gefunden: ") + kennung);
  }
  // None of the refused ids may have touched a message: the two left after the first deletion are
  // still there.
  EXPECT_EQ(dovecot.lesen(ANNA)["INBOX"].size(), 2u);
}

// The scripted server with a certificate of the test CA.
struct SkriptMail : ::testing::Test {
  kv::testing::TempOrdner ordner;
  kvfake::Zertifikate z = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  kv::testing::Umgebung ca{"KORVANE_MAIL_CA", z.ca.string()};
  void SetUp() override {
    kv::sprache_einstellen("de");
    // Short limits let the cases with a silent server finish in about half a second each. They
    // must be set before the first connection of the test.
    kv::mail::imap_fristen_setzen({std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
  }
  // The limits are set through a free function and not per connection, so without this reset the
  // short values would carry over into later tests in the same process.
  void TearDown() override { kv::mail::imap_fristen_setzen({}); }
  // Starts a server that answers by the given script. The counter gives each one its own directory
  // (server1, server2 and so on), so several servers in one test do not share files. A null
  // certificate means the fixture's own. The caller owns the server and must hold it until the
  // mail call has returned.
  std::unique_ptr<SkriptServer> server(const Json& skript, const kvfake::Zertifikate* andere = nullptr) {
    return std::make_unique<SkriptServer>(ordner.pfad() / ("server" + std::to_string(++n_)), andere ? *andere : z, skript);
  }
  int n_ = 0;
};

TEST_F(SkriptMail, ConnectionAndGreetingFailuresHaveTheirTexts) {
  // A certificate of another CA, and one of this CA for another name.
  auto fremd = kvfake::test_ca_erzeugen(ordner.pfad() / "fremd", "Other CA");
  // Starts as a copy, so the CA stays the trusted one and only the certificate and key change. The
  // handshake must then fail on the name alone, not on the issuer.
  kvfake::Zertifikate anderer_name = z;
  {
    const fs::path o = ordner.pfad() / "ca";
    anderer_name.zertifikat = o / "anders.pem";
    anderer_name.schluessel = o / "anders.key";
    // The stream is a temporary and is closed at the end of this statement, so the extension file
    // is complete before openssl reads it.
    std::ofstream(o / "anders.ext") << "subjectAltName=DNS:anders.example\n";
    // The order is fixed: the first run writes the key and the signing request, the second signs
    // that request with the CA key and adds the alternative name from the extension file.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              anderer_name.schluessel.string(), "-out", (o / "anders.csr").string(), "-subj", "/CN=anders.example"},
             {"openssl", "x509", "-req", "-in", (o / "anders.csr").string(), "-CA", z.ca.string(), "-CAkey",
              (o / "ca.key").string(), "-CAcreateserial", "-out", anderer_name.zertifikat.string(), "-days", "2",
              "-extfile", (o / "anders.ext").string()}})
      ASSERT_EQ(kv::testing::run(args, "", o).status, 0);
  }
  struct Fall {
    Json skript;
    // Null selects the fixture's certificate.
    const kvfake::Zertifikate* zert;
    std::string anfang;  // the text, or its beginning
  };
  // In a script, STILL makes the server stay silent, ZU makes it close the connection, and {tag}
  // stands for the tag of the client's command. The cases follow the course of a session:
  // handshake, greeting, login, opening the folder. The text for a missing greeting names 20 s
  // although the limit here is 500 ms, so that number does not follow the limits set. In the
  // refused login, the bracketed response code is left out and just "falsch" remains.
  const std::vector<Fall> faelle = {
      {Json::object(), &fremd, "TLS-Fehler: certificate verify failed"},
      {Json::object(), &anderer_name, "TLS-Fehler: certificate verify failed"},
      {{{"begruessung", "STILL"}}, nullptr, "Der Mailserver antwortet nicht (keine Begrüssung innerhalb von 20 s)."},
      {{{"begruessung", "ZU"}}, nullptr,
       "Der Mailserver hat die Verbindung ohne Begrüssung beendet – evtl. ist deine Adresse dort vorübergehend gesperrt."},
      {{{"begruessung", "* BYE zu viele Verbindungen"}}, nullptr,
       "Der Mailserver lehnt die Verbindung ab (BYE) – evtl. vorübergehend gesperrt. Bitte später erneut versuchen."},
      {{{"antworten", {{"LOGIN", {"{tag} NO [AUTHENTICATIONFAILED] falsch"}}}}}, nullptr,
       "Anmeldung fehlgeschlagen: falsch"},
      {{{"antworten", {{"LOGIN", {"STILL"}}}}}, nullptr, "Anmeldung fehlgeschlagen: no answer from the server within 500 ms"},
      {{{"antworten", {{"SELECT", {"ZU"}}}}}, nullptr, "Ordner konnte nicht geöffnet werden: connection closed by the server"},
  };
  // Each case gets a fresh server and a fresh account, so no state of an earlier failure can reach
  // the next one.
  for (const auto& f : faelle) {
    auto s = server(f.skript, f.zert);
    MailStand stand({{"a@example.org", "pw", imap_ziel(s->port())}});
    auto r = kv::mail::mail_liste_laden(stand.st, stand.ids[0], "INBOX", 50);
    EXPECT_EQ(mail_fehlertext(r).substr(0, f.anfang.size()), f.anfang) << f.skript.dump();
  }

  // STARTTLS is refused before any connection; a closed port is unreachable.
  MailStand stand({{"a@example.org", "pw", "127.0.0.1|1|starttls"}, {"a@example.org", "pw", "127.0.0.1|1|ssl"}});
  EXPECT_EQ(mail_fehlertext(kv::mail::mail_ordner_laden(stand.st, stand.ids[0])),
            "IMAP über STARTTLS folgt – dieser Anbieter braucht bis dahin Port 993 (SSL).");
  EXPECT_EQ(mail_fehlertext(kv::mail::mail_ordner_laden(stand.st, stand.ids[1])), "Server nicht erreichbar: Connection refused");

  // A listener whose queue is full never answers the connect: the command
  // limit (500 ms here) ends it.
  VollerLauscher voll;
  MailStand still({{"a@example.org", "pw", imap_ziel(voll.port)}});
  // A connect that runs out of time counts as unreachable. The silent LOGIN above fails
  // differently, because there the connection already stands and the text names the limit in
  // milliseconds.
  EXPECT_EQ(mail_fehlertext(kv::mail::mail_ordner_laden(still.st, still.ids[0])), "Server nicht erreichbar: timed out");
}

TEST_F(SkriptMail, LoginQuotesThePasswordAndNeedsOne) {
  // With an empty script the server still accepts the login but answers LIST with "unknown
  // command". The error of the first call therefore comes from the folder list and shows that the
  // login went through.
  auto s = server(Json::object());
  MailStand stand({{"anna@example.org", "a\"b\\c", imap_ziel(s->port(), "localhost")},
                   {"anna@example.org", std::nullopt, imap_ziel(s->port())}});
  EXPECT_EQ(mail_fehlertext(kv::mail::mail_ordner_laden(stand.st, stand.ids[0])),
            "Ordner konnten nicht geladen werden: unknown command");
  // The password a"b\c goes out as "a\"b\\c": the quote and the backslash each get a backslash in
  // front. The log holds the command without its tag.
  EXPECT_EQ(s->befehle().at(0), R"(LOGIN "anna@example.org" "a\"b\\c")");
  // Both accounts point to the same server, so an unchanged number of commands shows that the
  // missing password was noticed before anything was sent.
  const auto vorher = s->befehle().size();
  EXPECT_EQ(mail_fehlertext(kv::mail::mail_ordner_laden(stand.st, stand.ids[1])),
            "Kein Passwort hinterlegt. Für diesen Anbieter ist eventuell ein App-Passwort nötig.");
  EXPECT_EQ(s->befehle().size(), vorher) << Json(s->befehle()).dump();
}

// A message beyond the size limit fails before it is all read; below it,
// it is read.
TEST_F(SkriptMail, AMessageBeyondTheLimitIsNotTakenIn) {
  const std::string zeilen(20000, 'x');
  const Json skript = {{"antworten",
                        {{"UID FETCH",
                          {"* 1 FETCH (UID 5 RFC822 {" + std::to_string(20 + zeilen.size()) + "}", "Subject: gross", "",
                           zeilen, ")", "{tag} OK done"}}}}};
  struct Fall {
    std::size_t grenze;
    std::string erwartet;
  };
  // The message has 20020 bytes, so a limit of 1000 refuses it and one of 1048576 (2^20) lets it
  // through.
  for (const auto& f : std::vector<Fall>{{1000, "Nachrichtenfehler: message larger than 1000 bytes"},
                                         {1u << 20, "<ok>"}}) {
    kv::mail::mail_nachricht_grenze_setzen(f.grenze);
    auto s = server(skript);
    MailStand stand({{"a@example.org", "pw", imap_ziel(s->port())}});
    auto r = kv::mail::mail_nachricht_laden(stand.st, stand.ids[0], "INBOX", "5");
    EXPECT_EQ(mail_fehlertext(r), f.erwartet);
    if (r) {
      EXPECT_EQ(r->betreff, "gross");
    }
  }
  // Puts the default back, as the limit outlives this test. The loop uses EXPECT and no ASSERT,
  // which would return early and skip this line.
  kv::mail::mail_nachricht_grenze_setzen(kv::mail::kMailNachrichtGrenze);
}

// After PREAUTH the session is signed in: a LOGIN there, which this server
// refuses as RFC 3501 does, is never sent.
TEST_F(SkriptMail, APreauthGreetingNeedsNoLogin) {
  auto s = server({{"begruessung", "* PREAUTH schon da"},
                   {"antworten",
                    {{"LOGIN", {"{tag} BAD already authenticated"}},
                     {"LIST", {"* LIST () \"/\" INBOX", "{tag} OK done"}}}}});
  MailStand stand({{"anna@example.org", "pw", imap_ziel(s->port())}});
  EXPECT_EQ(mail_fehlertext(kv::mail::mail_ordner_laden(stand.st, stand.ids[0])), "<ok>");
  const auto befehle = s->befehle();
  // Stops the test here if nothing was sent, since at(0) below would throw on an empty log.
  ASSERT_FALSE(befehle.empty());
  EXPECT_EQ(befehle.at(0), "LIST \"\" \"*\"") << Json(befehle).dump();
  // Looks through the whole log, so a LOGIN sent after the LIST would be caught as well.
  EXPECT_EQ(std::count_if(befehle.begin(), befehle.end(), [](const std::string& b) { return b.starts_with("LOGIN"); }), 0);
}

// Search text beyond ASCII goes out as a literal: synchronizing without
// LITERAL+ or LITERAL-, at once with either (LITERAL- for up to 4096 bytes).
TEST_F(SkriptMail, NonAsciiSearchTextGoesOutAsALiteral) {
  // The two flags stand for LITERAL+ and LITERAL-. The pair 4096 and 4097 tests both sides of the
  // LITERAL- bound; with both flags set LITERAL+ decides, so 4097 still gets the plus.
  EXPECT_EQ(kv::mail::imap_literal_kopf(7, false, false), "{7}");
  EXPECT_EQ(kv::mail::imap_literal_kopf(7, true, false), "{7+}");
  EXPECT_EQ(kv::mail::imap_literal_kopf(4096, false, true), "{4096+}");
  EXPECT_EQ(kv::mail::imap_literal_kopf(4097, false, true), "{4097}");
  EXPECT_EQ(kv::mail::imap_literal_kopf(4097, true, true), "{4097+}");
  struct Fall {
    std::string faehigkeiten;  // announced with the login's OK
    std::string text;
    std::string befehl;
  };
  // Literal sizes count bytes, not characters. "ü" takes two bytes in UTF-8, so this text has 4098
  // and lies above the LITERAL- bound. In the same way "Grüße" has five characters but seven
  // bytes.
  const std::string lang = "ü" + std::string(4096, 'x');
  // The last case is plain ASCII: it goes out as a quoted string with escapes and without CHARSET,
  // so the literal form is reserved for text that needs it.
  const std::vector<Fall> faelle = {
      {"", "Grüße", "UID SEARCH CHARSET UTF-8 TEXT {7}Grüße"},
      {"LITERAL+", "Grüße", "UID SEARCH CHARSET UTF-8 TEXT {7+}Grüße"},
      {"LITERAL-", "Grüße", "UID SEARCH CHARSET UTF-8 TEXT {7+}Grüße"},
      {"LITERAL-", lang, "UID SEARCH CHARSET UTF-8 TEXT {4098}" + lang},
      {"", "a\"b\\c", "UID SEARCH TEXT \"a\\\"b\\\\c\""},
  };
  for (const auto& f : faelle) {
    auto s = server({{"antworten",
                      {{"LOGIN", {"{tag} OK [CAPABILITY IMAP4rev1 " + f.faehigkeiten + "] logged in"}},
                       {"UID SEARCH", {"* SEARCH 5 7", "{tag} OK done"}},
                       {"UID FETCH", {"* 1 FETCH (UID 5 FLAGS ())", "* 2 FETCH (UID 7 FLAGS ())", "{tag} OK done"}}}}});
    MailStand stand({{"a@example.org", "pw", imap_ziel(s->port())}});
    auto r = kv::mail::mail_suchen(stand.st, stand.ids[0], "INBOX", f.text, 5);
    ASSERT_TRUE(r) << f.faehigkeiten << ": " << mail_fehlertext(r);
    // The server names the hits in ascending order, 5 before 7, so the newest-first order must
    // come from the client.
    EXPECT_EQ(kennungen(*r), (std::vector<std::string>{"7", "5"}));
    const auto gesehen = s->befehle();
    // Searches the log for the exact command because others, such as the login, stand around it.
    // The output is cut at 400 characters, as one of the commands is over 4 KB long.
    EXPECT_NE(std::find(gesehen.begin(), gesehen.end(), f.befehl), gesehen.end())
        << f.faehigkeiten << ": " << Json(gesehen).dump().substr(0, 400);
  }
}

TEST_F(SkriptMail, RefusedAndBrokenAnswersAreErrors) {
  const std::string umschlag = R"(ENVELOPE ("heute" "Betreff" ((NIL NIL "x" "example.org")) NIL NIL NIL NIL NIL NIL NIL))";
  struct Fall {
    std::string name;
    Json antworten;
    // Runs one operation for the given account and returns its result or its error as text, so a
    // single comparison fits listing, searching, deleting and flagging alike.
    std::function<std::string(kv::app::AppState&, const std::string&)> aufruf;
    std::string erwartet;
    std::vector<std::string> befehle;  // what the server must have seen, in order (tags removed)
  };
  // Asks for two messages. The scripted folder holds three, so the newest two are the sequence
  // numbers 2 to 3, which is the FETCH 2:3 expected below.
  auto liste = [](kv::app::AppState& st, const std::string& id) {
    auto r = kv::mail::mail_liste_laden(st, id, "INBOX", 2);
    return r ? kv::mail::nachrichtenliste_json(*r).dump() : kv::api_fehler_text(r.error());
  };
  // The text is not ASCII, so the first attempt names CHARSET UTF-8. When the server answers
  // BADCHARSET, the same literal must be sent once more without a charset. The nested lists in
  // that script are the answers to the first and the second UID SEARCH.
  auto suche = [](kv::app::AppState& st, const std::string& id) {
    auto r = kv::mail::mail_suchen(st, id, "INBOX", "Grüße", 5);
    return r ? kv::mail::nachrichtenliste_json(*r).dump() : kv::api_fehler_text(r.error());
  };
  auto ordner = [](kv::app::AppState& st, const std::string& id) {
    auto r = kv::mail::mail_ordner_laden(st, id);
    return r ? kv::mail::ordner_json(*r).dump() : kv::api_fehler_text(r.error());
  };
  // Deletion first lists the folders. With a trash folder it signs in a second time and moves the
  // message; without one it marks the message as deleted and expunges that UID. If the listing
  // itself fails, deletion ends with that error instead of removing the message for good. The id
  // "+42" must appear as 42 in the commands.
  auto loeschen = [](kv::app::AppState& st, const std::string& id) {
    auto r = kv::mail::mail_nachricht_loeschen(st, id, "INBOX", "+42");
    return r ? std::string("null") : kv::api_fehler_text(r.error());
  };
  // Marks as unread, so the expected command takes the flag away with -FLAGS.
  auto gelesen = [](kv::app::AppState& st, const std::string& id) {
    auto r = kv::mail::mail_flag_gelesen(st, id, "INBOX", "42", false);
    return r ? std::string("null") : kv::api_fehler_text(r.error());
  };
  // The trash folder is recognised by its \Trash attribute. Two cases share this listing and
  // differ in whether the server knows UID MOVE.
  const Json liste_mit_papierkorb = {"* LIST (\\HasNoChildren \\Trash) \"/\" Papierkorb", "* LIST () \"/\" INBOX",
                                     "{tag} OK done"};
  // A FETCH row without a UID is skipped, since later commands could not address the message, and
  // the rows around it are kept. An answer that is cut off, stalled, malformed or announces an
  // oversized literal fails the whole call, so a partial list is never taken for a complete one.
  // An empty command list means that just the result is checked.
  const std::vector<Fall> faelle = {
      {"list refused", {{"LIST", {"{tag} NO nicht jetzt"}}}, ordner, "Ordner konnten nicht geladen werden: nicht jetzt", {}},
      {"fetch refused", {{"FETCH", {"{tag} BAD kaputt"}}}, liste, "Nachrichten konnten nicht geladen werden: kaputt",
       {"SELECT INBOX", "FETCH 2:3 (UID FLAGS INTERNALDATE ENVELOPE)"}},
      {"fetch without uid",
       {{"FETCH", {"* 2 FETCH (FLAGS () " + umschlag + ")", "* 3 FETCH (UID 9 FLAGS (\\Seen) " + umschlag + ")", "{tag} OK done"}}},
       liste, R"([{"kennung":"9","von":"x@example.org","betreff":"Betreff","datum":"heute","gelesen":true}])",
       {"SELECT INBOX", "FETCH 2:3 (UID FLAGS INTERNALDATE ENVELOPE)", "LOGOUT"}},
      {"fetch cut off", {{"FETCH", {"* 2 FETCH (UID 4 FLAGS (", "ZU"}}}, liste, "Nachrichtenfehler: ", {}},
      {"fetch cut off in a literal", {{"FETCH", {"* 2 FETCH (UID 4 BODY[] {50}", "ZU"}}}, liste,
       "Nachrichtenfehler: connection closed by the server", {}},
      {"fetch stalled", {{"FETCH", {"STILL"}}}, liste, "Nachrichtenfehler: no answer from the server within 500 ms", {}},
      {"fetch malformed", {{"FETCH", {"* 2 FETCH (UID 4 ENVELOPE (NIL))", "{tag} OK done"}}}, liste,
       "Nachrichtenfehler: unreadable server response", {}},
      {"fetch literal too big", {{"FETCH", {"* 2 FETCH (UID 4 BODY[] {999999999}", "{tag} OK done"}}}, liste,
       "Nachrichtenfehler: unreadable server response", {}},
      {"badcharset",
       {{"UID SEARCH", {{"{tag} NO [BADCHARSET (US-ASCII)] nur ascii"}, {"* SEARCH 5 7", "{tag} OK done"}}},
        {"UID FETCH", {"* 1 FETCH (UID 5 FLAGS ())", "* 2 FETCH (UID 7 FLAGS ())", "{tag} OK done"}}},
       suche, R"([{"kennung":"7","von":"","betreff":"","datum":"","gelesen":false},)"
              R"({"kennung":"5","von":"","betreff":"","datum":"","gelesen":false}])",
       {"SELECT INBOX", "UID SEARCH CHARSET UTF-8 TEXT {7}Grüße", "UID SEARCH TEXT {7}Grüße",
        "UID FETCH 7,5 (UID FLAGS INTERNALDATE ENVELOPE)"}},
      {"search refused", {{"UID SEARCH", {"{tag} NO zu teuer"}}}, suche, "Suche fehlgeschlagen: zu teuer", {}},
      {"no move", {{"LIST", liste_mit_papierkorb}}, loeschen, "Verschieben fehlgeschlagen: unknown command", {}},
      {"moved",
       {{"LIST", liste_mit_papierkorb}, {"UID MOVE", {"* 1 EXPUNGE", "{tag} OK moved"}}},
       loeschen, "null",
       {"LIST \"\" \"*\"", "LOGOUT", "LOGIN \"a@example.org\" pw", "SELECT INBOX", "UID MOVE 42 Papierkorb", "LOGOUT"}},
      {"no uid expunge",
       {{"LIST", {"* LIST () \"/\" INBOX", "{tag} OK done"}}, {"UID STORE", {"* 1 FETCH (FLAGS (\\Deleted))", "{tag} OK done"}}},
       loeschen, "Nachricht als gelöscht markiert, aber nicht entfernt: unknown command",
       {"SELECT INBOX", "UID STORE 42 +FLAGS (\\Deleted)", "UID EXPUNGE 42"}},
      {"folder list fails", {{"LIST", {"{tag} NO weg"}}}, loeschen, "Ordner konnten nicht geladen werden: weg", {}},
      {"store refused", {{"UID STORE", {"{tag} NO read-only"}}}, gelesen,
       "Lesestatus konnte nicht gesetzt werden: read-only", {"SELECT INBOX", "UID STORE 42 -FLAGS (\\Seen)"}},
  };
  for (const auto& f : faelle) {
    auto s = server({{"antworten", f.antworten}});
    MailStand stand({{"a@example.org", "pw", imap_ziel(s->port())}});
    const std::string r = f.aufruf(stand.st, stand.ids[0]);
    // Compares the beginning only: the case cut off inside the flags fixes no more than
    // "Nachrichtenfehler: ".
    EXPECT_EQ(r.substr(0, f.erwartet.size()), f.erwartet) << f.name << ": " << r;
    // The expected commands were sent in this order (others may lie between);
    // a closing LOGOUT whose answer is not read may reach the log a little later.
    auto in_folge = [&](const std::vector<std::string>& gesehen) {
      // The search goes on behind the previous hit, so a command expected twice must have been
      // sent twice. The "moved" case needs this for its two LOGOUTs. An empty expectation is met
      // at once.
      auto it = gesehen.begin();
      for (const auto& b : f.befehle) {
        it = std::find(it, gesehen.end(), b);
        if (it == gesehen.end()) return false;
        ++it;
      }
      return true;
    };
    auto gesehen = s->befehle();
    // Polls for at most 200 times 50 ms, that is 10 s, and stops as soon as the order is met, so a
    // passing case hardly waits.
    for (int i = 0; i < 200 && !in_folge(gesehen); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      gesehen = s->befehle();
    }
    EXPECT_TRUE(in_folge(gesehen)) << f.name << ": not sent in order; seen: " << Json(gesehen).dump();
  }
}

}  // namespace
}  // namespace kvtest
