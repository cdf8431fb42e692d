// The paths the pages send, as their page tests record them in
// ui/tests/*_pfade.json ({befehl, methode, pfad}), pass the route lists of
// the two pass-throughs: a page never depends on a path the back end refuses.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "api/konto.hpp"

namespace {

TEST(Seitenpfade, EveryPathThePageTestsRecordedPassesTheRouteLists) {
  std::size_t gesehen = 0;
  for (const auto& e : std::filesystem::directory_iterator(KV_UI_TESTS)) {
    const auto name = e.path().filename().string();
    if (!name.ends_with("_pfade.json")) continue;
    std::ifstream ein(e.path());
    const auto liste = nlohmann::json::parse(ein, nullptr, false);
    ASSERT_TRUE(liste.is_array()) << name;
    for (const auto& p : liste) {
      const std::string befehl = p.value("befehl", ""), methode = p.value("methode", ""), pfad = p.value("pfad", "");
      EXPECT_TRUE(methode == "GET" || methode == "POST") << name << ": " << methode << " " << pfad;
      if (befehl == "konto") EXPECT_TRUE(kv::api::konto_route_erlaubt(pfad)) << name << ": " << pfad;
      else if (befehl == "mod_ki") EXPECT_TRUE(kv::api::mod_route_erlaubt(pfad)) << name << ": " << pfad;
      else ADD_FAILURE() << name << ": unknown command " << befehl;
      ++gesehen;
    }
  }
  EXPECT_GT(gesehen, 0u) << "no recorded paths in " << KV_UI_TESTS;
}

}  // namespace
