/*
 * Runs both address list readers over tables of input texts and compares names, addresses and
 * error texts. The expected messages are German, except in one check that switches the language to
 * English and back.
 */
#include "mail/adressen.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace kv::mail {
namespace {

TEST(Adressliste, KeepsDisplayNamesAndRefusesPiecesWithoutAt) {
  struct Fall {
    const char* text;
    std::vector<std::pair<std::optional<std::string>, std::string>> postfaecher;
    const char* fehler;  // nullptr: reads
  };
  // The rows cover separators inside quotes and brackets, an unclosed quote that swallows the rest
  // of the text, an encoded name, lists with nothing but empty pieces, and a line break in a name,
  // where the address survives without the name.
  const Fall faelle[] = {
      {"a@b.ch; Max Muster <max@muster.ch>,", {{std::nullopt, "a@b.ch"}, {"Max Muster", "max@muster.ch"}}, nullptr},
      {"\"Müller, Hans\" <h@m.de>", {{"Müller, Hans", "h@m.de"}}, nullptr},
      {"\"Müller, Hans\" <h@m.de>; \"a;b \\\" c, d\" <x@y.ch>, z@w.ch",
       {{"Müller, Hans", "h@m.de"}, {"a;b \" c, d", "x@y.ch"}, {std::nullopt, "z@w.ch"}}, nullptr},
      {"Hans <h@m.de, x@y.ch>", {}, "Adresse ungültig: Hans <h@m.de, x@y.ch>"},
      {"\"offen, a@b.ch", {}, "Adresse ungültig: \"offen, a@b.ch"},
      {"=?utf-8?q?J=C3=BCrg?= <j@x.ch>", {{"Jürg", "j@x.ch"}}, nullptr},
      {" ,; ;, \t", {}, nullptr},
      {"", {}, nullptr},
      {"a@b.ch, kein-at", {}, "Adresse ungültig: kein-at"},
      {"<>", {}, "Adresse ungültig: <>"},
      {"a@", {}, "Adresse ungültig: a@"},
      {"a b@c.ch", {}, "Adresse ungültig: a b@c.ch"},
      {"Evil\r\nBcc: x@y.ch <v@w.ch>", {{std::nullopt, "v@w.ch"}}, nullptr},
      {"user@localhost", {{std::nullopt, "user@localhost"}}, nullptr},
  };
  for (const auto& f : faelle) {
    auto r = adressliste_lesen(f.text);
    if (f.fehler) {
      ASSERT_FALSE(r) << f.text;
      EXPECT_EQ(api_fehler_text(r.error()), f.fehler) << f.text;
      continue;
    }
    // The streamed message is evaluated only when the assertion fails, so r.error() is not touched
    // on a good result.
    ASSERT_TRUE(r) << f.text << ": " << api_fehler_text(r.error());
    ASSERT_EQ(r->size(), f.postfaecher.size()) << f.text;
    for (std::size_t i = 0; i < r->size(); ++i) {
      EXPECT_EQ((*r)[i].name, f.postfaecher[i].first) << f.text;
      EXPECT_EQ((*r)[i].adresse, f.postfaecher[i].second) << f.text;
    }
  }
  // The message is built in the language set at the time of the call. The switch back comes before
  // the assertions, because a failing ASSERT leaves the test at once and would keep English for
  // the tests after it.
  sprache_einstellen("en");
  auto r = adressliste_lesen("nix");
  sprache_einstellen("de");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Address invalid: nix");
}

TEST(Adressliste, BareAddressesTakeTheAngleBracketsAndDropPiecesWithoutAt) {
  struct Fall {
    const char* text;
    std::vector<std::string> adressen;
  };
  // A piece counts as bracketed only when it ends with ">", and the last "<" wins, so the "<"
  // inside the quoted name does no harm.
  const Fall faelle[] = {
      {"Max <max@m.ch>; b@c.ch , ohne", {"max@m.ch", "b@c.ch"}},
      {"<>, Name <>", {}},
      {"x <a@b> y", {"x <a@b> y"}},
      {";;", {}},
      {"\"Müller, Hans\" <h@m.de>; \"x <y\" <z@w.ch>", {"h@m.de", "z@w.ch"}},
  };
  for (const auto& f : faelle) EXPECT_EQ(adressen_herausloesen(f.text), f.adressen) << f.text;
}

}  // namespace
}  // namespace kv::mail
