/*
 * Checks the readers of a post's parts and the JSON built from them. Most tests run a table of
 * inputs and expected results and print the failing input. The source test goes through
 * `AnfrageLeser`, so `quelle_lesen` sees headers as parsed from a real request text.
 */
#include "cnl/daten.hpp"

#include <gtest/gtest.h>

#include "cnl/anfrage.hpp"

namespace kv::cnl {
namespace {

using Liste = std::vector<std::string>;

TEST(CnlDaten, LinksAreHttpAddressesAsWrittenOnceEachAtMost500) {
  const std::string lang = "https://a.example/" + std::string(LINK_LAENGE_MAX - 18, 'x');
  // The second case holds schemes that are foreign or not in lower case and an address without a
  // host. The third separates by an em space, a no-break space and a tab, and its middle address
  // fails because port 99999 is beyond 65535.
  const std::pair<std::string, Liste> faelle[] = {
      {"https://a.example/1 https://a.example/1\nhttp://b.example/Pfad?q=1", {"https://a.example/1", "http://b.example/Pfad?q=1"}},
      {"ftp://c.example/ HTTP://D.example/ Https://e.example/ https:// javascript:alert(1)", {}},
      {"\xE2\x80\x83https://f.example\xC2\xA0https://g.example:99999/\thttps://h.example", {"https://f.example", "https://h.example"}},
      {lang + " " + lang + "y", {lang}},
      {"", {}},
  };
  for (const auto& [text, soll] : faelle) EXPECT_EQ(links_aufteilen(text), soll) << text;

  std::string viele;
  // Numbers 0 to 500 make 501 distinct links, so the last one kept is number 499.
  for (int i = 0; i < 501; ++i) viele += "https://j.example/" + std::to_string(i) + "\n";
  const auto links = links_aufteilen(viele);
  ASSERT_EQ(links.size(), LINKS_MAX);
  EXPECT_EQ(links.back(), "https://j.example/499");
}

TEST(CnlDaten, PasswordsAreTheTrimmedNonEmptyLines) {
  // The "\r\n" line and the line with a single blank vanish after trimming, while the blanks
  // inside "d r e i" stay.
  EXPECT_EQ(passwoerter_lesen(" eins \r\n\r\n\tzwei\n \nd r e i"), (Liste{"eins", "zwei", "d r e i"}));
  EXPECT_EQ(passwoerter_lesen(""), Liste{});
}

TEST(CnlDaten, TheSourceIsTheHostTheBrowserReportsNeverTheForm) {
  // Origin wins over Referer, and its host comes back in lower case without the port. "null" as
  // Origin falls through to Referer, while a bare path has no host and an unrelated header is
  // ignored.
  const std::pair<std::string, std::string> faelle[] = {
      {"Origin: https://Links.Example.org:8443\r\nReferer: https://other.example/seite", "links.example.org"},
      {"Origin: null\r\nReferer: https://other.example/seite?a=b", "other.example"},
      {"Referer: /nur/ein/pfad", std::string(UNBEKANNTE_SEITE)},
      {"X-Source: https://x.example", std::string(UNBEKANNTE_SEITE)},
  };
  for (const auto& [kopf, soll] : faelle) {
    AnfrageLeser l;
    // The body is 33 bytes long, matching Content-Length, so the reader is finished after this one
    // call. Its "source" field names a host that must not turn up in any result.
    ASSERT_EQ(l.anhaengen("POST /flash/add HTTP/1.1\r\n" + kopf + "\r\nContent-Length: 33\r\n\r\nsource=https%3A%2F%2Fform.example"),
              AnfrageLeser::Stand::Fertig);
    EXPECT_EQ(quelle_lesen(l.anfrage()), soll) << kopf;
  }
}

TEST(CnlDaten, ThePayloadKeepsItsKeysInOrder) {
  EXPECT_EQ((CnlDaten{{"https://a.example/"}, {"pw"}, "seite.example", std::nullopt}.json().dump()),
            R"({"links":["https://a.example/"],"passwoerter":["pw"],"quelle":"seite.example","dlc":null})");
  // Empty lists are written as [] rather than null, and the container appears as a plain string.
  EXPECT_EQ((CnlDaten{{}, {}, "unbekannte Seite", "QUJD"}.json().dump()),
            R"({"links":[],"passwoerter":[],"quelle":"unbekannte Seite","dlc":"QUJD"})");
}

}  // namespace
}  // namespace kv::cnl
