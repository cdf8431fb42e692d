/*
 * Checks the exact reply bytes, the body of each route, the data a post carries and the limit on
 * events. Route tests send a raw request text through `AnfrageLeser` and then `beantworten`,
 * without a socket. Times are passed to `EmpfangsTakt` as values, so nothing has to wait.
 */
#include "cnl/routen.hpp"

#include <gtest/gtest.h>

#include "cnl/antwort.hpp"
#include "cnl/takt.hpp"

namespace kv::cnl {
namespace {

// The text must hold one whole request. A request that is not finished is reported, but the test
// goes on.
Ergebnis fragen(const std::string& roh) {
  AnfrageLeser l;
  EXPECT_EQ(l.anhaengen(roh), AnfrageLeser::Stand::Fertig) << roh;
  return beantworten(l.anfrage());
}

// Each line in `kopf` has to bring its own "\r\n", as the Content-Length line follows directly.
// The length is taken from the body as encoded.
std::string post(const std::string& pfad, const std::string& koerper, const std::string& kopf = "") {
  return "POST " + pfad + " HTTP/1.1\r\n" + kopf + "Content-Length: " + std::to_string(koerper.size()) + "\r\n\r\n" + koerper;
}

TEST(CnlRouten, RepliesAreExactlyTheStatusThreeHeadersAndTheBody) {
  // The length of 9 counts the 7 letters of "success" and the two bytes of the line end.
  EXPECT_EQ(cnl_antwort("200 OK", "success\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
            "success\r\n");
  EXPECT_EQ(cnl_antwort("413 Payload Too Large", ""),
            "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n");
  // The content type depends on the start of the body: four characters of "<?xml" still give
  // text/plain, all five give text/xml.
  EXPECT_TRUE(cnl_antwort("200 OK", "<?xm").starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"));
  EXPECT_TRUE(cnl_antwort("200 OK", "<?xml").starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"));
}

TEST(CnlRouten, EachRequestGetsItsRoutesBody) {
  // A query and a slash at the end do not change the route, but a method in lower case does. The
  // accepted container has 16 characters once blanks and the line feed are gone; the "-" spoils
  // the next one. "QUJD" decodes to 3 bytes, less than one cipher block.
  const std::pair<std::string, std::string_view> faelle[] = {
      {"GET /jdcheck.js HTTP/1.1\r\n\r\n", "jdownloader=true;\nvar version='43307';\n"},
      {"GET /crossdomain.xml?x HTTP/1.1\r\n\r\n",
       "<?xml version=\"1.0\"?>\n<cross-domain-policy>\n<allow-access-from domain=\"*\" />\n</cross-domain-policy>\n"},
      {"GET /flash HTTP/1.1\r\n\r\n", KENNUNG},
      {"GET / HTTP/1.1\r\n\r\n", KENNUNG},
      {"OPTIONS /flash/add HTTP/1.1\r\n\r\n", KENNUNG},
      {"post /flash/add HTTP/1.1\r\n\r\n", KENNUNG},
      {post("/flash/other", "urls=https://a.example/"), KENNUNG},
      {post("/flash/add/?q=1", "urls=https%3A%2F%2Fa.example%2F+ftp://b"), ERFOLG},
      {post("/flash/add", "urls=ftp://b"), FEHLSCHLAG},
      {post("/flash/addcrypted", "crypted=QUJD+RUZH+SElK%0AS0xN&jk=x"), ERFOLG},
      {post("/flash/addcrypted", "crypted=QUJD-RUZHSElKS0xN"), FEHLSCHLAG},
      {post("/flash/addcrypted2", "crypted=QUJD&jk=00112233445566778899aabbccddeeff"), FEHLSCHLAG},
  };
  for (const auto& [roh, koerper] : faelle) EXPECT_EQ(fragen(roh).koerper, koerper) << roh;
  // The sizes guard the two fixed bodies against a lost or added byte, such as a missing final
  // line feed.
  EXPECT_EQ(fragen(faelle[0].first).koerper.size(), 39u);
  EXPECT_EQ(fragen(faelle[1].first).koerper.size(), 100u);
}

TEST(CnlRouten, PostsCarryLinksPasswordsTheReportedSourceAndTheContainer) {
  // The address sent twice arrives once, "%0A" separates the two passwords, and the source is the
  // Origin host rather than the form's "source".
  auto e = fragen(post("/flash/add", "source=https://form.example&passwords=pw1%0Apw2&urls=https://a.example/+https://a.example/",
                       "Origin: https://seite.example\r\n"));
  ASSERT_TRUE(e.daten);
  EXPECT_EQ(e.daten->json().dump(),
            R"({"links":["https://a.example/"],"passwoerter":["pw1","pw2"],"quelle":"seite.example","dlc":null})");
  // The "urls" field is ignored on this route, so the links stay empty. Without Origin and Referer
  // the source is the fallback text.
  auto dlc = fragen(post("/flash/addcrypted", "crypted=QUJD+RUZH%0D%0ASElKS0xN&urls=https://a.example/"));
  ASSERT_TRUE(dlc.daten);
  EXPECT_EQ(dlc.daten->json().dump(), R"({"links":[],"passwoerter":[],"quelle":"unbekannte Seite","dlc":"QUJDRUZHSElKS0xN"})");
}

TEST(CnlRouten, OneEventASecondCountedFromTheLastOneSent) {
  // Any fixed point will do, since the limit compares differences alone.
  const auto start = EmpfangsTakt::Uhr::time_point{} + std::chrono::hours(1);
  EmpfangsTakt takt(start);
  // The first event may go out at once, because the counter starts ten seconds in the past.
  EXPECT_TRUE(takt.frei(start));
  takt.gesendet(start);
  EXPECT_FALSE(takt.frei(start + std::chrono::milliseconds(500)));
  // Asking does not move the mark, so the refusals at 500 and 999 ms leave the release at exactly
  // 1 s.
  EXPECT_FALSE(takt.frei(start + std::chrono::milliseconds(999)));
  EXPECT_TRUE(takt.frei(start + std::chrono::seconds(1)));
}

}  // namespace
}  // namespace kv::cnl
