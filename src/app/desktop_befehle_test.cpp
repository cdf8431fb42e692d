/*
 * Runs the desktop commands against a headless application, which records notifications and opened
 * addresses instead of showing them and can be given dialog answers and failures in advance. Most
 * tests go through rufen, so argument reading and error conversion are covered along with the
 * command. Each of these works in its own temporary folder; the language is the one setting that a
 * test has to put back.
 */
#include "app/desktop_befehle.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::app {
namespace {

using testing::HeadlessAnwendung;

// Covers the limit, input that is cleaned down to nothing, and the order of cleaning and cutting.
TEST(Benachrichtigung, TextsAreCleanedThenCut) {
  EXPECT_EQ(benachrichtigung_text_bereinigen(std::string(100, 'a'), 80), std::string(80, 'a'));
  EXPECT_EQ(benachrichtigung_text_bereinigen("\x01\x02\n\x7f", 80), "");
  // Control characters (C0 and C1) are dropped before counting.
  std::string text = std::string(10, '\n') + std::string(300, 'b') + "c";
  // If the ten line breaks counted, only 290 letters would remain; the final "c" shows that the
  // cut still happens at 300.
  EXPECT_EQ(benachrichtigung_text_bereinigen(text, 300), std::string(300, 'b'));
  // The bytes C2 85 encode U+0085, a C1 control character, so both bytes go together.
  EXPECT_EQ(benachrichtigung_text_bereinigen("a\xc2\x85z", 80), "az");
  // Characters, not bytes.
  EXPECT_EQ(benachrichtigung_text_bereinigen("äöüé", 2), "äö");
}

// The title is cut to 80 characters, and the line break in the text disappears without a space in
// its place.
TEST(Benachrichtigung, CommandShowsTheCleanedTexts) {
  testing::TempOrdner ordner;
  HeadlessAnwendung a(ordner.pfad());
  auto r = a.rufen("benachrichtigung_zeigen", {{"titel", std::string(100, 't')}, {"text", "Zeile 1\nZeile 2"}});
  ASSERT_TRUE(r.ok);
  auto b = a.app.benachrichtigungen();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].first, std::string(80, 't'));
  EXPECT_EQ(b[0].second, "Zeile 1Zeile 2");
}

// The prefix follows the chosen language while the cause is passed on unchanged, for both commands
// that send a notification.
TEST(Benachrichtigung, AFailedNotificationNamesItsCauseAfterThePrefix) {
  testing::TempOrdner ordner;
  HeadlessAnwendung a(ordner.pfad());
  a.app.benachrichtigung_fehler_vorgeben("kein Server");
  struct Fall {
    const char* sprache;
    const char* befehl;
    nlohmann::json args;
    const char* meldung;
  };
  const nlohmann::json texte = {{"titel", "T"}, {"text", "B"}};
  const Fall faelle[] = {
      {"de", "benachrichtigung_zeigen", texte, "Benachrichtigung fehlgeschlagen: kein Server"},
      {"de", "kalender_benachrichtigung_test", nlohmann::json::object(), "Benachrichtigung fehlgeschlagen: kein Server"},
      {"en", "benachrichtigung_zeigen", texte, "Notification failed: kein Server"},
      {"en", "kalender_benachrichtigung_test", nlohmann::json::object(), "Notification failed: kein Server"},
  };
  for (const auto& f : faelle) {
    ASSERT_TRUE(a.rufen("sprache_setzen", {{"sprache", f.sprache}}).ok);
    auto r = a.rufen(f.befehl, f.args);
    EXPECT_FALSE(r.ok) << f.befehl;
    EXPECT_EQ(HeadlessAnwendung::wert(r), nlohmann::json({{"code", "other"}, {"message", f.meldung}})) << f.befehl;
  }
  // The call takes no application, so the language outlives this one. Later tests in the same
  // process compare German messages and would fail with English left set.
  sprache_einstellen("de");
  // None of the four failed attempts may have been recorded as shown.
  EXPECT_TRUE(a.app.benachrichtigungen().empty());
}

