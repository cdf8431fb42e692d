// Opening a message, saving an attachment and removing the account through
// the headless shell, with a local vault file holding an account of a
// dovecot started by the test; every refusal in one table.
#include <gtest/gtest.h>

#include "mail_shell.hpp"

namespace kvtest {
namespace {

// One shell, one account and one message serve the whole test, so the steps build on each other.
// Reading and saving come before the removal, and the file count further down relies on each save
// made until then.
TEST(MailLesenBefehle, ReadSaveAndRemoveThroughTheShellWithTheirRefusals) {
  kv::testing::TempOrdner ordner;
  auto z = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  const MailNutzer nutzer{"mia@example.org", "Passwort 8"};
  DovecotPeer dovecot(ordner.pfad() / "dovecot", z, {nutzer});
  // The attachment's Base64 decodes to the six bytes "%PDF-1", which gives the size 6 in the
  // listing and the content of the saved files. Its name holds a path on purpose, to show what
  // saving makes of it.
  dovecot.fuellen(nutzer, {{"INBOX",
                            {{"From: Eva <eva@example.org>\nSubject: Bericht\nMIME-Version: 1.0\n"
                              "Content-Type: multipart/mixed; boundary=\"g\"\n\n--g\nContent-Type: text/plain\n\nAnbei.\n"
                              "--g\nContent-Type: application/pdf; name=\"../Bericht.pdf\"\n"
                              "Content-Transfer-Encoding: base64\n\nJVBERi0x\n--g--\n",
                              ""}}}});

  const auto datei = ordner.pfad() / "mail.kdbx";
  const std::string id = mail_tresor_datei(datei, {{nutzer.name, nutzer.passwort, imap_ziel(dovecot.port())}})[0];

  const auto ablage = ordner.pfad() / "ablage";
  std::filesystem::create_directories(ablage);
  Shell sh(ordner.pfad() / "daten", mail_shell_umgebung(ordner.pfad(), z));
  // This has to run before the vault is opened, since the refusal comes from the locked state.
  EXPECT_EQ(sh.rufen("mail_loeschen", {{"id", id}}),
            fehler("other", "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren."));
  ASSERT_TRUE(mail_tresor_oeffnen(sh, datei));

  // The listing passes the attachment name on as the mail has it, "../" included. The name is
  // cleaned when a file name is built from it for saving.
  EXPECT_EQ(sh.rufen("mail_nachricht", {{"id", id}, {"ordner", "INBOX"}, {"kennung", "1"}}),
            Json::parse(R"({"ok":{"kennung":"1","von":"Eva <eva@example.org>","an":"","cc":"","betreff":"Bericht",)"
                        R"("datum":"","text":"Anbei.","html":null,)"
                        R"("anhaenge":[{"name":"../Bericht.pdf","groesse":6,"typ":"application/pdf"}],"einladung":null,)"
                        R"("messageId":"","referenzen":""}})"));

  // The index is a Json value and defaults to 0, the position of the sole attachment in the
  // listing.
  auto speichern = [&](const Json& ziel, Json index = 0) {
    return sh.rufen("mail_anhang_speichern",
                    {{"id", id}, {"ordner", "INBOX"}, {"kennung", "1"}, {"index", std::move(index)}, {"ziel", ziel}});
  };
  // "": our save dialog, offering the cleaned name; cancelled answers null.
  sh.dialog({(ablage / "gewaehlt.pdf").string()});
  EXPECT_EQ(speichern(""), Json({{"ok", (ablage / "gewaehlt.pdf").string()}}));
  EXPECT_EQ(kv::testing::read_text(ablage / "gewaehlt.pdf"), "%PDF-1");
  // With no path queued the dialog counts as cancelled, and the command then answers null instead
  // of an error.
  sh.dialog({});
  EXPECT_EQ(speichern(""), OK_NULL);
  // A folder picked in the page's open dialog: a free name inside it.
  std::ofstream(ablage / "..Bericht.pdf") << "alt";
  sh.dialog({ablage.string()});
  ASSERT_EQ(sh.rufen("dialog|open", {{"directory", true}}), Json({{"ok", ablage.string()}}));
  // "../Bericht.pdf" loses its slash and becomes "..Bericht.pdf". That name was just created in
  // the folder, so the number goes in front of the extension: "..Bericht (2).pdf".
  EXPECT_EQ(speichern(ablage.string()), Json({{"ok", (ablage / "..Bericht (2).pdf").string()}}));
  // The file that was there first must keep its content.
  EXPECT_EQ(kv::testing::read_text(ablage / "..Bericht.pdf"), "alt");
  // A file picked in the page's save dialog, once.
  sh.dialog({(ablage / "genau.pdf").string()});
  ASSERT_TRUE(sh.rufen("dialog|save").contains("ok"));
  EXPECT_EQ(speichern((ablage / "genau.pdf").string()), Json({{"ok", (ablage / "genau.pdf").string()}}));

  const auto nicht_gewaehlt = fehler("other", "Dieser Speicherort wurde in keinem Dialog gewählt.");
  // A choice in a dialog is good for one save. "genau.pdf" and the folder were both picked and
  // used up above, so they are refused like the paths that no dialog returned, among them
  // "neu.pdf" inside the folder picked earlier.
  for (const std::string& ziel :
       {(ablage / "genau.pdf").string(), ablage.string(), std::string("/etc/x"), std::string("../x"), std::string("."),
        std::string(".."), (ablage / "neu.pdf").string()})
    EXPECT_EQ(speichern(ziel), nicht_gewaehlt) << ziel;
  EXPECT_EQ(speichern("", 1), fehler("not_found", "Nicht gefunden: Anhang nicht gefunden."));
  // A trailing letter, a minus sign and 4294967296, which is 2^32 and one more than a 32-bit UID
  // can hold. Both commands refuse them with the same text and repeat the input.
  for (const char* kennung : {"12a", "-12", "4294967296"}) {
    EXPECT_EQ(sh.rufen("mail_nachricht", {{"id", id}, {"ordner", "INBOX"}, {"kennung", kennung}}),
              fehler("not_found", std::string("Nicht gefunden: ") + kennung));
    EXPECT_EQ(sh.rufen("mail_anhang_speichern",
                       {{"id", id}, {"ordner", "INBOX"}, {"kennung", kennung}, {"index", 0}, {"ziel", ""}}),
              fehler("not_found", std::string("Nicht gefunden: ") + kennung));
  }
  // The four are gewaehlt.pdf, ..Bericht.pdf, ..Bericht (2).pdf and genau.pdf. A fifth entry would
  // mean that a cancelled or refused save had left something behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ablage), {}), 4);

  // Framework refusals name the first bad argument in table order.
  struct Fall {
    std::string befehl;
    Json args;
    // The argument name that the refusal has to mention, next to the command's name.
    std::string schluessel;
  };
  // Each row breaks one argument: a negative index, an index as text, no target, a number as
  // message id, no folder, a null id.
  const std::vector<Fall> falsch = {
      {"mail_anhang_speichern", {{"id", id}, {"ordner", "INBOX"}, {"kennung", "1"}, {"index", -1}, {"ziel", ""}}, "index"},
      {"mail_anhang_speichern", {{"id", id}, {"ordner", "INBOX"}, {"kennung", "1"}, {"index", "0"}, {"ziel", ""}}, "index"},
      {"mail_anhang_speichern", {{"id", id}, {"ordner", "INBOX"}, {"kennung", "1"}, {"index", 0}}, "ziel"},
      {"mail_nachricht", {{"id", id}, {"ordner", "INBOX"}, {"kennung", 1}}, "kennung"},
      {"mail_nachricht", {{"id", id}, {"kennung", "1"}}, "ordner"},
      {"mail_loeschen", {{"id", nullptr}}, "id"},
  };
  for (const auto& f : falsch) {
    auto a = sh.rufen(f.befehl, f.args);
    // The type is asserted first because get<std::string>() throws on anything but a string.
    ASSERT_TRUE(a.contains("err") && a["err"].is_string()) << f.befehl << " " << a.dump();
    EXPECT_NE(a["err"].get<std::string>().find(f.schluessel), std::string::npos) << a.dump();
    EXPECT_NE(a["err"].get<std::string>().find(f.befehl), std::string::npos) << a.dump();
  }

  // Removal: into the trash, then unknown.
  EXPECT_EQ(sh.rufen("mail_loeschen", {{"id", "kein-uuid"}}), fehler("other", "Ungültige Kennung."));
  // Well formed but unknown, so it gets past the format check that stops "kein-uuid" and fails at
  // the lookup instead.
  const std::string fremd = "00000000-0000-4000-8000-000000000001";
  EXPECT_EQ(sh.rufen("mail_loeschen", {{"id", fremd}}), fehler("not_found", "Nicht gefunden: " + fremd));
  EXPECT_EQ(sh.rufen("mail_loeschen", {{"id", id}}), OK_NULL);
  // The same id a second time shows that the first call really took the account out of reach.
  EXPECT_EQ(sh.rufen("mail_loeschen", {{"id", id}}), fehler("not_found", "Nicht gefunden: " + id));
  EXPECT_EQ(sh.rufen("mail_konten"), Json({{"ok", Json::array()}}));
  EXPECT_EQ(sh.beenden(), 0);
}

}  // namespace
}  // namespace kvtest
