// The password change with a mounted network drive, in-process so that the
// drive's remount can be stood in for.
#include "dienst_hilfen.hpp"

namespace {

using Json = nlohmann::json;

TEST(KennwortGeaendert, ADriveThatCannotBeMountedAgainIsAWarningBesideTheSuccess) {
  kvtest::Umfeld u;
  u.dienst.nutzer_anlegen("anna", {"alt", false, ""});
  // The service address is read once per process; each test runs in its own process.
  for (const auto& [name, wert] : u.umgebung) ::setenv(name.c_str(), wert.c_str(), 1);
  kv::testing::HeadlessAnwendung a(u.ordner.pfad() / "daten");
  using A = kv::testing::HeadlessAnwendung;
  ASSERT_TRUE(a.rufen("login", {{"username", "anna"}, {"password", "alt"}, {"remember", false}}).ok);

  std::vector<std::string> einhaengen;
  std::optional<kv::ApiFehler> fehlschlag;
  auto& haken = a.state->sitzung->haken;
  haken.laufwerk_gemountet = [] { return true; };
  haken.laufwerk_neu_einhaengen = [&](const std::string& benutzer, const std::string& passwort,
                                      const std::optional<std::string>&) -> std::expected<void, kv::ApiFehler> {
    einhaengen.push_back(benutzer + ":" + passwort);
    if (fehlschlag) return std::unexpected(*fehlschlag);
    return {};
  };

  u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.passwort = "neu"; });
  fehlschlag = kv::ApiFehler::other("rclone: mount failed");
  auto r = a.rufen("kennwort_geaendert", {{"neu", "neu"}});
  ASSERT_TRUE(r.ok) << A::wert(r);
  EXPECT_EQ(A::wert(r),
            Json({{"warnungen",
                   {"Das Passwort ist geändert, aber das Laufwerk konnte nicht neu eingebunden werden: rclone: mount failed"}}}));

  fehlschlag.reset();
  auto gut = a.rufen("kennwort_geaendert", {{"neu", "neu"}});
  ASSERT_TRUE(gut.ok) << A::wert(gut);
  EXPECT_EQ(A::wert(gut), Json(nullptr));
  EXPECT_EQ(einhaengen, (std::vector<std::string>{"anna:neu", "anna:neu"}));
}

}  // namespace
