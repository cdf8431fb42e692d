/*
 * Calls the folder command in a headless application with good and bad paths and compares the
 * addresses it recorded with the expected one.
 */
#include "app/ordner_befehle.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/hilfen.hpp"

namespace kv::app {
namespace {

TEST(OrdnerOeffnen, OpensExistingFoldersAndTheFolderOfAFile) {
  testing::TempOrdner ordner;
  const auto basis = ordner.pfad() / "Mail Anhänge";
  std::filesystem::create_directories(basis);
  std::ofstream(basis / "a.pdf") << "x";
  testing::HeadlessAnwendung a(ordner.pfad());
  const std::string erwartet = datei_adresse(basis.string());
  // Pins the encoding itself: the comparison at the end uses the same function on both sides and
  // would not notice a change in it.
  EXPECT_NE(erwartet.find("/Mail%20Anh%C3%A4nge"), std::string::npos) << erwartet;
  struct Fall {
    std::string ordner;
    bool ok;
  };
  const Fall faelle[] = {
      {basis.string(), true},
      {(basis / "a.pdf").string(), true},
      {(basis / "fehlt").string(), false},
      {"relativ/ordner", false},
      {"", false},
  };
  for (const auto& f : faelle) {
    auto r = a.rufen("iso_ordner_oeffnen", {{"ordner", f.ordner}});
    EXPECT_EQ(r.ok, f.ok) << f.ordner;
    if (!f.ok) {
      EXPECT_EQ(testing::HeadlessAnwendung::wert(r)["message"], "Ordner nicht gefunden.") << f.ordner;
    }
  }
  // The folder and the file inside it give the same address; the three refused inputs open
  // nothing.
  EXPECT_EQ(a.app.geoeffnete_urls(), (std::vector<std::string>{erwartet, erwartet}));
}

}  // namespace
}  // namespace kv::app
