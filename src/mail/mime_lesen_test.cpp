/*
 * Checks the MIME reader against messages held as text, from bytes in to texts, attachment lists
 * and attachment bytes out. The literals get mail line ends first, are parsed into a tree, and the
 * tree is then read or asked for attachments by number. The nested message serves two tests, so
 * the positions expected in its list are also the numbers by which its attachments are taken.
 * Tests that change the UI language set it back to "de" at their end, as the setting outlasts
 * them.
 */
#include "mail/mime_lesen.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "util/base64.hpp"

namespace kv::mail {
namespace {

// Fixtures as a mail server would deliver them (CRLF added here).
std::string mime_fixture(std::string_view text) {
  // Expects bare line feeds: "a\n" becomes "a\r\n", while a text that already held CRLF would come
  // out with a doubled carriage return.
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The plain part holds ü as the single Latin-1 byte FC in quoted-printable, so "Grüezi" comes out
// right only if the transfer encoding is undone first and the charset converted after it.
const char* const ALTERNATIVE = R"(From: =?utf-8?q?J=C3=BCrg?= <j@x.ch>
To: a@b.ch, "B" <b@c.ch>
Cc: c@d.ch
Subject: =?utf-8?q?Gr=C3=BCsse?=
Date: Tue, 1 Dec 2026 10:00:00 +0100
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="b1"

--b1
Content-Type: text/plain; charset=iso-8859-1
Content-Transfer-Encoding: quoted-printable

Gr=FCezi
--b1
Content-Type: text/html; charset=utf-8

<p>Grüezi</p>
--b1--
)";

// Body first, a PDF with only a filename, a named inline image, an image
// with only a Content-ID.
const char* const GEMISCHT = R"(From: a@b.ch
Subject: Bericht
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="m"

--m
Content-Type: text/plain; charset=utf-8

Siehe Anhang.
--m
Content-Type: application/pdf
Content-Disposition: ATTACHMENT; filename="bericht.pdf"
Content-Transfer-Encoding: base64

JVBERi0xLjQK
--m
Content-Type: image/png; name="bild.png"
Content-Disposition: inline
Content-Transfer-Encoding: base64

iVBORw0KGgo=
--m
Content-Type: image/gif
Content-ID: <logo@x>
Content-Disposition: inline
Content-Transfer-Encoding: base64

R0lGODlh
--m--
)";

// mixed > alternative > related, with attachments at every level, an empty
// first text/plain, an undecodable attachment, an inline part whose filename
// holds the word "attachment", and a part without Content-Type.
const char* const VERSCHACHTELT = R"(From: a@b.ch
Subject: tief
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="aussen"

--aussen
Content-Type: multipart/alternative; boundary="mitte"

--mitte
Content-Type: text/plain; charset=utf-8


--mitte
Content-Type: multipart/related; boundary="innen"

--innen
Content-Type: text/html; charset=utf-8

<b>innen</b>
--innen
Content-Type: image/jpeg; name="innen.jpg"
Content-Transfer-Encoding: base64

/9j/4AAQ
--innen--
--mitte
Content-Type: text/plain; charset=utf-8

zweiter Text
--mitte--
--aussen
Content-Type: application/octet-stream; name="kaputt.bin"
Content-Transfer-Encoding: base64

@@@@ kein base64
--aussen
Content-Type: text/plain
Content-Disposition: inline; filename="attachment.txt"

hallo
--aussen
Content-Disposition: attachment

ohne Typ
--aussen--
)";

MimeInhalt mime_fixture_lesen(const char* text) {
  auto m = mime_parsen(mime_fixture(text));
  EXPECT_TRUE(m);
  return mime_inhalt_lesen(*m);
}

struct AnhangErwartet {
  std::string name;
  std::uint64_t groesse;
  std::string typ;
};

// A differing count ends the helper before the loop, which indexes both lists by the same i.
// ASSERT_EQ returns from this function only, so the calling test goes on; it also needs the void
// return type.
void mime_anhaenge_pruefen(const std::vector<Anhang>& ist, const std::vector<AnhangErwartet>& soll) {
  ASSERT_EQ(ist.size(), soll.size());
  for (std::size_t i = 0; i < ist.size(); ++i) {
    EXPECT_EQ(ist[i].name, soll[i].name) << i;
    EXPECT_EQ(ist[i].groesse, soll[i].groesse) << i;
    EXPECT_EQ(ist[i].typ, soll[i].typ) << i;
  }
}

