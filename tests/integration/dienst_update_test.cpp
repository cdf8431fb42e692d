// Update check and the Linux installation road against the fake service, with
// a scripted stand-in for pkexec and a minisign test key.
#include <openssl/evp.h>

#include "dienst_hilfen.hpp"
#include "minisign_signierer.hpp"
#include "util/datei.hpp"

namespace {

using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;

// Publishes a signed package on the fake service and checks what the client reports about it and
// when it starts the installer. The fixture passes the test key, a private temp folder and a
// script in place of pkexec to the shell through environment variables. That script logs its
// arguments and the package's checksum to one file and exits with the code found in another, so a
// test writes the code before installing and reads the log afterwards. Publishing again replaces
// the manifest, checksum list and package together.
std::string sha256(const std::string& d, bool gross) {
  unsigned char h[32];
  unsigned int n = 0;
  EVP_Digest(d.data(), d.size(), h, &n, EVP_sha256(), nullptr);
  const char* z = gross ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  // The high half of the byte comes first: 0x3f gives 3 and then f.
  for (unsigned char c : h) s += std::string{z[c >> 4], z[c & 15]};
  return s;
}

struct UpdateUmfeld : kvtest::Umfeld {
  kvfake::MinisignSignierer schluessel;
  std::string paket;
  // Can be built from the folder of the base class because bases are constructed before members.
  std::filesystem::path tmp = ordner.pfad() / "tmp";
  std::filesystem::path aufruf = ordner.pfad() / "aufruf.txt";
  std::filesystem::path code = ordner.pfad() / "code.txt";
  const std::string name = "Korvane-Download_0.51.0_amd64.deb";

  UpdateUmfeld() {
    // The lines add up to 228890 bytes: 20000 times 7 fixed characters plus 88890 digits.
    for (int i = 0; i < 20000; ++i) paket += "paket-" + std::to_string(i) + "\n";
    std::filesystem::create_directories(tmp);
    auto skript = ordner.pfad() / "pkexec";
    // The fifth argument is the package path, after apt-get, install, -y and --allow-downgrades.
    // The first redirect starts a new log on each run and the second appends to it. The error
    // output ends in padded and blank lines to test how the client picks its message.
    std::ofstream(skript) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$KV_AUFRUF\"\nsha256sum \"$5\" >> \"$KV_AUFRUF\"\n"
                             "printf 'E: eins\\n  E: Paket kaputt  \\n\\n' >&2\nexit $(cat \"$KV_CODE\")\n";
    std::filesystem::permissions(skript, std::filesystem::perms::owner_all);
    umgebung.emplace_back("KORVANE_PKEXEC", skript.string());
    umgebung.emplace_back("KORVANE_UPDATE_PUBKEY", schluessel.oeffentlich_base64());
    umgebung.emplace_back("TMPDIR", tmp.string());
    umgebung.emplace_back("KV_AUFRUF", aufruf.string());
    umgebung.emplace_back("KV_CODE", code.string());
    // The sum is published in upper case although sha256sum writes lower case, so the client's
    // comparison must ignore case.
    veroeffentlichen(paket, schluessel.signieren_base64(paket), sha256(paket, true));
  }

