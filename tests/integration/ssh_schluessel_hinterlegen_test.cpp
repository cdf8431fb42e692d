// Putting a public key into the account's authorized_keys through the page's
// command: against sshd (twice, and on an account whose commands are
// forced), against scripted servers that leave out the marker or the exit
// status or say nothing, and key lines refused before any session is used.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "asyncssh_peer.hpp"
#include "basis/sprache.hpp"
#include "ssh/sitzung.hpp"
#include "ssh_kanal_aufnahme.hpp"
#include "sshd_peer.hpp"
#include "testing/hilfen.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string HINTERLEGEN_HINWEIS =
    "Schlüssel konnte nicht hinterlegt werden (Windows-Server oder eingeschränkte Shell?). Bitte den öffentlichen "
    "Schlüssel von Hand in authorized_keys eintragen. ";

// The page's application with a terminal session "sitzung-schluessel" to a
// server on the loopback port, whose host key is trusted.
struct HinterlegenUmfeld {
  kv::testing::TempOrdner tmp;
  std::unique_ptr<kv::testing::HeadlessAnwendung> a;
  std::shared_ptr<KanalAufnahme> kanal = std::make_shared<KanalAufnahme>();

  HinterlegenUmfeld() : a(std::make_unique<kv::testing::HeadlessAnwendung>(tmp.pfad() / "daten")) {}
  ~HinterlegenUmfeld() { kv::ssh::ssh_alle_beenden(*a->state->ssh); }

  void verbinden(int port, const fs::path& host_pub, const std::string& benutzer, const fs::path& schluessel) {
    a->state->ssh->known_hosts_pfad = tmp.pfad() / "known_hosts";
    std::ofstream(a->state->ssh->known_hosts_pfad) << known_hosts_zeile(port, host_pub);
    kv::ssh::SshVerbindungsdaten d;
    d.host = "127.0.0.1";
    d.benutzer = benutzer;
    d.schluesselDatei = schluessel.string();
    d.port = static_cast<std::uint16_t>(port);
    auto r = kv::ssh::ssh_sitzung_aufbauen(a->state->ssh, "sitzung-schluessel", std::move(d), {}, kanal, 80, 24);
    ASSERT_TRUE(r) << r.error().text;
  }
  Json hinterlegen(const std::string& oeffentlich, const std::string& id = "sitzung-schluessel") {
    return kv::testing::HeadlessAnwendung::wert(
        a->rufen("ssh_schluessel_hinterlegen", {{"id", id}, {"oeffentlich", oeffentlich}}));
  }
  // A fresh public key line with the comment, as ssh-keygen writes it.
  std::string neuer_schluessel(const std::string& name) {
    const fs::path datei = tmp.pfad() / name;
    Sshd::keygen("ed25519", datei);
    return datei_inhalt(datei.string() + ".pub");
  }
};

Json hinterlegen_fehler(const std::string& text) { return {{"code", "other"}, {"message", text}}; }

TEST(SshSchluesselHinterlegen, TwoRunsLeaveOneLineWithoutTrailingWhiteSpace) {
  HinterlegenUmfeld u;
  Sshd sshd{u.tmp.pfad() / "sshd"};
  u.verbinden(sshd.port(), sshd.host_schluessel().string() + ".pub", "root", sshd.client_schluessel());
  const std::string zeile = u.neuer_schluessel("neu");
  ASSERT_TRUE(zeile.ends_with("\n"));
  EXPECT_EQ(u.hinterlegen(zeile), Json(nullptr));
  EXPECT_EQ(u.hinterlegen("  " + zeile + "\r\n"), Json(nullptr));
  const fs::path ssh = u.tmp.pfad() / "sshd" / "home" / ".ssh";
  EXPECT_EQ(datei_inhalt(ssh / "authorized_keys"), zeile);
  // Made under umask 077.
  EXPECT_EQ(fs::status(ssh).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(ssh / "authorized_keys").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The terminal is still there.
  ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.a->state->ssh, "sitzung-schluessel", "echo H$((4+4))H\n"));
  EXPECT_TRUE(u.kanal->warten_auf_ausgabe("H8H"));
}

