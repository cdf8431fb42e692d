// The mail commands for folders, lists, search, the read flag and deletion
// through the headless shell, with a local vault file holding an account
// of a dovecot started by the test; argument errors in table order.
#include <gtest/gtest.h>

#include "mail_shell.hpp"

namespace kvtest {
namespace {

// One account on a dovecot started here is taken through the five mail commands, and the server's
// mailboxes are read back directly to confirm the changes. The steps depend on their order: the
// locked refusal comes before the vault is opened, and the plain list is compared with the blank
// search before the flag and the deletion change the mailbox. The refusals come last, where a
// final comparison shows that they left the server as it was.
TEST(MailBefehle, FiveCommandsThroughTheShellWithTheirRefusals) {
  kv::testing::TempOrdner ordner;
  auto z = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  const MailNutzer nutzer{"max@example.org", "Passwort 7"};
  DovecotPeer dovecot(ordner.pfad() / "dovecot", z, {nutzer});
  dovecot.fuellen(nutzer, {{"INBOX",
                            {{mail_text("From: Eva <eva@example.org>\nSubject: Eins\nDate: Mon, 7 Dec 2026 08:00:00 +0000"), ""},
                             {mail_text("From: =?UTF-8?Q?Z=C3=BCrich?= <z@example.org>\nSubject: Zwei"), "\\Seen"}}}});

  const auto datei = ordner.pfad() / "mail.kdbx";
  const std::string id = mail_tresor_datei(datei, {{nutzer.name, nutzer.passwort, imap_ziel(dovecot.port())}})[0];

  Shell sh(ordner.pfad() / "daten", mail_shell_umgebung(ordner.pfad(), z));
  EXPECT_EQ(sh.rufen("mail_ordner", {{"id", id}}),
            fehler("other", "Tresor ist gesperrt – bitte zuerst entsperren."));
  ASSERT_TRUE(mail_tresor_oeffnen(sh, datei));

  EXPECT_EQ(sh.rufen("mail_ordner", {{"id", id}}),
            Json::parse(R"({"ok":[{"pfad":"INBOX","name":"INBOX","rolle":"inbox"},{"pfad":"Sent","name":"Sent","rolle":"sent"},)"
            R"({"pfad":"Trash","name":"Trash","rolle":"trash"}]})"));
  // The higher kennung comes first. The encoded sender arrives decoded as Zürich, a mail without a
  // Date header gives an empty datum, and \Seen on the server turns into gelesen true.
  const Json liste = sh.rufen("mail_nachrichten", {{"id", id}, {"ordner", "INBOX"}, {"anzahl", 50}});
  EXPECT_EQ(liste,
            Json::parse(R"({"ok":[{"kennung":"2","von":"Zürich","betreff":"Zwei","datum":"","gelesen":true},)"
            R"({"kennung":"1","von":"Eva","betreff":"Eins","datum":"Mon, 7 Dec 2026 08:00:00 +0000","gelesen":false}]})"));
  // A text of blanks and line breaks alone counts as no search, so the reply equals the plain
  // list.
  EXPECT_EQ(sh.rufen("mail_suchen", {{"id", id}, {"ordner", "INBOX"}, {"text", " \n "}, {"anzahl", 50}}), liste);
  EXPECT_EQ(sh.rufen("mail_suchen", {{"id", id}, {"ordner", "INBOX"}, {"text", "eins"}, {"anzahl", 50}})["ok"].size(), 1u);
  EXPECT_EQ(sh.rufen("mail_flag_gelesen", {{"id", id}, {"ordner", "INBOX"}, {"kennung", "1"}, {"gelesen", true}}), OK_NULL);
  EXPECT_EQ(sh.rufen("mail_nachricht_loeschen", {{"id", id}, {"ordner", "INBOX"}, {"kennung", "2"}}), OK_NULL);
  // Kept as the baseline for the comparison at the end. The deleted message has moved to Trash and
  // is not simply gone.
  auto server = dovecot.lesen(nutzer);
  ASSERT_EQ(server["INBOX"].size(), 1u);
  EXPECT_EQ(server["INBOX"][0]["flags"], Json({"\\Seen"}));
  ASSERT_EQ(server["Trash"].size(), 1u);
  EXPECT_EQ(server["Trash"][0]["betreff"], "Zwei");

  // Framework refusals name the first bad argument in table order.
  struct Fall {
    std::string befehl;
    Json args;
    std::string schluessel;
  };
  // A row may hold several faults: with id 5, ordner 1 and no text or anzahl, the refusal names
  // id. 4294967296 is 2^32, one more than an unsigned 32-bit count can hold.
  const std::vector<Fall> falsch = {
      {"mail_nachrichten", {{"id", id}, {"ordner", "INBOX"}, {"anzahl", -1}}, "anzahl"},
      {"mail_nachrichten", {{"id", id}, {"ordner", "INBOX"}, {"anzahl", 1.5}}, "anzahl"},
      {"mail_nachrichten", {{"id", id}, {"ordner", "INBOX"}, {"anzahl", 4294967296ull}}, "anzahl"},
      {"mail_nachrichten", {{"id", id}, {"ordner", "INBOX"}, {"anzahl", nullptr}}, "anzahl"},
      {"mail_suchen", {{"id", 5}, {"ordner", 1}}, "id"},
      {"mail_suchen", {{"id", id}, {"ordner", "INBOX"}, {"anzahl", 5}}, "text"},
      {"mail_flag_gelesen", {{"id", id}, {"ordner", "INBOX"}, {"kennung", "1"}}, "gelesen"},
      {"mail_nachricht_loeschen", {{"id", id}, {"ordner", "INBOX"}, {"kennung", 1}}, "kennung"},
      {"mail_ordner", Json::object(), "id"},
  };
  for (const auto& f : falsch) {
    auto a = sh.rufen(f.befehl, f.args);
    // These refusals carry plain text in err, while the errors of the commands themselves carry an
    // object with a message.
    ASSERT_TRUE(a.contains("err") && a["err"].is_string()) << f.befehl << " " << a.dump();
    EXPECT_NE(a["err"].get<std::string>().find(f.schluessel), std::string::npos) << a.dump();
    EXPECT_NE(a["err"].get<std::string>().find(f.befehl), std::string::npos) << a.dump();
  }
  // As strings these pass the argument check, but none is an unsigned 32-bit number, so the
  // command answers not_found and echoes the text.
  for (const char* kennung : {"abc", "", "-1", "4294967296"})
    EXPECT_EQ(sh.rufen("mail_nachricht_loeschen", {{"id", id}, {"ordner", "INBOX"}, {"kennung", kennung}}),
              fehler("not_found", std::string("Nicht gefunden: ") + kennung));
  for (const char* name : {"IN\rBOX", "IN\nBOX", "IN\0BOX"}) {
    // The explicit length keeps the embedded NUL; built from the pointer alone, the third name
    // would end after "IN".
    const std::string o(name, 6);
    auto a = sh.rufen("mail_nachrichten", {{"id", id}, {"ordner", o}, {"anzahl", 5}});
    EXPECT_EQ(a["err"]["message"], "Ordner konnte nicht geöffnet werden: the folder name contains a line break or NUL");
  }
  EXPECT_EQ(sh.rufen("mail_ordner", {{"id", "kein-uuid"}}), fehler("other", "Ungültige Kennung."));
  EXPECT_EQ(dovecot.lesen(nutzer), server);
  EXPECT_EQ(sh.beenden(), 0);
}

}  // namespace
}  // namespace kvtest
