/*
 * Checks built messages by reading them with a second, independent MIME implementation:
 * python_liest pipes the bytes to a python3 process and gets the parsed message back as JSON. A
 * test fills an Entwurf, calls nachricht_bauen and compares that JSON, the raw bytes or the
 * envelope fields with literals. The raw byte checks cover what a parser may hide, such as line
 * ends and stray header lines. One test also feeds the message to mime_parsen, which holds the
 * builder and the reader of this program to the same attachment order and names.
 */
#include "mail/mime_bauen.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "mail/mime_lesen.hpp"
#include "platform/prozess.hpp"

namespace kv::mail {
namespace {

// What Python's email package reads from the bytes: top-level headers (name
// and value, in order), defects, and the tree with each leaf's type, charset,
// disposition, file name and content (text decoded, other bytes in hex).
nlohmann::json python_liest(std::string_view bytes) {
  // policy.default yields decoded header values, where Python's older default policy would return
  // the raw encoded words. teil() calls itself for each child of a multipart, so the JSON tree has
  // the shape of the message. An attachment is given in hex even when its type is text, because
  // get_content() would decode its charset and hide the exact bytes.
  static const char* const SKRIPT = R"(
import sys, json, email
from email import policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.default)
def teil(p):
    d = {"typ": p.get_content_type(), "defekte": [type(x).__name__ for x in p.defects]}
    if p.is_multipart():
        d["teile"] = [teil(x) for x in p.iter_parts()]
        return d
    d["charset"] = p.get_param("charset")
    d["disposition"] = p.get_content_disposition()
    d["datei"] = p.get_filename()
    d["name"] = p["Content-Type"].params.get("name") if p["Content-Type"] else None
    d["cte"] = p.get("Content-Transfer-Encoding")
    if p.get_content_maintype() == "text" and d["disposition"] != "attachment":
        d["inhalt"] = p.get_content()
    else:
        d["inhalt"] = p.get_payload(decode=True).hex()
    return d
out = teil(m)
out["kopf"] = [[k, str(v)] for k, v in m.items()]
out["roh_kopf"] = [k for k in m.keys()]
print(json.dumps(out))
)";
  platform::ProzessOptionen o;
  o.eingabe = std::string(bytes);
  auto r = platform::prozess_ausfuehren("python3", {"-c", SKRIPT}, o);
  // EXPECT, not ASSERT: GoogleTest's fatal checks need a function returning void, so a failed run
  // is recorded here and a null JSON returned next.
  EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->fehler_ausgabe : r.error());
  if (!r || r->exit_code != 0) return nullptr;
  return nlohmann::json::parse(r->ausgabe);
}

// The first match wins. The marker for a missing header keeps it apart from one that is present
// but empty.
std::string py_kopf(const nlohmann::json& j, std::string_view name) {
  for (const auto& k : j["kopf"])
    if (k[0] == name) return k[1];
  return "<fehlt>";
}

std::vector<std::string> py_kopfnamen(const nlohmann::json& j) {
  std::vector<std::string> out;
  for (const auto& k : j["kopf"]) out.push_back(k[0]);
  return out;
}

std::string bytes_hex(std::string_view s) {
  static const char* z = "0123456789abcdef";
  std::string out;
  // Unsigned, so that c >> 4 stays within 0 to 15: 0xFF gives "ff", while a negative signed char
  // would index before the table.
  for (unsigned char c : s) {
    out += z[c >> 4];
    out += z[c & 15];
  }
  return out;
}

// Every line ends with CR LF, and no CR or LF stands alone.
bool nur_crlf(std::string_view bytes) {
  // The bounds are tested before a neighbour is read. For "a" CR CR LF the CR at index 1 is
  // followed by another CR, so the result is false.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  // The loop accepts text without a single line end, so the end of the last line is tested
  // separately.
  return !bytes.empty() && bytes.ends_with("\r\n");
}