// sshd runs a script of its own instead of every command but the shell, as
// an account restricted by its administrator does.
TEST(SshSchluesselHinterlegen, ARestrictedAccountGetsTheHintWithWhatItPrinted) {
  HinterlegenUmfeld u;
  const fs::path skript = u.tmp.pfad() / "erzwungen.sh";
  std::ofstream(skript) << "#!/bin/sh\n"
                           "if [ -z \"$SSH_ORIGINAL_COMMAND\" ]; then exec /bin/sh; fi\n"
                           "echo \"  Nur Lesen erlaubt.\"; echo 'Befehl abgelehnt' >&2; exit 1\n";
  fs::permissions(skript, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(u.tmp.pfad(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  Sshd sshd{u.tmp.pfad() / "sshd", {.zusatz = "ForceCommand " + skript.string() + "\n"}};
  u.verbinden(sshd.port(), sshd.host_schluessel().string() + ".pub", "root", sshd.client_schluessel());
  const Json r = u.hinterlegen(u.neuer_schluessel("neu"));
  // Standard output and error in the order they arrived, trimmed.
  EXPECT_TRUE(r == hinterlegen_fehler(HINTERLEGEN_HINWEIS + "Nur Lesen erlaubt.\nBefehl abgelehnt") ||
              r == hinterlegen_fehler(HINTERLEGEN_HINWEIS + "Befehl abgelehnt\n  Nur Lesen erlaubt."))
      << r.dump();
  EXPECT_FALSE(fs::exists(u.tmp.pfad() / "sshd" / "home" / ".ssh"));
}

TEST(SshSchluesselHinterlegen, AMissingMarkerOrExitStatusOrSilenceIsAFailure) {
  ::setenv("KORVANE_SSH_HINTERLEGEN_MS", "1500", 1);
  struct Fall {
    std::string modus;
    std::string auszug;
    bool englisch = false;
  };
  const std::vector<Fall> faelle = {
      {"ohne_status", "KORVANE-OK"},
      // The first 200 characters, not bytes.
      {"ohne_marker", std::string(99, 'x') + " ü " + std::string(98, 'y')},
      {"stumm", ""},
      {"stumm", "", true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.modus);
    HinterlegenUmfeld u;
    AsyncsshPeer peer(u.tmp.pfad() / "peer", f.modus, "ed25519");
    u.verbinden(peer.port(), peer.host_schluessel_pub(), "anna", peer.client_schluessel());
    kv::sprache_einstellen(f.englisch ? "en" : "de");
    const Json r = u.hinterlegen(u.neuer_schluessel("neu"));
    kv::sprache_einstellen("de");
    const std::string hinweis = f.englisch ? "The key couldn't be stored (Windows server or restricted shell?). Please "
                                             "add the public key to authorized_keys by hand. "
                                           : HINTERLEGEN_HINWEIS;
    EXPECT_EQ(r, hinterlegen_fehler(hinweis + f.auszug));
  }
  ::unsetenv("KORVANE_SSH_HINTERLEGEN_MS");
}

// Refused before the session is looked up: the id names none.
TEST(SshSchluesselHinterlegen, BadKeyLinesAreRefusedBeforeAnySessionIsUsed) {
  HinterlegenUmfeld u;
  const std::string zeile = u.neuer_schluessel("neu");
  const std::string ohne_kommentar = zeile.substr(0, zeile.rfind(' '));
  const std::string privat = datei_inhalt(u.tmp.pfad() / "neu");
  const std::string kein = "Kein gültiger öffentlicher Schlüssel.";
  const std::string kommentar = "Der Kommentar des Schlüssels enthält unzulässige Zeichen.";
  struct Fall {
    std::string text, fehler;
  };
  const std::vector<Fall> faelle = {
      {ohne_kommentar + " it's", kommentar},
      {ohne_kommentar + " $(reboot)", kommentar},
      {ohne_kommentar + " a$HOME", kommentar},
      {ohne_kommentar + " [x]", kommentar},
      {ohne_kommentar + " jürg@host", kommentar},
      {ohne_kommentar + " a\nb", kommentar},
      {privat, kein},
      {"", kein},
      {"ssh-ed25519", kein},
      {"ssh-ed25519 AAAAnichtbase64!", kein},
      {"ssh-foo " + ohne_kommentar.substr(ohne_kommentar.find(' ') + 1), kein},
      {"ssh-rsa " + ohne_kommentar.substr(ohne_kommentar.find(' ') + 1), kein},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.text);
    EXPECT_EQ(u.hinterlegen(f.text, "keine-sitzung"), hinterlegen_fehler(f.fehler));
  }
  kv::sprache_einstellen("en");
  EXPECT_EQ(u.hinterlegen(ohne_kommentar + " ü", "keine-sitzung"), hinterlegen_fehler("The key comment contains invalid characters."));
  EXPECT_EQ(u.hinterlegen("x", "keine-sitzung"), hinterlegen_fehler("Not a valid public key."));
  kv::sprache_einstellen("de");
  // A good line gets as far as the lookup.
  EXPECT_EQ(u.hinterlegen(zeile, "keine-sitzung"), hinterlegen_fehler("Die Verbindung ist nicht mehr offen."));
  EXPECT_EQ(u.hinterlegen(ohne_kommentar, "keine-sitzung"), hinterlegen_fehler("Die Verbindung ist nicht mehr offen."));
}

}  // namespace
}  // namespace kvtest
