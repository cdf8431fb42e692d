#include "app/ssh_sftp_befehle.hpp"

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"

namespace kv::app {
namespace {

using testing::HeadlessAnwendung;
using Json = nlohmann::json;

// What the file commands check before they look for the session: a protected
// deletion target and a bad name fail with their own text even for an id no
// session has; everything else reaches the lookup and gets its text. An
// upload looks the session up first.
TEST(SshSftpBefehle, ChecksBeforeTheSessionComeInTheirOrder) {
  testing::TempOrdner ordner;
  HeadlessAnwendung a(ordner.pfad() / "daten");
  const std::string geschuetzt = "Dieser Ordner kann nicht gelöscht werden.";
  const std::string ungueltig = "Ungültiger Name.";
  const std::string nicht_offen = "Die Verbindung ist nicht mehr offen.";
  const std::string lang(256, 'a'), zweibyte = [] {
    std::string s;
    for (int i = 0; i < 128; ++i) s += "\xc3\xa4";
    return s;
  }();
  struct Fall {
    std::string befehl;
    Json args;
    std::string text;
  };
  std::vector<Fall> faelle;
  for (std::string p : {"", "/", "///", ".", "./", "~", "~/"})
    for (bool o : {false, true}) faelle.push_back({"ssh_sftp_loeschen", {{"id", "s1"}, {"pfad", p}, {"ordner", o}}, geschuetzt});
  for (std::string p : {"/.", "~x", "a/.", "/home/u/tmp/"})
    faelle.push_back({"ssh_sftp_loeschen", {{"id", "s1"}, {"pfad", p}, {"ordner", true}}, nicht_offen});
  for (std::string n : {std::string(), std::string("."), std::string(".."), lang, zweibyte, std::string("a/b"),
                        std::string("a\0b", 3)}) {
    faelle.push_back({"ssh_sftp_umbenennen", {{"id", "s1"}, {"pfad", "/a"}, {"neu", n}}, ungueltig});
    faelle.push_back({"ssh_sftp_mkdir", {{"id", "s1"}, {"ordner", "/srv"}, {"name", n}}, ungueltig});
  }
  for (std::string n : {std::string(255, 'a'), std::string("..."), std::string("a\\b")}) {
    faelle.push_back({"ssh_sftp_umbenennen", {{"id", "s1"}, {"pfad", "/a"}, {"neu", n}}, nicht_offen});
    faelle.push_back({"ssh_sftp_mkdir", {{"id", "s1"}, {"ordner", "/srv"}, {"name", n}}, nicht_offen});
  }
  // No usable file name, and never picked: the session's lookup comes first.
  for (std::string q : {"/", "/tmp/..", "/etc/passwd"})
    faelle.push_back(
        {"ssh_sftp_hochladen", {{"id", "s1"}, {"quelle", q}, {"ordner", "/srv"}, {"ueberschreiben", false}}, nicht_offen});
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.befehl + " " + f.args.dump());
    const Json antwort = HeadlessAnwendung::wert(a.rufen(f.befehl, f.args));
    EXPECT_EQ(antwort, Json({{"code", "other"}, {"message", f.text}}));
  }

  sprache_einstellen("en");
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("ssh_sftp_loeschen", {{"id", "s1"}, {"pfad", "~/"}, {"ordner", false}}))["message"],
            "This folder can't be deleted.");
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("ssh_sftp_mkdir", {{"id", "s1"}, {"ordner", "/"}, {"name", ".."}}))["message"],
            "Invalid name.");
  sprache_einstellen("de");

  // A missing or mistyped argument is the bridge's.
  const Json falsch = HeadlessAnwendung::wert(a.rufen("ssh_sftp_loeschen", {{"id", "s1"}, {"pfad", "/"}, {"ordner", "ja"}}));
  EXPECT_FALSE(falsch.is_object() && falsch.value("message", "") == geschuetzt) << falsch;
}

}  // namespace
}  // namespace kv::app
