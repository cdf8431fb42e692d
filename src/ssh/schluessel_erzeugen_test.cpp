#include "ssh/schluessel_erzeugen.hpp"

#include <gtest/gtest.h>

#include "ssh/schluessel.hpp"

namespace kv::ssh {
namespace {

TEST(SchluesselErzeugen, TheCommentKeepsOnlyItsCharactersAndAtMost64) {
  struct Fall {
    std::optional<std::string> benutzer;
    std::string kommentar;
  } faelle[] = {
      {"Max Müller", "korvane-MaxMller"},
      {std::nullopt, "korvane-"},
      {"", "korvane-"},
      {std::string(100, 'a'), "korvane-" + std::string(56, 'a')},
      {"a.b_c@d-e!$'()[]\t\n/\\Z9", "korvane-a.b_c@d-eZ9"},
      {"ÄÖÜäöüß€", "korvane-"},
  };
  for (const auto& f : faelle) EXPECT_EQ(schluessel_kommentar(f.benutzer), f.kommentar) << f.benutzer.value_or("<none>");
}

TEST(SchluesselErzeugen, AnEd25519KeyReadsBackAsItsPublicLineInSeventyCharacterLines) {
  auto a = ed25519_erzeugen("korvane-anna");
  auto b = ed25519_erzeugen("korvane-anna");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->oeffentlich, b->oeffentlich);
  EXPECT_TRUE(a->oeffentlich.starts_with("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI")) << a->oeffentlich;
  EXPECT_TRUE(a->oeffentlich.ends_with(" korvane-anna"));
  EXPECT_EQ(a->oeffentlich.find('\n'), std::string::npos);

  // The private text in its armour: LF only, Base64 in lines of 70, the last shorter.
  const std::string text(a->privat.view());
  ASSERT_TRUE(text.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n")) << text;
  ASSERT_TRUE(text.ends_with("\n-----END OPENSSH PRIVATE KEY-----\n")) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::vector<std::size_t> laengen;
  for (std::size_t i = text.find('\n') + 1; i < text.size();) {
    const std::size_t e = text.find('\n', i);
    if (text.compare(i, 5, "-----") == 0) break;
    laengen.push_back(e - i);
    i = e + 1;
  }
  ASSERT_GE(laengen.size(), 2u);
  for (std::size_t i = 0; i + 1 < laengen.size(); ++i) EXPECT_EQ(laengen[i], 70u) << i;
  EXPECT_LE(laengen.back(), 70u);

  // libssh takes it without a passphrase, and its comment is the given one.
  EXPECT_EQ(oeffentlicher_schluessel_text(a->privat.view()).value_or("<not readable>"), a->oeffentlich);
  auto leer = ed25519_erzeugen("korvane-");
  ASSERT_TRUE(leer);
  EXPECT_EQ(oeffentlicher_schluessel_text(leer->privat.view()).value_or("<not readable>"), leer->oeffentlich);
}

}  // namespace
}  // namespace kv::ssh
