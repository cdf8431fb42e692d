/*
 * Checks the request reader against a table of requests, each fed in several piece sizes, and then
 * the header lookup. The outcome must not depend on how the bytes are split.
 */
#include "cnl/anfrage.hpp"

#include <gtest/gtest.h>

namespace kv::cnl {
namespace {

using S = AnfrageLeser::Stand;

// Feeds the bytes in pieces of `stueck` and ends the stream when asked.
S fuettern(AnfrageLeser& l, std::string_view bytes, std::size_t stueck, bool ende) {
  // Stops feeding at the first final state; ende() is asked only while the reader still wants
  // more.
  S s = S::MehrDaten;
  for (std::size_t i = 0; i < bytes.size() && s == S::MehrDaten; i += stueck) s = l.anhaengen(bytes.substr(i, stueck));
  return ende && s == S::MehrDaten ? l.ende() : s;
}

TEST(CnlAnfrage, ReadsHeadAndBodyWithinTheLimitsHoweverTheBytesArrive) {
  // The fixed parts take 23 bytes: 14 for the request line, 2 for its line end, 3 for "X: " and 4
  // for the blank line. The filler brings the head to exactly KOPF_MAX.
  const std::string voller_kopf = "GET / HTTP/1.1\r\nX: " + std::string(KOPF_MAX - 23, 'a') + "\r\n\r\n";
  ASSERT_EQ(voller_kopf.size(), KOPF_MAX);
  struct Fall {
    std::string bytes;
    bool ende;  // the peer closes after the bytes
    S stand;
    const char* methode;
    const char* pfad;
    const char* koerper;
  };
  // The limits are tested from both sides: a body of 3145728 bytes is still awaited and one more
  // is refused; a full head passes and one byte more closes.
  const Fall faelle[] = {
      {"GET /jdcheck.js HTTP/1.1\r\nHost: x\r\n\r\n", false, S::Fertig, "GET", "/jdcheck.js", ""},
      {"POST /flash/add/?x=1 HTTP/1.1\r\nContent-Length: 4\r\n\r\nurlsXYZ", false, S::Fertig, "POST", "/flash/add", "urls"},
      {"POST /flash/add HTTP/1.1\r\ncontent-LENGTH:  +3 \r\n\r\nab", true, S::Fertig, "POST", "/flash/add", "ab"},
      {"POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nab", false, S::MehrDaten, "", "", ""},
      {"post //// HTTP/1.1\r\nContent-Length: x\r\n\r\nab", false, S::Fertig, "post", "", ""},
      {"GET\r\n\r\n", false, S::Fertig, "GET", "", ""},
      {"\xff\xfe /\xc3 HTTP/1.1\r\n\r\n", false, S::Fertig, "\xEF\xBF\xBD\xEF\xBF\xBD", "/\xEF\xBF\xBD", ""},
      {"POST /x HTTP/1.1\r\nContent-Length: 3145728\r\n\r\n", false, S::MehrDaten, "", "", ""},
      {"POST /x HTTP/1.1\r\nContent-Length: 3145729\r\n\r\n", false, S::KoerperZuGross, "", "", ""},
      {"POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", false, S::KoerperZuGross, "", "", ""},
      {"GET / HTTP/1.1\r\nHost: x\r\n", true, S::Schliessen, "", "", ""},
      {"", true, S::Schliessen, "", "", ""},
      {voller_kopf, false, S::Fertig, "GET", "", ""},
      {voller_kopf.substr(0, KOPF_MAX - 4) + "a\r\n\r\n", false, S::Schliessen, "", "", ""},
      {std::string(KOPF_MAX, 'a'), false, S::Schliessen, "", "", ""},
  };
  for (const auto& f : faelle) {
    // Single bytes split the blank line at every point; the last size passes everything at once
    // and stays above zero for the empty input.
    for (std::size_t stueck : {std::size_t{1}, std::size_t{7}, std::size_t{16'384}, f.bytes.size() + 1}) {
      AnfrageLeser l;
      ASSERT_EQ(fuettern(l, f.bytes, stueck, f.ende), f.stand) << f.bytes.substr(0, 60) << " in pieces of " << stueck;
      // The other states have no whole request, so their text columns stay empty.
      if (f.stand != S::Fertig) continue;
      const Anfrage a = l.anfrage();
      EXPECT_EQ(a.methode, f.methode);
      EXPECT_EQ(a.pfad, f.pfad);
      EXPECT_EQ(a.koerper, f.koerper);
    }
  }
}

// The target contains "origin: x", Origin comes twice and "Original" shares its start; the lookup
// must still give the first real Origin line.
TEST(CnlAnfrage, HeaderValuesAreFoundByNameWithoutRegardToCase) {
  AnfrageLeser l;
  ASSERT_EQ(l.anhaengen("POST /origin: x HTTP/1.1\r\nREFERER:  https://a.example/p \r\nOrigin: https://b.example\r\n"
                        "origin: https://c.example\r\nOriginal: nein\r\n\r\n"),
            S::Fertig);
  const Anfrage a = l.anfrage();
  EXPECT_EQ(a.kopfwert("Origin"), "https://b.example");
  EXPECT_EQ(a.kopfwert("referer"), "https://a.example/p");
  EXPECT_EQ(a.kopfwert("Cookie"), "");
}

}  // namespace
}  // namespace kv::cnl