TEST(MimeBauen, TheFourBodyStructures) {
  // The length is explicit because of the NUL: %PDF, NUL, 0xFF, CR, LF and LF make nine bytes,
  // while a plain literal would end after four. The lone LF at the end would reveal a line-end
  // conversion applied to attachment bytes.
  const std::string binaer("%PDF\x00\xff\r\n\n", 9);
  struct Fall {
    std::optional<std::string> html;
    bool anhang;
    nlohmann::json baum;
  };
  const nlohmann::json text = {{"typ", "text/plain"}, {"charset", "utf-8"}, {"inhalt", "Grüsse"}};
  const nlohmann::json html = {{"typ", "text/html"}, {"charset", "utf-8"}, {"inhalt", "<p>Grüsse</p>"}};
  const nlohmann::json anhang = {{"typ", "application/pdf"}, {"disposition", "attachment"}, {"datei", "Bericht.pdf"},
                                 {"name", "Bericht.pdf"},
                                 {"cte", "base64"}, {"inhalt", bytes_hex(binaer)}};
  const nlohmann::json alternative = {{"typ", "multipart/alternative"}, {"teile", {text, html}}};
  // With and without HTML, with and without an attachment. In the last row the alternative is
  // nested in the mixed part, so text and HTML stay one choice and the attachment stands beside
  // them.
  const Fall faelle[] = {
      {std::nullopt, false, text},
      {"<p>Grüsse</p>", false, alternative},
      {std::nullopt, true, {{"typ", "multipart/mixed"}, {"teile", {text, anhang}}}},
      {"<p>Grüsse</p>", true, {{"typ", "multipart/mixed"}, {"teile", {alternative, anhang}}}},
  };
  Entwurf e;
  e.an = "a@b.ch";
  e.text = "Grüsse";
  for (const auto& f : faelle) {
    // Filled anew for each case, since the vector is moved into nachricht_bauen.
    std::vector<AnhangDaten> anhaenge;
    if (f.anhang) anhaenge.push_back({"Bericht.pdf", "application/pdf", binaer});
    auto n = nachricht_bauen("ich@korvane.ch", e, f.html, std::move(anhaenge));
    ASSERT_TRUE(n) << api_fehler_text(n.error());
    EXPECT_TRUE(nur_crlf(n->bytes())) << ::testing::PrintToString(std::string(n->bytes()));
    const auto j = python_liest(n->bytes());
    // The comparison covers the keys of the expected tree only.
    std::function<void(const nlohmann::json&, const nlohmann::json&)> gleich = [&](const nlohmann::json& soll,
                                                                                   const nlohmann::json& ist) {
      // Runs for each node the recursion reaches, so a defect deep in the tree fails the test too.
      EXPECT_EQ(ist["defekte"], nlohmann::json::array()) << ist.dump();
      for (const auto& [k, v] : soll.items()) {
        if (k == "teile") {
          // ASSERT leaves only this call of the lambda; it keeps the loop below from indexing
          // parts that are not there.
          ASSERT_EQ(ist[k].size(), v.size()) << ist.dump();
          for (std::size_t i = 0; i < v.size(); ++i) gleich(v[i], ist[k][i]);
        } else {
          EXPECT_EQ(ist[k], v) << k << " in " << ist.dump();
        }
      }
    };
    gleich(f.baum, j);
    EXPECT_EQ(py_kopf(j, "MIME-Version"), "1.0");
    EXPECT_EQ(py_kopf(j, "From"), "ich@korvane.ch");
  }
}

TEST(MimeBauen, HeadersAreEncodedAndNoValueAddsAHeaderOrRecipient) {
  Entwurf e;
  e.an = "Jürg Müller <j@x.ch>; b@c.ch";
  // Tries to start a Bcc line from within a display name, as the subject does below.
  e.cc = "Evil\r\nBcc: spion@x.ch <c@d.ch>";
  e.bcc = "geheim@x.ch";
  e.betreff = "Grüsse\r\nBcc: spion@x.ch\r\nX-Boese: 1 " + std::string(120, 'l');
  auto n = nachricht_bauen("ich@korvane.ch", e, std::nullopt,
                           {{"Prüfbericht\r\nX-Boese: 2 ä.pdf", "application/pdf", "x"},
                            {"roh.bin", "kein typ", "y"}});
  ASSERT_TRUE(n) << api_fehler_text(n.error());
  EXPECT_EQ(n->absender, "ich@korvane.ch");
  EXPECT_EQ(n->empfaenger, (std::vector<std::string>{"j@x.ch", "b@c.ch", "c@d.ch", "geheim@x.ch"}));
  // The leading LF limits the header searches to line starts, since the same words may survive
  // inside the subject's value.
  for (const char* s : {"geheim", "\nBcc:", "\nX-Boese:", "\nbcc:"}) EXPECT_EQ(n->bytes().find(s), std::string::npos) << s;
  const auto j = python_liest(n->bytes());
  EXPECT_EQ(py_kopfnamen(j),
            (std::vector<std::string>{"Date", "From", "Subject", "To", "Cc", "Message-ID", "MIME-Version", "Content-Type"}));
  EXPECT_EQ(py_kopf(j, "Message-ID"), n->message_id);
  EXPECT_EQ(py_kopf(j, "To"), "Jürg Müller <j@x.ch>, b@c.ch");
  EXPECT_EQ(py_kopf(j, "Cc"), "c@d.ch");
  // CR and LF vanish without a space in their place, so "Grüsse" and "Bcc:" join.
  EXPECT_EQ(py_kopf(j, "Subject"), "GrüsseBcc: spion@x.chX-Boese: 1 " + std::string(120, 'l'));
  ASSERT_EQ(j["teile"].size(), 3u);
  EXPECT_EQ(j["teile"][1]["datei"], "PrüfberichtX-Boese: 2 ä.pdf");
  EXPECT_EQ(j["teile"][1]["name"], "PrüfberichtX-Boese: 2 ä.pdf");
  EXPECT_EQ(j["teile"][2]["name"], "roh.bin");
  // "kein typ" has no slash and so is no media type; the part gets the generic binary type.
  EXPECT_EQ(j["teile"][2]["typ"], "application/octet-stream");
  // Long and encoded header lines are folded.
  std::size_t zeile = 0;
  // i - anfang counts the CR as well: "ab" CR LF gives 3. RFC 5322 allows 998 characters without
  // CR LF, so the check below is one character stricter.
  for (std::size_t i = 0, anfang = 0; i < n->bytes().size(); ++i)
    if (n->bytes()[i] == '\n') {
      zeile = std::max(zeile, i - anfang);
      anfang = i + 1;
    }
  EXPECT_LE(zeile, 998u);
  // Our own reader numbers what we built and takes the names back.
  auto m = mime_parsen(std::string(n->bytes()));
  ASSERT_TRUE(m);
  const auto gelesen = mime_inhalt_lesen(*m).anhaenge;
  ASSERT_EQ(gelesen.size(), 2u);
  EXPECT_EQ(gelesen[0].name, "PrüfberichtX-Boese: 2 ä.pdf");
  EXPECT_EQ(gelesen[1].name, "roh.bin");
}

