// The SFTP client and the safe upload against OpenSSH's sftp-server.
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "ssh/sftp_aenderungen.hpp"
#include "ssh/sftp_hochladen.hpp"
#include "ssh/sftp_kanal.hpp"
#include "sshd_peer.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;

std::string zufall(std::size_t n, unsigned saat) {
  std::mt19937 g(saat);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(g());
  return out;
}

// Files whose name marks them as an unfinished upload.
std::vector<std::string> reste(const fs::path& ordner) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(ordner))
    if (e.path().filename().string().starts_with(".korvane-")) out.push_back(e.path().filename());
  return out;
}

struct SftpUmfeld {
  kv::testing::TempOrdner tmp;
  Sshd sshd{tmp.pfad() / "sshd"};
  SshTestSitzung sitzung = sshd_sitzung(sshd);
  fs::path server = tmp.pfad() / "server";
  fs::path lokal = tmp.pfad() / "lokal";
  SftpUmfeld() {
    fs::create_directories(server);
    fs::create_directories(lokal);
  }
  std::unique_ptr<kv::ssh::SftpClient> client() {
    auto c = kv::ssh::sftp_oeffnen(sitzung.get(), std::chrono::seconds(20));
    EXPECT_TRUE(c) << (c ? "" : c.error().text);
    return c ? std::move(*c) : nullptr;
  }
};

TEST(SftpSshd, RequestsKeepTheServersLimitsAndNameItsErrors) {
  SftpUmfeld u;
  ASSERT_TRUE(u.sitzung);
  auto c = u.client();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->hat_erweiterung("limits@openssh.com"));
  EXPECT_TRUE(c->hat_erweiterung("posix-rename@openssh.com"));
  EXPECT_GT(c->grenzen().schreiben, 32768u);  // the server's own limit, not the default

  const std::string ordner = u.server.string() + "/neu";
  ASSERT_TRUE(c->ordner_anlegen(ordner));
  EXPECT_TRUE(fs::is_directory(ordner));
  auto doppelt = c->ordner_anlegen(ordner);
  ASSERT_FALSE(doppelt);
  EXPECT_TRUE(kv::ssh::sftp_fehler(doppelt.error()).text.starts_with("Dateien: Failure: "));

  std::ofstream(u.server / "a.txt") << "a";
  fs::create_directory_symlink(ordner, u.server / "verweis");
  ASSERT_TRUE(c->umbenennen(u.server.string() + "/a.txt", ordner + "/b.txt"));
  EXPECT_EQ(datei_inhalt(fs::path(ordner) / "b.txt"), "a");

  auto liste = c->ordner_lesen(u.server.string());
  ASSERT_TRUE(liste);
  std::map<std::string, std::pair<bool, bool>> art;
  for (const auto& e : *liste) art[e.name] = {e.attribute.ordner(), e.attribute.link()};
  EXPECT_EQ(art["neu"], std::make_pair(true, false));
  EXPECT_EQ(art["verweis"], std::make_pair(false, true));

  auto fehlt = c->stat(u.server.string() + "/fehlt");
  ASSERT_FALSE(fehlt);
  EXPECT_EQ(kv::ssh::sftp_fehler(fehlt.error()).text, "Dateien: No such file: No such file");
}

TEST(SftpSshd, WithoutTheSubsystemOnlyTheFileViewFails) {
  kv::testing::TempOrdner tmp;
  Sshd sshd(tmp.pfad() / "sshd", {.sftp = false});
  auto s = sshd_sitzung(sshd);
  ASSERT_TRUE(s);
  for (int versuch = 0; versuch < 2; ++versuch) {
    auto c = kv::ssh::sftp_oeffnen(s.get(), std::chrono::seconds(10));
    ASSERT_FALSE(c);
    EXPECT_TRUE(c.error().text.starts_with("Dateiansicht auf diesem Server nicht verfügbar (SFTP): ")) << c.error().text;
    EXPECT_TRUE(ssh_is_connected(s.get()));
  }
}