TEST(MimeLesen, AlternativeGivesTextHtmlAndDecodedHeaders) {
  const auto n = mime_fixture_lesen(ALTERNATIVE);
  EXPECT_EQ(n.text, "Grüezi");
  EXPECT_EQ(n.html, "<p>Grüezi</p>");  // the line break before a boundary belongs to it
  EXPECT_EQ(n.von, "Jürg <j@x.ch>");
  EXPECT_EQ(n.an, "a@b.ch, \"B\" <b@c.ch>");
  EXPECT_EQ(n.cc, "c@d.ch");
  EXPECT_EQ(n.betreff, "Grüsse");
  EXPECT_EQ(n.datum, "Tue, 1 Dec 2026 10:00:00 +0100");
  EXPECT_TRUE(n.anhaenge.empty());
}

TEST(MimeLesen, SinglePartsGiveOnlyTheirBody) {
  const auto text = mime_fixture_lesen("Subject: x\n\nnur Text\n");
  // No boundary follows here, so the final line break belongs to the body, and the fixture has
  // made it CRLF.
  EXPECT_EQ(text.text, "nur Text\r\n");
  EXPECT_FALSE(text.html);
  const auto html = mime_fixture_lesen("Content-Type: text/html\n\n<i>x</i>\n");
  EXPECT_EQ(html.text, "");
  EXPECT_EQ(html.html, "<i>x</i>\r\n");
  EXPECT_EQ(html.von, "");
  // A Content-Type without a subtype is read as text/plain.
  for (const char* typ : {"text", "text/", "Text ; charset=utf-8", "/plain"}) {
    const auto ohne = mime_fixture_lesen((std::string("Content-Type: ") + typ + "\n\nohne Untertyp\n").c_str());
    EXPECT_EQ(ohne.text, "ohne Untertyp\r\n") << typ;
    EXPECT_TRUE(ohne.anhaenge.empty()) << typ;
  }
}

TEST(MimeLesen, MixedListsFilenameOnlyAndNamedInlineButNotContentIdImages) {
  for (const char* sprache : {"de", "en"}) {
    sprache_einstellen(sprache);
    const auto n = mime_fixture_lesen(GEMISCHT);
    EXPECT_EQ(n.text, "Siehe Anhang.");
    // Twelve Base64 characters give 9 bytes, or 8 where one of them is padding. The upper-case
    // ATTACHMENT still counts; the GIF is left out since it has neither that word nor a name.
    mime_anhaenge_pruefen(n.anhaenge, {{"bericht.pdf", 9, "application/pdf"}, {"bild.png", 8, "image/png"}});
  }
  sprache_einstellen("de");
}

TEST(MimeLesen, NestedTreeIsWalkedDepthFirst) {
  for (const char* sprache : {"de", "en"}) {
    sprache_einstellen(sprache);
    const auto n = mime_fixture_lesen(VERSCHACHTELT);
    EXPECT_EQ(n.text, "zweiter Text");  // the empty first text/plain is replaced
    EXPECT_EQ(n.html, "<b>innen</b>");
    // Number 1 stays in the list with size 0 although its body does not decode, so the later
    // numbers don't shift. Number 2 is inline and counts only because its filename puts the word
    // into Content-Disposition. Number 3 has neither name nor type and shows the translated
    // fallback and the default text/plain.
    mime_anhaenge_pruefen(n.anhaenge, {{"innen.jpg", 6, "image/jpeg"},
                                       {"kaputt.bin", 0, "application/octet-stream"},
                                       {"attachment.txt", 5, "text/plain"},
                                       {std::string(sprache) == "de" ? "Anhang" : "attachment", 8, "text/plain"}});
  }
  sprache_einstellen("de");
}