TEST(MimeBauen, TextLineEndsOfEveryKindGoOutAsCrlf) {
  Entwurf e;
  e.an = "a@b.ch";
  // Mixes LF, CRLF, a lone CR and an empty line; nur_crlf fails if a bare one passes through. The
  // attachment's own line ends travel inside Base64.
  e.text = "eins\nzwei\r\ndrei\rvier\n\nfünf";
  for (const std::optional<std::string>& html : {std::optional<std::string>(), std::optional<std::string>("<p>a</p>\n<p>b</p>\r")}) {
    auto n = nachricht_bauen("ich@korvane.ch", e, html, {{"a.txt", "text/plain", "x\ny\r"}});
    ASSERT_TRUE(n) << api_fehler_text(n.error());
    EXPECT_TRUE(nur_crlf(n->bytes())) << ::testing::PrintToString(std::string(n->bytes()));
  }
}

TEST(MimeBauen, ARepliesThreadHeadersComeFromTheAnsweredMessage) {
  Entwurf e;
  // The comma inside the quotes must not split the entry into two addresses.
  e.an = "\"Müller, Hans\" <h@firma.ch>";
  auto neu = nachricht_bauen("ich@korvane.ch", e, std::nullopt, {});
  ASSERT_TRUE(neu) << api_fehler_text(neu.error());
  const auto j_neu = python_liest(neu->bytes());
  EXPECT_EQ(py_kopf(j_neu, "To"), "\"Müller, Hans\" <h@firma.ch>");
  EXPECT_EQ(py_kopf(j_neu, "Message-ID"), neu->message_id);
  EXPECT_EQ(py_kopf(j_neu, "In-Reply-To"), "<fehlt>");
  EXPECT_EQ(py_kopf(j_neu, "References"), "<fehlt>");

  e.antwortAuf = AntwortAuf{"<orig@firma.ch>", "<a@x> <b@y>"};
  auto antwort = nachricht_bauen("ich@korvane.ch", e, std::nullopt, {});
  ASSERT_TRUE(antwort) << api_fehler_text(antwort.error());
  const auto j = python_liest(antwort->bytes());
  EXPECT_EQ(py_kopf(j, "In-Reply-To"), "<orig@firma.ch>");
  // The answered message's ID is appended to the references it carried itself.
  EXPECT_EQ(py_kopf(j, "References"), "<a@x> <b@y> <orig@firma.ch>");
  EXPECT_NE(antwort->message_id, neu->message_id);

  // An ID broken by CR LF is dropped, not repaired, and the build still succeeds.
  e.antwortAuf = AntwortAuf{"<kaputt\r\nBcc: x@y>", "<a@x>"};
  auto kaputt = nachricht_bauen("ich@korvane.ch", e, std::nullopt, {});
  ASSERT_TRUE(kaputt);
  EXPECT_EQ(py_kopf(python_liest(kaputt->bytes()), "In-Reply-To"), "<fehlt>");
  EXPECT_EQ(kaputt->bytes().find("Bcc"), std::string::npos);
}

TEST(MimeBauen, AddressFaultsComeBeforeAnythingIsBuilt) {
  struct Fall {
    const char* eigene;
    const char* an;
    const char* cc;
    const char* meldung_anfang;
  };
  // The second row holds only separators: the list has no faulty entry but yields no recipient.
  // The last two rows expect the offending entry to be named, once from To and once from Cc.
  const Fall faelle[] = {
      {"kein-at", "a@b.ch", "", "Eigene Adresse ungültig: "},
      {"ich@x.ch", " ,; ", "", "Empfängeradresse ungültig."},
      {"ich@x.ch", "a@b.ch, ohne", "", "Adresse ungültig: ohne"},
      {"ich@x.ch", "a@b.ch", "x", "Adresse ungültig: x"},
  };
  for (const auto& f : faelle) {
    Entwurf e;
    e.an = f.an;
    e.cc = f.cc;
    auto n = nachricht_bauen(f.eigene, e, std::nullopt, {});
    ASSERT_FALSE(n) << f.an;
    EXPECT_TRUE(api_fehler_text(n.error()).starts_with(f.meldung_anfang)) << api_fehler_text(n.error());
  }
}

}  // namespace
}  // namespace kv::mail
