// The network drive with the real rclone over FUSE against the service's
// WebDAV face; every test unmounts what it mounted, also when it fails.
#include <signal.h>

#include "app/schliessen.hpp"
#include "cloud/laufwerk.hpp"
#include "rclone_peers.hpp"
#include "util/datei.hpp"

namespace {

using Json = nlohmann::json;
using A = kv::testing::HeadlessAnwendung;

bool warten_bis(const std::function<bool()>& ok, int sekunden = 20) {
  for (int i = 0; i < sekunden * 20; ++i) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ok();
}

class Laufwerk : public ::testing::Test {
 protected:
  Laufwerk() : dienst(c, "anna", "pw-anna") {
    std::ofstream(dienst.baum / "Persoenlich" / "da.txt") << "vom Dienst";
    std::ofstream(dienst.baum / "oben.txt") << "Konto";
    ziel = c.u.ordner.pfad() / "home" / "Korvane";
    a = std::make_unique<A>(c.u.ordner.pfad() / "daten");
    auto login = a->rufen("login", {{"username", "anna"}, {"password", "pw-anna"}, {"remember", false}});
    EXPECT_TRUE(login.ok) << A::wert(login);
  }
  ~Laufwerk() override {
    if (a) kv::cloud::drive_stop(*a->state->drive);
    if (kv::cloud::ist_eingehaengt(ziel)) kvtest::PrivateSitzung::lauf({"fusermount3", "-uz", ziel.string()}, {});
  }
  Json einhaengen(const std::string& scope) {
    return A::wert(a->rufen("drive_mount", {{"config", {{"target", ziel.string()}, {"scope", scope}, {"auto", true}}}}));
  }
  Json status() { return A::wert(a->rufen("drive_status")); }
  std::filesystem::path log() const { return c.u.ordner.pfad() / "state" / "ch.korvane.download" / "logs" / "laufwerk.log"; }

  kvtest::CloudUmfeld c;
  kvtest::DienstMitDav dienst;
  std::filesystem::path ziel;
  std::unique_ptr<A> a;
};

TEST_F(Laufwerk, PersonalAreaMountedReadWrittenAndUnmounted) {
  auto s = einhaengen("x");
  ASSERT_EQ(s["mounted"], true) << s;
  EXPECT_EQ(s["target"], ziel.string());
  EXPECT_EQ(s["scope"], "perso");
  EXPECT_EQ(s["message"], nullptr);
  EXPECT_EQ(s["driverOk"], true);
  EXPECT_EQ(s["config"], Json({{"target", ziel.string()}, {"scope", "perso"}, {"auto", true}}));
  EXPECT_TRUE(kv::cloud::ist_eingehaengt(ziel));
  EXPECT_EQ(*kv::datei::lesen(ziel / "da.txt"), "vom Dienst");
  { std::ofstream(ziel / "neu.txt") << "vom Laufwerk"; }
  EXPECT_TRUE(warten_bis([&] { return kv::datei::lesen(dienst.baum / "Persoenlich" / "neu.txt").value_or("") == "vom Laufwerk"; }));

  auto weg = A::wert(a->rufen("drive_unmount"));
  EXPECT_EQ(weg["mounted"], false);
  EXPECT_EQ(weg["target"], nullptr);
  EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));
  // Nothing to read in the folder any more, and no rclone left recording a call in flight.
  EXPECT_TRUE(std::filesystem::is_empty(ziel));
}