  // Content, signature and sum are passed separately so that a test can let one of them disagree
  // with the others. Without mit_laenge the package is served with no Content-Length.
  void veroeffentlichen(const std::string& inhalt, const std::string& signatur, const std::string& summe,
                        bool mit_laenge = true) {
    Json manifest = {{"version", "0.51.0"},
                     {"notes", "Neu"},
                     {"notes_en", "New"},
                     {"pub_date", "2025-03-01T09:30:00Z"},
                     {"mindestversion", "0.50.70"},
                     {"platforms", {{"linux-x86_64", {{"url", dienst.basis() + "/client/" + name}, {"signature", signatur}}}}}};
    dienst.client_datei("latest.json", manifest.dump());
    // Another package is listed first, so the entry has to be looked up by file name.
    dienst.client_datei("SHA256SUMS-0.51.0", summe + "  other.deb\n" + summe + "  " + name + "\n");
    dienst.client_datei(name, inhalt, mit_laenge);
  }
};

TEST(DienstUpdate, CheckReportsVersionNotesDateAndMandatory) {
  UpdateUmfeld u;
  auto sh = u.shell();
  // The update is mandatory because the running 0.50.69 is below the minimum 0.50.70. The date is
  // reformatted, with 09:30 losing its leading zero.
  Json erwartet = {{"current", "0.50.69"}, {"available", true}, {"version", "0.51.0"},
                   {"notes", "Neu"},       {"date", "2025-03-01 9:30:00.0 +00:00:00"},
                   {"mandatory", true},     {"canInstall", true}, {"fragtKennwort", true},
                   {"downloadPage", u.dienst.basis() + "/"}};
  EXPECT_EQ(sh.rufen("update_check"), Json({{"ok", erwartet}}));
  sh.rufen("sprache_setzen", {{"sprache", "en"}});
  EXPECT_EQ(sh.rufen("update_check")["ok"]["notes"], "New");
  // The offered version equals the running one, so nothing is available. The minimum of 9.0.0 must
  // then not make the update mandatory.
  u.dienst.client_datei("latest.json", R"({"version":"0.50.69","mindestversion":"9.0.0","platforms":{}})");
  auto r = sh.rufen("update_check")["ok"];
  EXPECT_EQ(r["available"], false);
  EXPECT_EQ(r["mandatory"], false);
  EXPECT_EQ(r["version"], nullptr);
  u.dienst.client_datei("latest.json", "kein json");
  EXPECT_TRUE(sh.rufen("update_check")["err"]["message"].get<std::string>().starts_with("Update: "));
}

TEST(DienstUpdate, CheckCanInstallOnlyWithKeyRootInstallerAndAptGet) {
  UpdateUmfeld u;
  const auto leer = u.ordner.pfad() / "leer";
  std::filesystem::create_directories(leer);
  struct Fall {
    std::string variable, wert;
    bool kann;
  } faelle[] = {
      {"", "", true},
      {"KORVANE_UPDATE_PUBKEY", "", false},
      {"KORVANE_UPDATE_PUBKEY", "kein schluessel", false},
      {"KORVANE_PKEXEC", (u.ordner.pfad() / "fehlt").string(), false},
      {"PATH", leer.string(), false},  // no apt-get
  };
  // Each round starts again from this copy, so that a row changes one variable only. The key and
  // pkexec entries are already in it, so the appended duplicate has to win.
  const auto umgebung = u.umgebung;
  for (const auto& f : faelle) {
    u.umgebung = umgebung;
    if (!f.variable.empty()) u.umgebung.emplace_back(f.variable, f.wert);
    auto sh = u.shell();
    auto r = sh.rufen("update_check")["ok"];
    EXPECT_EQ(r["canInstall"], f.kann) << f.variable << "=" << f.wert << " " << r;
    // The password hint stays true even where installing is impossible.
    EXPECT_EQ(r["fragtKennwort"], true) << f.variable;
  }
}

TEST(DienstUpdate, InstallerExitCodesAfterChecksumAndSignature) {
  UpdateUmfeld u;
  struct Fall {
    int code;
    Json antwort;
  } faelle[] = {
      {126, fehler("other", "Abgebrochen – ohne Kennwort kann Linux das Paket nicht installieren.")},
      {127, fehler("other", "Abgebrochen – ohne Kennwort kann Linux das Paket nicht installieren.")},
      {3, fehler("other", "Installation fehlgeschlagen: E: Paket kaputt")},
      {0, OK_NULL},
  };
  auto sh = u.shell();
  for (const auto& f : faelle) {
    // The temporary stream is closed at the end of the statement, so the code is on disk before
    // the script reads it.
    std::ofstream(u.code) << f.code;
    // Removing the old log and clearing the events makes sure the checks below see this round
    // only.
    std::filesystem::remove(u.aufruf);
    sh.ereignisse.clear();
    EXPECT_EQ(sh.rufen("update_install"), f.antwort) << f.code;
    auto aufruf = kv::datei::lesen(u.aufruf).value_or("");
    EXPECT_TRUE(aufruf.starts_with("apt-get\ninstall\n-y\n--allow-downgrades\n")) << aufruf;
    // The script hashed the file it was given, so a match shows that the installer received
    // exactly the published bytes.
    EXPECT_NE(aufruf.find(sha256(u.paket, false)), std::string::npos) << aufruf;
    ASSERT_FALSE(sh.ereignisse.empty());
    EXPECT_EQ(sh.ereignisse.back()["event"], "update-progress");
    EXPECT_EQ(sh.ereignisse.back()["payload"], Json({{"downloaded", u.paket.size()}, {"total", u.paket.size()}}));
    // The downloaded package must be gone after failed installations too.
    EXPECT_TRUE(std::filesystem::is_empty(u.tmp));
  }
  EXPECT_EQ(sh.beenden(), 0);  // the successful installation asked for the restart
}

TEST(DienstUpdate, NothingRunsAsRootUnlessChecksumAndSignatureMatch) {
  UpdateUmfeld u;
  // The script would report success, so a refusal below can only come from the client's own
  // checks.
  std::ofstream(u.code) << 0;
  auto sh = u.shell();
  kvfake::MinisignSignierer fremd;
  const std::string sig = u.schluessel.signieren_base64(u.paket);
  // Each row breaks one thing: the checksum, the signing key, the signed content, or the form of
  // the signature. The last three carry the right checksum, so the signature check is reached.
  struct Fall {
    std::string inhalt, signatur, summe;
    std::string meldung;
  } faelle[] = {
      {u.paket, sig, std::string(64, '0'), "Prüfsumme des Pakets stimmt nicht – abgebrochen."},
      {u.paket, fremd.signieren_base64(u.paket), sha256(u.paket, false), "Update: the package was signed with another key"},
      {u.paket, u.schluessel.signieren_base64("anders"), sha256(u.paket, false), "Update: the package signature does not match"},
      {u.paket, "kaputt", sha256(u.paket, false), "Update: the signature is not a minisign signature"},
  };
  for (const auto& f : faelle) {
    u.veroeffentlichen(f.inhalt, f.signatur, f.summe);
    EXPECT_EQ(sh.rufen("update_install"), fehler("other", f.meldung));
    // The script creates this file whenever it starts, so its absence proves that the installer
    // was not run.
    EXPECT_FALSE(std::filesystem::exists(u.aufruf));
    EXPECT_TRUE(std::filesystem::is_empty(u.tmp));
  }
  // A plain (not prehashed) signature and a package without Content-Length are accepted.
  u.veroeffentlichen(u.paket, u.schluessel.signieren_base64(u.paket, false), sha256(u.paket, false), false);
  sh.ereignisse.clear();
  EXPECT_EQ(sh.rufen("update_install"), OK_NULL);
  // Without a length the total is null, but the received bytes are still counted.
  EXPECT_EQ(sh.ereignisse.back()["payload"], Json({{"downloaded", u.paket.size()}, {"total", nullptr}}));
}

}  // namespace
