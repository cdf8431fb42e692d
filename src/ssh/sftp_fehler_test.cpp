/*
 * Table-driven checks of the plain helpers around the SFTP client: the wording of errors, the file
 * name an upload takes from a local path, and the joining, splitting and checking of remote paths.
 * They work on strings alone, so no server or stream is set up. Each table pairs an input with its
 * expected result, and the path loops print the input, so a failing row can be told from its
 * neighbours.
 */
#include <gtest/gtest.h>

#include "ssh/sftp_hochladen.hpp"
#include "ssh/sftp_pfad.hpp"
#include "ssh/ssh_fehler.hpp"

namespace kv::ssh {
namespace {

TEST(SftpFehler, TextsNameTheKindAndTheServersMessage) {
  using A = SftpFehler::Art;
  // In the first row the text appears twice because one half is chosen by code 2 and the other is
  // the server's message. An empty message after a status code keeps the colon, while Timeout and
  // UnerwartetesPaket end without one.
  const std::vector<std::pair<SftpFehler, std::string>> faelle = {
      {{A::Status, 2, "No such file"}, "Dateien: No such file: No such file"},
      {{A::Status, 3, "denied"}, "Dateien: Permission denied: denied"},
      {{A::Status, 8, ""}, "Dateien: Operation unsupported: "},
      {{A::Io, 0, "channel closed"}, "Dateien: I/O: channel closed"},
      {{A::Timeout, 0, ""}, "Dateien: Timeout"},
      {{A::Limit, 0, "request of 9 bytes"}, "Dateien: Limit exceeded: request of 9 bytes"},
      {{A::UnerwartetesPaket, 0, ""}, "Dateien: Unexpected packet"},
      {{A::Protokoll, 0, "bad handle reply"}, "Dateien: bad handle reply"},
  };
  for (const auto& [f, text] : faelle) EXPECT_EQ(sftp_fehler(f).text, text);
}

TEST(SftpHochladen, NameIsTheLastSlashSeparatedComponent) {
  // An empty second value means the path must be refused.
  const std::vector<std::pair<std::string, std::string>> faelle = {
      {"/home/u/report.pdf", "report.pdf"}, {"/home/u/report.pdf/", "report.pdf"}, {"a/b/.", "b"},
      {"C:\\Users\\u\\report.pdf", "C:\\Users\\u\\report.pdf"},  // only "/" separates here
      {"/", ""}, {"", ""}, {"/home/..", ""}, {".", ""},
  };
  for (const auto& [quelle, name] : faelle) {
    auto n = hochlade_name(quelle);
    if (name.empty()) {
      ASSERT_FALSE(n) << quelle;
      EXPECT_EQ(n.error().text, "Ungültiger Dateiname.");
    } else {
      // The fallback turns an unexpected refusal into a readable mismatch.
      EXPECT_EQ(n.value_or("?"), name) << quelle;
    }
  }
  EXPECT_EQ(sftp_pfad_verbinden("", "x"), "/x");
  EXPECT_EQ(sftp_pfad_verbinden("/", "x"), "/x");
  EXPECT_EQ(sftp_pfad_verbinden("/srv/", "x"), "/srv/x");
  EXPECT_EQ(sftp_pfad_verbinden("srv", "x"), "srv/x");
}

TEST(SftpPfad, NamesParentsAndProtectedTargets) {
  // 128 two-byte characters make 256 bytes, so this row shows that the limit of 255 counts bytes.
  const std::string zweibyte = [] {
    std::string s;
    for (int i = 0; i < 128; ++i) s += "\xc3\xa4";
    return s;
  }();
  const std::vector<std::pair<std::string, bool>> namen = {
      {"", false},  {std::string(255, 'a'), true}, {std::string(256, 'a'), false}, {zweibyte, false},
      {".", false}, {"..", false},                 {"...", true},                  {"a/b", false},
      {"a\\b", true}, {std::string("a\0b", 3), false},
  };
  for (const auto& [name, gut] : namen) {
    auto r = sftp_name_pruefen(name);
    EXPECT_EQ(r.has_value(), gut) << name;
    if (!r) {
      EXPECT_EQ(r.error().text, "Ungültiger Name.");
    }
  }
  // Only one separating slash is cut, so "a//b" keeps "a/".
  const std::vector<std::pair<std::string, std::string>> eltern = {
      {"notes.txt", "."}, {"/a", "/"}, {"/a/b/", "/a"}, {"a//b", "a/"}, {"b", "."},
  };
  for (const auto& [pfad, ordner] : eltern) EXPECT_EQ(sftp_elternordner(pfad), ordner) << pfad;
  for (std::string_view p : {"", "/", "///", ".", "./", "~", "~/"}) EXPECT_TRUE(sftp_loeschschutz(p)) << p;
  for (std::string_view p : {"/.", "~x", "a/.", "/home"}) EXPECT_FALSE(sftp_loeschschutz(p)) << p;
}

}  // namespace
}  // namespace kv::ssh