TEST(MimeLesen, AttachmentsAreTakenByTheSameNumbers) {
  auto m = mime_parsen(mime_fixture(VERSCHACHTELT));
  ASSERT_TRUE(m);
  // Out of order and with 0 twice, so the result has to follow the request and not the tree.
  const std::uint64_t nummern[] = {3, 0, 0, 2};
  auto r = anhaenge_entnehmen(*m, nummern);
  ASSERT_TRUE(r) << api_fehler_text(r.error());
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0].daten, "ohne Typ");
  EXPECT_EQ((*r)[1].name, "innen.jpg");
  // The length is given because the fifth byte is zero and would end the literal there.
  EXPECT_EQ((*r)[1].daten, std::string("\xff\xd8\xff\xe0\x00\x10", 6));
  EXPECT_EQ((*r)[2].daten, (*r)[1].daten);
  EXPECT_EQ((*r)[3].daten, "hallo");

  struct Fall {
    std::uint64_t nummer;
    ApiFehler::Art art;
    std::string anfang;
  };
  // The message has the numbers 0 to 3, so 4 is the first one out of range; 1 exists but has a
  // broken body.
  const Fall faelle[] = {
      {4, ApiFehler::Art::NotFound, "Nicht gefunden: Anhang nicht gefunden."},
      {1, ApiFehler::Art::Other, "Anhang nicht lesbar: invalid Base64"},
  };
  for (const auto& f : faelle) {
    const std::uint64_t eine[] = {0, f.nummer};
    auto e = anhaenge_entnehmen(*m, eine);
    ASSERT_FALSE(e) << f.nummer;
    EXPECT_EQ(e.error().art, f.art);
    EXPECT_TRUE(api_fehler_text(e.error()).starts_with(f.anfang)) << api_fehler_text(e.error());
  }
}

// The list and the taking read Base64 in pieces; both agree, and both
// refuse what is not canonical, also across the pieces of a large body.
TEST(MimeLesen, Base64BodiesAreStrictWhenListedAndTaken) {
  // 200,002 is 3 * 66,667 + 1, so the encoding ends in "==" and, cut into lines of 76 characters,
  // fills 3,509 of them. The bytes come from a fixed formula, so repeated runs test the same data.
  std::string gross(200'002, '\0');
  for (std::size_t i = 0; i < gross.size(); ++i) gross[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::string gross_b64;
  const std::string roh = base64::kodieren({reinterpret_cast<const std::uint8_t*>(gross.data()), gross.size()});
  for (std::size_t i = 0; i < roh.size(); i += 76) gross_b64 += roh.substr(i, 76) + "\n";
  struct Fall {
    std::string koerper;
    std::optional<std::string> bytes;  // none: not Base64
  };
  // Refused are missing padding, unused bits that aren't zero, padding in the middle and data
  // after it. In "SGFsbG9=" the 9 stands for 61, binary 111101, whose last two bits belong to no
  // byte; the accepted 8 is 60, 111100, with both of them zero.
  const Fall faelle[] = {
      {"SGFsbG8=", "Hallo"},
      {"SGFs\n bG8=\t", "Hallo"},
      {"SGFsbA==", "Hall"},
      {"", ""},
      {gross_b64, gross},
      {"SGFsbG8", std::nullopt},
      {"SGFsbG9=", std::nullopt},
      {"SGFsbB==", std::nullopt},
      {"SG==bG8=", std::nullopt},
      {"SGFs=G8=", std::nullopt},
      {"SGFsbG8=SGFs", std::nullopt},
      {gross_b64 + "@", std::nullopt},
  };
  for (const auto& f : faelle) {
    auto m = mime_parsen(mime_fixture("Content-Type: application/octet-stream; name=\"x.bin\"\n"
                                      "Content-Transfer-Encoding: base64\n\n" + f.koerper + "\n"));
    ASSERT_TRUE(m);
    const auto liste = mime_inhalt_lesen(*m).anhaenge;
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0].groesse, f.bytes ? f.bytes->size() : 0) << f.koerper.substr(0, 20);
    const std::uint64_t null[] = {0};
    auto genommen = anhaenge_entnehmen(*m, null);
    // A listed size of 0 means either an empty body or a broken one; only the taking tells them
    // apart, as with "" and "SGFsbG8".
    ASSERT_EQ(genommen.has_value(), f.bytes.has_value()) << f.koerper.substr(0, 20);
    if (f.bytes) {
      EXPECT_TRUE((*genommen)[0].daten == *f.bytes) << f.koerper.substr(0, 20);
    }
  }
}

TEST(MimeLesen, EmptyBytesAreAMessageWithoutAttachments) {
  auto m = mime_parsen("");
  ASSERT_TRUE(m);
  EXPECT_TRUE(mime_inhalt_lesen(*m).anhaenge.empty());
  // Without attachments even number 0 is not below the count.
  const std::uint64_t null[] = {0};
  auto r = anhaenge_entnehmen(*m, null);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().art, ApiFehler::Art::NotFound);
}

}  // namespace
}  // namespace kv::mail