TEST(LinkOeffnen, AcceptsWebAndMailAddressesOnly) {
  struct Fall {
    const char* url;
    const char* geoeffnet;  // nullptr: refused
    const char* meldung;
  };
  // One byte over the longest accepted mail path. The string has to outlive the table, which keeps
  // only its c_str() pointer.
  const std::string mail_lang = "mailto:" + std::string(300, 'a');
  const Fall faelle[] = {
      {"  https://korvane.ch  ", "https://korvane.ch/", nullptr},
      {"HTTPS://korvane.ch/a", "https://korvane.ch/a", nullptr},
      {"https:korvane.ch", "https://korvane.ch/", nullptr},
      {"mailto:support@korvane.ch?subject=Hallo", "mailto:support@korvane.ch?subject=Hallo", nullptr},
      // The support section's prepared mail: an encoded subject and a body of several lines.
      {"mailto:support@korvane.ch?subject=Support-Anfrage%20von%20anna&body=Hallo%20Support-Team%2C%0D%0A%0D%0A---%0D%0ABenutzer%3A%20j%C3%B6rg",
       "mailto:support@korvane.ch?subject=Support-Anfrage%20von%20anna&body=Hallo%20Support-Team%2C%0D%0A%0D%0A---%0D%0ABenutzer%3A%20j%C3%B6rg",
       nullptr},
      {"ftp://example.com/", nullptr, "Nur Web-Adressen (http/https) können geöffnet werden."},
      {"file:///etc/passwd", nullptr, "Nur Web-Adressen (http/https) können geöffnet werden."},
      {"data:text/plain,x", nullptr, "Nur Web-Adressen (http/https) können geöffnet werden."},
      {"mailto:", nullptr, "Nur Web-Adressen (http/https) können geöffnet werden."},
      {mail_lang.c_str(), nullptr, "Nur Web-Adressen (http/https) können geöffnet werden."},
      {"https://", nullptr, "Ungültige Adresse."},
      {"korvane.ch", nullptr, "Ungültige Adresse."},
  };
  testing::TempOrdner ordner;
  HeadlessAnwendung a(ordner.pfad());
  for (const auto& f : faelle) {
    const auto vorher = a.app.geoeffnete_urls().size();
    auto r = a.rufen("link_oeffnen", {{"url", f.url}});
    if (f.geoeffnet) {
      // A fatal check, because back() on an empty list would be undefined.
      ASSERT_TRUE(r.ok) << f.url << HeadlessAnwendung::wert(r).dump();
      EXPECT_EQ(a.app.geoeffnete_urls().back(), f.geoeffnet);
    } else {
      ASSERT_FALSE(r.ok) << f.url;
      EXPECT_EQ(HeadlessAnwendung::wert(r)["message"], f.meldung) << f.url;
      // A refused address must leave the list as it was; the message alone would not prove that
      // nothing was opened.
      EXPECT_EQ(a.app.geoeffnete_urls().size(), vorher);
    }
  }
}

// The steps build on each other: each pick is spent by the write that follows it, and later checks
// compare with the file that earlier steps left behind.
TEST(TextSpeichern, WritesOnlyToAPathPickedInTheSaveDialogAndKeepsTheOldFileOnFailure) {
  testing::TempOrdner ordner;
  HeadlessAnwendung a(ordner.pfad());
  const auto ziel = ordner.pfad() / "export.csv";
  ASSERT_TRUE(datei::atomar_schreiben(ziel, "alt"));

  // Not picked in our dialog: refused, file unchanged.
  auto r = a.rufen("text_speichern", {{"pfad", ziel.string()}, {"inhalt", "neu"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(*datei::lesen(ziel), "alt");

  // Picked through the dialog operation of the bridge.
  a.app.dialog_vorgeben({ziel.string()});
  auto gewaehlt = a.rufen("dialog|save", {{"defaultPath", "export.csv"}});
  ASSERT_TRUE(gewaehlt.ok);
  EXPECT_EQ(HeadlessAnwendung::wert(gewaehlt), ziel.string());

  // Exactly 8 MiB is written; one byte more is refused and keeps the file.
  const std::string grenze(TEXT_MAX_BYTES, 'x');
  ASSERT_TRUE(a.rufen("text_speichern", {{"pfad", ziel.string()}, {"inhalt", grenze}}).ok);
  EXPECT_EQ(datei::lesen(ziel)->size(), TEXT_MAX_BYTES);
  // The pick is already spent by the write above, yet the message is about the size: the size
  // check comes before the path check.
  auto zu_gross = a.rufen("text_speichern", {{"pfad", ziel.string()}, {"inhalt", grenze + "y"}});
  ASSERT_FALSE(zu_gross.ok);
  EXPECT_EQ(HeadlessAnwendung::wert(zu_gross)["message"], "Die Datei ist zu gross (max. 8 MB).");
  EXPECT_EQ(datei::lesen(ziel)->size(), TEXT_MAX_BYTES);
  // A pick is good for one write.
  auto nochmal = a.rufen("text_speichern", {{"pfad", ziel.string()}, {"inhalt", "zweimal"}});
  ASSERT_FALSE(nochmal.ok);
  EXPECT_EQ(HeadlessAnwendung::wert(nochmal)["message"], "Dieser Pfad wurde nicht im Speichern-Dialog gewählt.");
  EXPECT_EQ(datei::lesen(ziel)->size(), TEXT_MAX_BYTES);
  // Looks for temporary siblings left behind. The trailing dot in the prefix keeps export.csv
  // itself out of the match.
  for (const auto& e : std::filesystem::directory_iterator(ordner.pfad()))
    EXPECT_FALSE(e.path().filename().string().starts_with("export.csv.")) << e.path();

  // A picked link writes the file it points to; the link stays.
  const auto link = ordner.pfad() / "link.csv";
  std::filesystem::create_symlink(ziel, link);
  a.app.dialog_vorgeben({link.string()});
  ASSERT_TRUE(a.rufen("dialog|save").ok);
  ASSERT_TRUE(a.rufen("text_speichern", {{"pfad", link.string()}, {"inhalt", "durch den Link"}}).ok);
  // Replacing the link itself would also make the new text readable through it, so the test checks
  // that the link is still one and then reads the target directly.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(*datei::lesen(ziel), "durch den Link");

  // A picked path in a folder that does not exist fails with "io".
  const auto fehlt = ordner.pfad() / "fehlt" / "a.txt";
  a.app.dialog_vorgeben({fehlt.string()});
  ASSERT_TRUE(a.rufen("dialog|save").ok);
  // The path was picked and the text is small, so both checks pass and the error comes from the
  // write itself.
  auto io = a.rufen("text_speichern", {{"pfad", fehlt.string()}, {"inhalt", "x"}});
  ASSERT_FALSE(io.ok);
  EXPECT_EQ(HeadlessAnwendung::wert(io)["code"], "io");
}

}  // namespace
}  // namespace kv::app
