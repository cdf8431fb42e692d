/*
 * Drives the attachment picker on the headless back end, where the test supplies the dialog's
 * choice. One test goes through a cancelled dialog, a choice with a refused file and a fully
 * accepted one, all on the same picker set.
 */
#include "app/mail_anhang_befehle.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "testing/hilfen.hpp"

namespace kv::app {
namespace {

using testing::HeadlessAnwendung;

TEST(MailAnhaengeWaehlen, ChosenFilesAreRememberedUntilTheFirstRefusedOne) {
  testing::TempOrdner ordner;
  HeadlessAnwendung a(ordner.pfad() / "daten");
  const auto d = ordner.pfad();
  std::ofstream(d / "eins.pdf") << "12345";
  std::ofstream(d / "drei.txt") << "3";
  std::filesystem::create_symlink(d / "eins.pdf", d / "zwei.pdf");
  // A reference to the live set, so the checks below see what each call added.
  auto& gewaehlt = a.state->mail->gewaehlte_anhaenge;

  // No choice was supplied beforehand, which counts as cancelling: a successful call with an empty
  // list.
  auto abgebrochen = a.rufen("mail_anhaenge_waehlen");
  ASSERT_TRUE(abgebrochen.ok);
  EXPECT_EQ(HeadlessAnwendung::wert(abgebrochen), nlohmann::json::array());

  // The link stands in the middle on purpose: "eins.pdf" is remembered before it, and "drei.txt"
  // is never reached although it would pass.
  a.app.dialog_vorgeben({(d / "eins.pdf").string(), (d / "zwei.pdf").string(), (d / "drei.txt").string()});
  auto r = a.rufen("mail_anhaenge_waehlen");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(HeadlessAnwendung::wert(r),
            nlohmann::json({{"code", "other"},
                            {"message", "Anhang ist eine Verknüpfung – bitte die Datei selbst wählen: zwei.pdf"}}));
  EXPECT_TRUE(gewaehlt.enthaelt((d / "eins.pdf").string()));
  EXPECT_FALSE(gewaehlt.enthaelt((d / "zwei.pdf").string()));
  EXPECT_FALSE(gewaehlt.enthaelt((d / "drei.txt").string()));

  // The web address is dropped before the files are checked, so the call succeeds with two
  // entries.
  a.app.dialog_vorgeben({(d / "drei.txt").string(), "https://example.com/x", (d / "eins.pdf").string()});
  r = a.rufen("mail_anhaenge_waehlen");
  ASSERT_TRUE(r.ok);
  framework::AntwortJson soll = framework::AntwortJson::array();
  // The sizes are the bytes written above: 1 for "3" and 5 for "12345".
  soll.push_back({{"pfad", (d / "drei.txt").string()}, {"name", "drei.txt"}, {"groesse", 1}});
  soll.push_back({{"pfad", (d / "eins.pdf").string()}, {"name", "eins.pdf"}, {"groesse", 5}});
  EXPECT_EQ(std::get<framework::AntwortJson>(r.wert).dump(), soll.dump());  // keys in their order
  EXPECT_TRUE(gewaehlt.enthaelt((d / "drei.txt").string()));
}

}  // namespace
}  // namespace kv::app