TEST(SftpSshd, UploadsReplaceTheTargetOnlyWhenComplete) {
  SftpUmfeld u;
  ASSERT_TRUE(u.sitzung);
  auto c = u.client();
  ASSERT_TRUE(c);
  const std::string gross = zufall(3 * 1024 * 1024 + 17, 1);
  std::ofstream(u.lokal / "gross.bin", std::ios::binary) << gross;
  std::ofstream(u.lokal / "leer.bin");
  std::ofstream(u.server / "da.txt") << "alt";
  std::ofstream(u.lokal / "da.txt") << "neu";
  std::ofstream(u.server / "mem") << "alt";
  fs::create_directories(u.server / "ordner.txt");
  std::ofstream(u.server / "ordner.txt" / "drin") << "bleibt";
  std::ofstream(u.lokal / "ordner.txt") << "x";

  struct Fall {
    std::string quelle, name;
    bool ueberschreiben;
    std::string fehler;  // empty: success
    std::string danach;  // the target's content afterwards
  };
  const std::string l = u.lokal.string() + "/";
  const std::vector<Fall> faelle = {
      {l + "gross.bin", "gross.bin", false, "", gross},
      {l + "leer.bin", "leer.bin", false, "", ""},
      // The exists check comes before the local file is opened.
      {l + "fehlt/da.txt", "da.txt", false, "„da.txt“ gibt es dort schon.", "alt"},
      {l + "da.txt", "da.txt", true, "", "neu"},
      // A read that fails at once leaves the old target whole.
      {"/proc/self/mem", "mem", true, "*", "alt"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.quelle);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> fortschritt;
    auto r = kv::ssh::sftp_hochladen(*c, f.quelle, u.server.string(), f.ueberschreiben,
                                     [&](std::uint64_t a, std::uint64_t b) { fortschritt.emplace_back(a, b); });
    if (f.fehler.empty()) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(*r, u.server.string() + "/" + f.name);
      ASSERT_FALSE(fortschritt.empty());
      EXPECT_EQ(fortschritt.back(), std::make_pair(std::uint64_t{f.danach.size()}, std::uint64_t{f.danach.size()}));
      if (f.danach.empty()) {
        EXPECT_EQ(fortschritt.size(), 1u);  // only the final message
      }
    } else {
      ASSERT_FALSE(r);
      if (f.fehler != "*") {
        EXPECT_EQ(r.error().text, f.fehler);
      }
    }
    EXPECT_EQ(datei_inhalt(u.server / f.name), f.danach);
    EXPECT_EQ(reste(u.server), std::vector<std::string>{});
  }

  // A rename that the server refuses removes the temporary file; the
  // folder in the target's place keeps its content.
  auto r = kv::ssh::sftp_hochladen(*c, l + "ordner.txt", u.server.string(), true, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("Dateien: ")) << r.error().text;
  EXPECT_EQ(datei_inhalt(u.server / "ordner.txt" / "drin"), "bleibt");
  EXPECT_EQ(reste(u.server), std::vector<std::string>{});
}

TEST(SftpSshd, TreesAreDeletedTo32LevelsWithLinksAsLinks) {
  SftpUmfeld u;
  ASSERT_TRUE(u.sitzung);
  auto c = u.client();
  ASSERT_TRUE(c);
  // A folder tree with its deepest folder `tiefe` levels below the top one.
  auto baum = [&](const std::string& name, int tiefe) {
    fs::path p = u.server / name;
    for (int i = 0; i <= tiefe; ++i, p /= std::to_string(i)) {
      fs::create_directories(p);
      std::ofstream(p / "datei") << i;
    }
    return (u.server / name).string() + "/";  // a trailing slash stays as given
  };
  fs::create_directories(u.server / "ziel");
  std::ofstream(u.server / "ziel" / "bleibt") << "x";
  const std::string flach = baum("flach", 32);
  fs::create_directory_symlink(u.server / "ziel", fs::path(flach) / "verweis");
  ASSERT_TRUE(kv::ssh::sftp_loeschen_rekursiv(*c, flach));
  EXPECT_FALSE(fs::exists(u.server / "flach"));
  EXPECT_EQ(datei_inhalt(u.server / "ziel" / "bleibt"), "x");

  const std::string tief = baum("tief", 33);
  auto r = kv::ssh::sftp_loeschen_rekursiv(*c, tief);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Ordner zu tief verschachtelt.");
  EXPECT_TRUE(fs::exists(u.server / "tief"));

  std::ofstream(u.server / "x") << "x";
  std::ofstream(u.server / "y") << "y";
  const std::string x = u.server.string() + "/x";
  for (std::string_view neu : {"y", "x"}) {
    auto schon = kv::ssh::sftp_umbenennen(*c, x, neu);
    ASSERT_FALSE(schon);
    EXPECT_EQ(schon.error().text, "„" + std::string(neu) + "“ gibt es dort schon.");
  }
  EXPECT_EQ(kv::ssh::sftp_umbenennen(*c, x, "a/b").error().text, "Ungültiger Name.");
  ASSERT_TRUE(kv::ssh::sftp_umbenennen(*c, x, "z"));
  EXPECT_EQ(datei_inhalt(u.server / "z"), "x");
  ASSERT_TRUE(kv::ssh::sftp_ordner_anlegen(*c, u.server.string() + "/", "neu"));
  EXPECT_TRUE(fs::is_directory(u.server / "neu"));
}

TEST(SftpSshd, TwoUploadsShareOneClient) {
  SftpUmfeld u;
  ASSERT_TRUE(u.sitzung);
  auto c = u.client();
  ASSERT_TRUE(c);
  const std::string a = zufall(2 * 1024 * 1024, 2), b = zufall(2 * 1024 * 1024 + 5, 3);
  std::ofstream(u.lokal / "a.bin", std::ios::binary) << a;
  std::ofstream(u.lokal / "b.bin", std::ios::binary) << b;
  std::expected<std::string, kv::ApiFehler> ra, rb;
  {
    std::jthread t1([&] { ra = kv::ssh::sftp_hochladen(*c, (u.lokal / "a.bin").string(), u.server.string(), false, {}); });
    std::jthread t2([&] { rb = kv::ssh::sftp_hochladen(*c, (u.lokal / "b.bin").string(), u.server.string(), false, {}); });
  }
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(datei_inhalt(u.server / "a.bin"), a);
  EXPECT_EQ(datei_inhalt(u.server / "b.bin"), b);
}

}  // namespace
}  // namespace kvtest