TEST_F(Laufwerk, WholeAccountAndTheTargetRules) {
  auto s = einhaengen("alles");
  ASSERT_EQ(s["mounted"], true) << s;
  EXPECT_EQ(*kv::datei::lesen(ziel / "oben.txt"), "Konto");
  EXPECT_TRUE(std::filesystem::is_directory(ziel / "Persoenlich"));
  const auto vorher = c.aufnahme.aufrufe().size();
  // A second mount into a folder that is now a mount point stops the first, then mounts again.
  auto wieder = einhaengen("perso");
  ASSERT_EQ(wieder["mounted"], true) << wieder;
  EXPECT_EQ(*kv::datei::lesen(ziel / "da.txt"), "vom Dienst");
  EXPECT_GT(c.aufnahme.aufrufe().size(), vorher);
  kv::cloud::drive_stop(*a->state->drive);

  const auto voll = c.u.ordner.pfad() / "voll";
  std::filesystem::create_directories(voll);
  std::ofstream(voll / "x") << "x";
  const std::string text = "Bitte einen leeren Ordner mit vollständigem Pfad als Ziel wählen (nicht „/“).";
  const auto aufrufe = c.aufnahme.aufrufe().size();
  for (const std::string& t : {std::string("relativ"), std::string("/"), std::string(""), voll.string(), std::string("/proc")})
    EXPECT_EQ(A::wert(a->rufen("drive_mount", {{"config", {{"target", t}}}})), Json({{"code", "other"}, {"message", text}})) << t;
  EXPECT_EQ(c.aufnahme.aufrufe().size(), aufrufe);
}

TEST_F(Laufwerk, RcloneKilledFromOutsideIsNoticedAndCleanedUp) {
  ASSERT_EQ(einhaengen("perso")["mounted"], true);
  pid_t pid;
  {
    std::lock_guard lock(a->state->drive->mount_sperre);
    pid = a->state->drive->mount->pid;
  }
  ::kill(pid, SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto s = status();
  EXPECT_EQ(s["mounted"], false);
  EXPECT_EQ(s["message"], "Laufwerk wurde getrennt (rclone beendet, signal: 9).");
  EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));
  // The message stays until the next mount.
  EXPECT_EQ(A::wert(a->rufen("drive_unmount"))["message"], "Laufwerk wurde getrennt (rclone beendet, signal: 9).");
}

TEST_F(Laufwerk, ARejectedLoginAfterTheOffsetEndsTheMount) {
  { std::ofstream(log(), std::ios::app) << "2024/01/01 ERROR : /: 401 Unauthorized (vor dem Einhaengen)\n"; }
  ASSERT_EQ(einhaengen("perso")["mounted"], true);
  EXPECT_EQ(status()["mounted"], true);
  { std::ofstream(log(), std::ios::app) << "2024/01/01 ERROR : /: 401 Unauthorized\n"; }
  auto s = status();
  EXPECT_EQ(s["mounted"], false);
  EXPECT_EQ(s["message"], "Laufwerk getrennt: Der Server hat die Anmeldung abgelehnt – Kennwort geändert? Bitte neu anmelden.");
  EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));
}

TEST_F(Laufwerk, PasswordChangeRemountsSignOutAndExitUnmount) {
  ASSERT_EQ(einhaengen("perso")["mounted"], true);
  // The service takes the new password; the drive follows it.
  c.u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.passwort = "neu"; });
  dienst.dav.neu_starten("neu");
  auto r = a->rufen("kennwort_geaendert", {{"neu", "neu"}});
  ASSERT_TRUE(r.ok) << A::wert(r);
  EXPECT_EQ(status()["mounted"], true);
  std::size_t mounts = 0;
  for (const auto& b : c.aufnahme.befehle()) mounts += b == "mount";
  EXPECT_EQ(mounts, 2u);

  EXPECT_TRUE(a->rufen("logout", {{"forget", false}}).ok);
  EXPECT_EQ(status()["mounted"], false);
  EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));

  // At exit a mount ends too.
  auto login = a->rufen("login", {{"username", "anna"}, {"password", "neu"}, {"remember", false}});
  ASSERT_TRUE(login.ok) << A::wert(login);
  auto s = einhaengen("perso");
  ASSERT_EQ(s["mounted"], true) << s;
  kv::app::beenden_ausfuehren(a->state);
  EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));
}

TEST_F(Laufwerk, SetAutoChangesOnlyAuto) {
  EXPECT_EQ(A::wert(a->rufen("drive_set_auto", {{"auto", true}})), nullptr);
  EXPECT_EQ(status()["config"], Json({{"target", (c.u.ordner.pfad() / "home" / "Korvane").string()}, {"scope", "perso"}, {"auto", true}}));
  EXPECT_EQ(status()["mounted"], false);
  EXPECT_TRUE(c.aufnahme.aufrufe().empty());
}

}  // namespace
