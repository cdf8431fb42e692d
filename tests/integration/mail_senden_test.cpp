// Sending mail in process: the SMTP route against the aiosmtpd sink (STARTTLS
// and implicit TLS, AUTH required) with the sent copy in dovecot, the Graph
// route against the Graph stand-in, and the account test.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "basis/sprache.hpp"
#include "app/zustaende.hpp"
#include "fake_graph.hpp"
#include "mail/konto_pruefen.hpp"
#include "mail/nachricht_holen.hpp"
#include "mail/oauth.hpp"
#include "mail/senden.hpp"
#include "mail/smtp.hpp"
#include "mail/zugangs_cache.hpp"
#include "mail_peers.hpp"
#include "smtp_senke.hpp"
#include "util/base64.hpp"

namespace kvtest {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Decodes the raw message bytes that the sink reports as base64 in `daten`. Input that fails the
// strict decoding becomes an empty string, which nur_crlf rejects, so a broken report cannot pass
// as a well-formed mail.
std::string senden_roh(const Json& brief) {
  auto b = kv::base64::streng_lesen(brief["daten"].get<std::string>());
  return b ? std::string(b->begin(), b->end()) : "";
}

std::vector<std::string> kopf_namen(const Json& brief) {
  std::vector<std::string> out;
  for (const auto& k : brief["zerlegt"]["kopf"]) out.push_back(k[0].get<std::string>());
  return out;
}

// Gives the first header of that exact name. A repeated header stays hidden here, so tests that
// care about duplicates count the entries of kopf_namen instead. A missing header yields the
// marker `<fehlt>`, which then shows up in the failed comparison.
std::string kopf_wert(const Json& brief, const std::string& name) {
  for (const auto& k : brief["zerlegt"]["kopf"])
    if (k[0] == name) return k[1].get<std::string>();
  return "<fehlt>";
}

// Turns success into the text `<ok>`, so that one string comparison covers both outcomes and a
// failed expectation prints the real error text.
template <class T>
std::string senden_fehlertext(const std::expected<T, kv::ApiFehler>& r) {
  return r ? "<ok>" : kv::api_fehler_text(r.error());
}

// The messages of a dovecot maildir folder: (file name, bytes as saved, with
// CRLF line ends).
std::vector<std::pair<std::string, std::string>> maildir_lesen(const fs::path& ordner) {
  std::vector<std::pair<std::string, std::string>> out;
  // Both maildir subfolders are read, because a message may lie in either. A folder that does not
  // exist yet simply adds nothing, so an account without a sent copy gives an empty list. The
  // order follows the directory iterator and is unspecified; callers with several messages must
  // search by content.
  for (const auto* unter : {"new", "cur"})
    if (fs::exists(ordner / unter))
      for (const auto& e : fs::directory_iterator(ordner / unter))
        out.emplace_back(e.path().filename().string(), kv::testing::read_text(e.path()));
  return out;
}

// Every line ends with CR LF, and no CR or LF stands alone.
bool nur_crlf(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The end of the buffer is tested before `bytes[i + 1]` is read. "a\r\n" passes, while "a\r"
    // and "a\rb" fail here and "a\nb" fails on the next check.
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  // Empty input counts as a failure, otherwise a mail that could not be decoded would pass without
  // a single byte having been checked.
  return !bytes.empty();
}

// Drafts are written with LF while mail travels with CR LF, so decoded text parts go through this
// before they are compared with the draft.
std::string ohne_cr(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

// A loader for drafts that forward nothing. If it is called after all, ADD_FAILURE marks the test
// as failed but does not stop it, and the empty list lets the sending run on to its own checks.
kv::mail::WeiterLader ohne_weiterleitung() {
  return [](kv::app::AppState&, std::string_view, const kv::mail::Weiterleitung&)
             -> std::expected<std::vector<kv::mail::GeladenerAnhang>, kv::ApiFehler> {
    ADD_FAILURE() << "nothing forwarded in these tests";
    return {};
  };
}

const MailNutzer BERTA{"berta@example.org", "s3cret"};

// dovecot for the sent copy and a STARTTLS sink that wants BERTA's password.
struct SmtpSenden : ::testing::Test {
  // Members are built in this order and destroyed in reverse. The folder has to come first because
  // the certificates, dovecot and the sink are all placed below it, and it must outlive them.
  kv::testing::TempOrdner ordner;
  kvfake::Zertifikate z = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  kv::testing::Umgebung ca{"KORVANE_MAIL_CA", z.ca.string()};
  DovecotPeer dovecot{ordner.pfad() / "dovecot", z, {BERTA}};
  SmtpSenke senke{ordner.pfad() / "senke", z, {{"art", "starttls"}, {"nutzer", {{BERTA.name, BERTA.passwort}}},
                                               {"abweisen", {"niemand@example.org"}}}};

  // The tests compare whole German error texts, so the language has to be set before each of them.
  void SetUp() override { kv::sprache_einstellen("de"); }
  // The time limit is set without reference to any state object, so a test that shortens it would
  // pass the short limit on to the tests after it in the same process. Putting it back here also
  // works when a test stops early at an ASSERT.
  void TearDown() override { kv::mail::smtp_frist_setzen(std::chrono::seconds(60)); }

  // An application state with these accounts and an empty picker set.
  static std::unique_ptr<MailStand> stand_mit(const std::vector<MailKontoDaten>& konten) {
    auto s = std::make_unique<MailStand>(konten);
    s->st.mail = std::make_shared<kv::app::MailZustand>();
    // The fresh mail state has to be given the vault of the application state, since the one is
    // created separately from the other.
    s->st.mail->tresor = s->st.tresor;
    return s;
  }
  // Only the SMTP target changes from test to test; IMAP points at the fixture's dovecot, so the
  // sent copy can be looked for in gesendet_ordner. Tests that need another IMAP target or
  // password change the returned copy.
  MailKontoDaten berta(const std::string& smtp) const {
    MailKontoDaten k{BERTA.name, BERTA.passwort, imap_ziel(dovecot.port())};
    k.smtp = smtp;
    return k;
  }
  fs::path gesendet_ordner() const { return ordner.pfad() / "dovecot" / "mail" / BERTA.name / "Maildir" / ".Sent"; }
  // Binary mode keeps the bytes as given. The name is used unaltered, so it may hold umlauts or
  // even line breaks. The file is not entered in the picker set; a test must do that itself before
  // it attaches the file.
  fs::path datei(const std::string& name, const std::string& inhalt) const {
    auto p = ordner.pfad() / name;
    std::ofstream(p, std::ios::binary) << inhalt;
    return p;
  }
};

TEST_F(SmtpSenden, FourBodyStructuresArriveWithBccOnlyInTheEnvelopeAndTheSameBytesFiled) {
  auto stand = stand_mit({berta(senke.ziel("starttls"))});
  // The length is given explicitly because the content holds a zero byte. Built from the bare
  // literal, the string would end after the 9 bytes before it, and the test would no longer show
  // that binary data survives.
  const std::string pdf = std::string("%PDF-1.4\n\0\xff binär", 17);
  const auto bericht = datei("Bericht ü.pdf", pdf);
  // One row for each combination of HTML and attachment. The third row has HTML made of white
  // space only, which must count as no HTML: its expected structure has no multipart/alternative.
  struct Fall {
    std::optional<std::string> html;
    bool anhang;
    std::string struktur;
  } faelle[] = {
      {std::nullopt, false, "text/plain"},
      {"<p>Grüße</p>", false, "multipart/alternative(text/plain,text/html)"},
      {" \n\t", true, "multipart/mixed(text/plain,application/pdf)"},
      {"<p>Grüße</p>", true, "multipart/mixed(multipart/alternative(text/plain,text/html),application/pdf)"},
  };
  // The sink and the Sent folder are shared by all rows and keep what they received, so the
  // expected number of messages grows from 1 to 4.
  std::size_t n = 0;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.struktur);
    kv::mail::Entwurf e;
    // Semicolon and comma both separate addresses, and the trailing comma must not produce an
    // empty recipient. The header check below expects the list rewritten with ", " between the
    // entries.
    e.an = "Zoë Muster <zoe@example.org>; carl@example.org,";
    e.cc = "cc@example.org";
    e.bcc = "geheim@example.org";
    e.betreff = "Grüße aus Zürich";
    e.text = "Hallo Zoë,\nschöne Grüße.\n";
    e.html = f.html;
    std::vector<std::string> anhaenge;
    if (f.anhang) {
      // A successful sending takes the path out of the picker set, so it has to be entered again
      // for each row with an attachment.
      stand->st.mail->gewaehlte_anhaenge.einfuegen(bericht.string());
      // The same path is passed twice on purpose. The expected structures name a single
      // application/pdf part, so a duplicate must be attached only once.
      anhaenge = {bericht.string(), bericht.string()};
    }
    auto r = kv::mail::mail_senden_kern(stand->st, stand->ids[0], e, std::nullopt, anhaenge, ohne_weiterleitung());
    ASSERT_TRUE(r) << senden_fehlertext(r);
    EXPECT_FALSE(stand->st.mail->gewaehlte_anhaenge.enthaelt(bericht.string()));

    auto post = senke.post();
    ASSERT_EQ(post.size(), ++n);
    const auto& brief = post.back();
    EXPECT_EQ(brief["mail_from"], BERTA.name);
    // The envelope lists To, Cc and Bcc in this order. This is the one place where the Bcc address
    // may appear; the header count below makes sure that it is not in the message itself.
    EXPECT_EQ(brief["rcpt_tos"], Json({"zoe@example.org", "carl@example.org", "cc@example.org", "geheim@example.org"}));
    EXPECT_EQ(brief["zerlegt"]["struktur"], f.struktur);
    const auto namen = kopf_namen(brief);
    EXPECT_EQ(std::count(namen.begin(), namen.end(), "Bcc"), 0);
    EXPECT_EQ(std::count(namen.begin(), namen.end(), "Message-ID"), 1);
    // The address domain of the sender, here example.org, must form the right-hand side of the
    // generated Message-ID.
    EXPECT_TRUE(kopf_wert(brief, "Message-ID").ends_with("@example.org>")) << kopf_wert(brief, "Message-ID");
    EXPECT_EQ(std::count(namen.begin(), namen.end(), "In-Reply-To"), 0);
    EXPECT_EQ(kopf_wert(brief, "From"), BERTA.name);
    EXPECT_EQ(kopf_wert(brief, "To"), "Zoë Muster <zoe@example.org>, carl@example.org");
    EXPECT_EQ(kopf_wert(brief, "Cc"), "cc@example.org");
    EXPECT_EQ(kopf_wert(brief, "Subject"), "Grüße aus Zürich");
    EXPECT_EQ(kopf_wert(brief, "MIME-Version"), "1.0");
    const auto& teile = brief["zerlegt"]["teile"];
    // The plain text comes first among the parts in all four rows, also where an HTML alternative
    // follows it.
    EXPECT_EQ(ohne_cr(teile[0]["text"].get<std::string>()), e.text);
    if (f.anhang) {
      EXPECT_EQ(teile.back()["dateiname"], "Bericht ü.pdf");
      EXPECT_EQ(teile.back()["base64"], kv::base64::kodieren({reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()}));
    }
    // The sent copy: the same bytes, CR for CR, seen.
    EXPECT_TRUE(nur_crlf(senden_roh(brief)));
    auto kopien = maildir_lesen(gesendet_ordner());
    ASSERT_EQ(kopien.size(), n);
    // The copy is found by its bytes rather than by position, because the directory gives no
    // dependable order once several messages lie there.
    auto kopie = std::find_if(kopien.begin(), kopien.end(), [&](const auto& k) { return k.second == senden_roh(brief); });
    ASSERT_NE(kopie, kopien.end()) << ::testing::PrintToString(senden_roh(brief)) << "\n----\n"
                                   << ::testing::PrintToString(kopien.back().second);
    // In maildir file names the flags follow ":2,", and S stands for seen. The check looks for S
    // directly after the comma, so a further flag sorted before it, such as F, would make it fail.
    EXPECT_NE(kopie->first.find(":2,S"), std::string::npos) << kopie->first;
  }
}

TEST_F(SmtpSenden, LinesOfADotAndLongLinesArriveUnchanged) {
  auto stand = stand_mit({berta(senke.ziel("starttls"))});
  kv::mail::Entwurf e;
  e.an = "zoe@example.org";
  // A line with a single dot ends the data phase of SMTP unless the sender doubles the dot, so
  // without that step the mail would break off at its first line. The 2500 characters without a
  // break force an encoding that splits long lines on the way and joins them again on reading.
  e.text = ".\n..zwei Punkte\n. danach\n" + std::string(2500, 'x') + "\n.\nEnde\n";
  auto r = kv::mail::mail_senden_kern(stand->st, stand->ids[0], e, std::nullopt, {}, ohne_weiterleitung());
  ASSERT_TRUE(r) << senden_fehlertext(r);
  auto post = senke.post();
  ASSERT_EQ(post.size(), 1u);
  EXPECT_EQ(ohne_cr(post[0]["zerlegt"]["teile"][0]["text"].get<std::string>()), e.text);
  const std::string roh = senden_roh(post[0]);
  std::size_t laengste = 0;
  for (std::size_t i = 0, anfang = 0; i < roh.size(); ++i)
    if (roh[i] == '\n') {
      // The length counts everything before the LF, the CR included: in "ab\r\n" the LF is at
      // index 3, which gives 3. The bound of 999 therefore means 998 characters plus the CR.
      laengste = std::max(laengste, i - anfang);
      anfang = i + 1;
    }
  EXPECT_LE(laengste, 999u);
  // The sent copy holds the same bytes, the lone dots included.
  auto kopien = maildir_lesen(gesendet_ordner());
  ASSERT_EQ(kopien.size(), 1u);
  EXPECT_EQ(kopien[0].second, roh);
}

// A reply to a sender whose display name holds a comma, built from what
// mail_nachricht gave of the answered message.
TEST_F(SmtpSenden, AReplyToANameWithACommaArrivesWithItsThreadHeaders) {
  dovecot.fuellen(BERTA, {{"INBOX",
                           {{"From: \"M\xc3\xbcller, Hans\" <hans@example.org>\nSubject: Frage\n"
                             "Message-ID: <frage-1@example.org>\nReferences: <start@example.org>\n\nWie geht es?\n",
                             ""}}}});
  auto stand = stand_mit({berta(senke.ziel("starttls"))});
  // Loads the message through the same path as the application, so the reply below rests on the
  // fields really produced and not on values written by hand.
  auto gelesen = kv::mail::mail_nachricht_laden(stand->st, stand->ids[0], "INBOX", "1");
  ASSERT_TRUE(gelesen) << senden_fehlertext(gelesen);
  const auto j = kv::mail::nachricht_json(*gelesen);
  EXPECT_EQ(j["messageId"], "<frage-1@example.org>");
  EXPECT_EQ(j["referenzen"], "<start@example.org>");
  // The draft as the page sends it.
  auto e = kv::mail::entwurf_aus_text(
      Json({{"an", j["von"]}, {"betreff", "AW: Frage"}, {"text", "Gut."},
            {"antwortAuf", {{"messageId", j["messageId"]}, {"referenzen", j["referenzen"]}}}})
          .dump());
  ASSERT_TRUE(e) << e.error();
  auto r = kv::mail::mail_senden_kern(stand->st, stand->ids[0], *e, std::nullopt, {}, ohne_weiterleitung());
  ASSERT_TRUE(r) << senden_fehlertext(r);
  auto post = senke.post();
  ASSERT_EQ(post.size(), 1u);
  // The comma inside the quoted name must not split the address. If it did, the first piece would
  // be no valid address and the reply would be refused.
  EXPECT_EQ(post[0]["rcpt_tos"], Json({"hans@example.org"}));
  EXPECT_EQ(kopf_wert(post[0], "To"), "\"Müller, Hans\" <hans@example.org>");
  EXPECT_EQ(kopf_wert(post[0], "In-Reply-To"), "<frage-1@example.org>");
  // References is the chain of the answered message followed by its own Message-ID, in that order.
  EXPECT_EQ(kopf_wert(post[0], "References"), "<start@example.org> <frage-1@example.org>");
  // The id is generated while sending, so it is read from the delivered mail and then searched for
  // in the filed copy. Both must carry the same one for later replies to match.
  const std::string id = kopf_wert(post[0], "Message-ID");
  auto kopien = maildir_lesen(gesendet_ordner());
  ASSERT_EQ(kopien.size(), 1u);
  EXPECT_NE(kopien[0].second.find("Message-ID: " + id + "\r\n"), std::string::npos) << kopien[0].second;
}

TEST_F(SmtpSenden, LineBreaksInSubjectNamesAndFileNamesAddNoHeaderOrRecipient) {
  auto stand = stand_mit({berta(senke.ziel("starttls"))});
  // The file name itself holds a line break, which would start a new header line in the attachment
  // part if it were written out unaltered.
  const auto name = datei("a\r\nBcc: dieb@example.org.txt", "x");
  stand->st.mail->gewaehlte_anhaenge.einfuegen(name.string());
  kv::mail::Entwurf e;
  e.an = "\"Zoe\r\nBcc: dieb@example.org\" <zoe@example.org>";
  e.betreff = "Hallo\r\nBcc: dieb@example.org\r\nX-Extra: 1";
  e.text = "t";
  auto r = kv::mail::mail_senden_kern(stand->st, stand->ids[0], e, std::nullopt, std::vector{name.string()},
                                      ohne_weiterleitung());
  ASSERT_TRUE(r) << senden_fehlertext(r);
  auto post = senke.post();
  ASSERT_EQ(post.size(), 1u);
  EXPECT_EQ(post[0]["rcpt_tos"], Json({"zoe@example.org"}));
  // Compares the complete list of header names in order, so an injected header of whatever name is
  // noticed. Empty fields leave no trace either: there is no Cc in the list.
  EXPECT_EQ(kopf_namen(post[0]),
            (std::vector<std::string>{"Date", "From", "Subject", "To", "Message-ID", "MIME-Version", "Content-Type"}))
      << post[0]["zerlegt"].dump();
  // Looks at the raw bytes as well, which covers the headers of the individual parts. The text
  // "Bcc:" may remain inside a line; it only must not stand at the start of one.
  EXPECT_EQ(senden_roh(post[0]).find("\nBcc:"), std::string::npos);
  EXPECT_EQ(senden_roh(post[0]).find("\nX-Extra:"), std::string::npos);
}

TEST_F(SmtpSenden, AForwardCarriesTheChosenAttachmentsOfTheForwardedMessage) {
  dovecot.fuellen(BERTA, {{"INBOX",
                           {{"From: x@example.org\nSubject: Belege\nMIME-Version: 1.0\n"
                             "Content-Type: multipart/mixed; boundary=\"m1\"\n\n--m1\nContent-Type: text/plain\n\nText\n"
                             "--m1\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"a.pdf\"\n"
                             "Content-Transfer-Encoding: base64\n\nJVBERi0x\n"
                             "--m1\nContent-Type: image/png; name=\"b.png\"\nContent-Disposition: attachment\n"
                             "Content-Transfer-Encoding: base64\n\niVBO\n--m1--\n",
                             ""}}}});
  auto stand = stand_mit({berta(senke.ziel("starttls"))});
  kv::mail::Entwurf e;
  e.an = "zoe@example.org";
  e.betreff = "WG: Belege";
  e.text = "siehe unten";
  // Attachments are numbered from 0: a.pdf is 0 and b.png is 1. The chosen one has its name only
  // in Content-Type and not in Content-Disposition, and it must still arrive as b.png.
  e.weiter = kv::mail::Weiterleitung{"INBOX", "1", {1}};
  auto r = kv::mail::mail_senden_kern(stand->st, stand->ids[0], e, std::nullopt, {}, kv::mail::weiterleitung_laden);
  ASSERT_TRUE(r) << senden_fehlertext(r);
  auto post = senke.post();
  ASSERT_EQ(post.size(), 1u);
  const auto& teile = post[0]["zerlegt"]["teile"];
  EXPECT_EQ(post[0]["zerlegt"]["struktur"], "multipart/mixed(text/plain,image/png)");
  EXPECT_EQ(teile.back()["dateiname"], "b.png");
  EXPECT_EQ(teile.back()["base64"], "iVBO");

  // Index 2 lies just past the two attachments. The sending must fail as a whole instead of
  // leaving the attachment out, so the sink still holds one mail afterwards.
  e.weiter = kv::mail::Weiterleitung{"INBOX", "1", {2}};
  EXPECT_EQ(senden_fehlertext(kv::mail::mail_senden_kern(stand->st, stand->ids[0], e, std::nullopt, {},
                                                          kv::mail::weiterleitung_laden)),
            "Nicht gefunden: Anhang nicht gefunden.");
  EXPECT_EQ(senke.post().size(), 1u);
}

TEST_F(SmtpSenden, RefusalsComeBackAsTextsAndLeaveThePickerSet) {
  const fs::path anhang = datei("a.txt", "a");
  // Sends with a fresh state and one picked attachment and returns the outcome as text. On the way
  // it checks the rule for the picker set: the path stays after a refusal, so that the user can
  // try again, and goes after a success.
  auto pruefen = [&](const std::vector<MailKontoDaten>& konten, const kv::mail::Entwurf& e,
                     const std::optional<std::string>& von) {
    auto stand = stand_mit(konten);
    stand->st.mail->gewaehlte_anhaenge.einfuegen(anhang.string());
    auto r = kv::mail::mail_senden_kern(stand->st, stand->ids[0], e, von, std::vector{anhang.string()},
                                        ohne_weiterleitung());
    EXPECT_EQ(stand->st.mail->gewaehlte_anhaenge.enthaelt(anhang.string()), !r);
    return senden_fehlertext(r);
  };
  kv::mail::Entwurf gut;
  gut.an = "zoe@example.org";
  auto an = [&](std::string text) {
    kv::mail::Entwurf e;
    e.an = std::move(text);
    return e;
  };
  auto falsches_passwort = berta(senke.ziel("starttls"));
  falsches_passwort.passwort = "falsch";
  auto ohne_passwort = berta(senke.ziel("starttls"));
  // A password of blanks only must be treated like a missing one, before any login is tried.
  ohne_passwort.passwort = "   ";
  kv::testing::TempOrdner leer;
  SmtpSenke stumm(leer.pfad(), z, {{"art", "stumm"}});
  // Short enough to keep the test quick. It ends both the server that sends no greeting and the
  // connect that is never answered, and the first of these names the 1500 ms in its text.
  kv::mail::smtp_frist_setzen(std::chrono::milliseconds(1500));

  EXPECT_EQ(pruefen({falsches_passwort}, gut, std::nullopt),
            "Senden fehlgeschlagen: authentication failed: 535 5.7.8 Authentication credentials invalid");
  // One refused recipient fails the whole sending. The check for an empty sink further down shows
  // that the accepted address did not get the mail either.
  EXPECT_EQ(pruefen({berta(senke.ziel("starttls"))}, an("zoe@example.org, niemand@example.org"), std::nullopt),
            "Senden fehlgeschlagen: recipient niemand@example.org refused: 550 5.1.1 mailbox unavailable");
  EXPECT_EQ(pruefen({berta(stumm.ziel("starttls"))}, gut, std::nullopt),
            "Senden fehlgeschlagen: no greeting: no answer from the server within 1500 ms");
  // Here the client starts TLS at once while the sink expects a plain start with STARTTLS. Only
  // the beginning of the text is compared, because the rest comes from the TLS library and may
  // vary.
  EXPECT_EQ(pruefen({berta(senke.ziel("ssl"))}, gut, std::nullopt).rfind("Senden fehlgeschlagen: TLS handshake failed:", 0), 0u);
  // A certificate of another CA, with implicit TLS and with STARTTLS; a
  // server without STARTTLS. None of them sees the password.
  auto fremd = kvfake::test_ca_erzeugen(leer.pfad() / "fremd", "Other CA");
  SmtpSenke fremd_ssl(leer.pfad() / "fs", fremd, {{"art", "ssl"}, {"nutzer", {{BERTA.name, BERTA.passwort}}}});
  SmtpSenke fremd_start(leer.pfad() / "ft", fremd, {{"art", "starttls"}, {"nutzer", {{BERTA.name, BERTA.passwort}}}});
  SmtpSenke klar(leer.pfad() / "kl", z, {{"art", "klar"}, {"nutzer", {{BERTA.name, BERTA.passwort}}}});
  EXPECT_EQ(pruefen({berta(fremd_ssl.ziel("ssl"))}, gut, std::nullopt)
                .rfind("Senden fehlgeschlagen: TLS handshake failed: certificate verify failed", 0),
            0u);
  EXPECT_EQ(pruefen({berta(fremd_start.ziel("starttls"))}, gut, std::nullopt)
                .rfind("Senden fehlgeschlagen: TLS handshake failed: certificate verify failed", 0),
            0u);
  EXPECT_EQ(pruefen({berta(klar.ziel("starttls"))}, gut, std::nullopt),
            "Senden fehlgeschlagen: the server does not offer STARTTLS");
  for (const auto* s : {&fremd_ssl, &fremd_start, &klar}) {
    // These servers would accept the correct password, so an empty login log means that the client
    // broke off by itself before signing in.
    EXPECT_TRUE(s->auth().empty());
    EXPECT_TRUE(s->post().empty());
  }
  // A host that never answers the connect: the same limit ends it.
  VollerLauscher voll;
  EXPECT_EQ(pruefen({berta("127.0.0.1|" + std::to_string(voll.port) + "|starttls")}, gut, std::nullopt),
            "Senden fehlgeschlagen: timed out");
  // Earlier cases did sign in, for instance the one with the refused recipient, so the log is not
  // empty. The next four refusals must leave its length unchanged, which shows that they are
  // decided locally before a login.
  const auto vorher = senke.auth().size();
  EXPECT_EQ(pruefen({ohne_passwort}, gut, std::nullopt), "Kein Passwort hinterlegt.");
  EXPECT_EQ(pruefen({berta(senke.ziel("starttls"))}, an(" ; , ;"), std::nullopt), "Empfängeradresse ungültig.");
  // A single malformed address stops the mail for all recipients, and the text names the one at
  // fault. The Graph route differs here: it drops entries without an @.
  EXPECT_EQ(pruefen({berta(senke.ziel("starttls"))}, an("zoe@example.org, kaputt"), std::nullopt),
            "Adresse ungültig: kaputt");
  EXPECT_EQ(pruefen({berta(senke.ziel("starttls"))}, gut, "chef@example.org"),
            "Absender nicht möglich: chef@example.org – über SMTP sendet dieses Konto nur als berta@example.org.");
  EXPECT_EQ(senke.auth().size(), vorher);
  EXPECT_TRUE(senke.post().empty());

  // The own address as `von` is honoured.
  EXPECT_EQ(pruefen({berta(senke.ziel("starttls"))}, gut, " BERTA@example.org "), "<ok>");
}

TEST_F(SmtpSenden, ImplicitTlsPrefersPlainFallsBackToLoginAndAFailedCopyFailsNothing) {
  kv::testing::TempOrdner t;
  SmtpSenke beide(t.pfad() / "a", z, {{"art", "ssl"}, {"nutzer", {{BERTA.name, BERTA.passwort}}}});
  SmtpSenke nur_login(t.pfad() / "b", z, {{"art", "ssl"}, {"nutzer", {{BERTA.name, BERTA.passwort}}}, {"ohne", {"PLAIN"}}});
  kv::mail::Entwurf e;
  e.an = "zoe@example.org";
  e.text = "x";
  for (auto* s : {&beide, &nur_login}) {
    // IMAP unreachable: no sent copy, still a success.
    auto konto = berta(s->ziel("ssl"));
    // Nothing listens on this port, so filing the copy cannot work. The mail has already been
    // delivered by then, and reporting an error would invite the user to send it twice.
    konto.imap = imap_ziel(kv::testing::freier_port());
    auto stand = stand_mit({konto});
    auto r = kv::mail::mail_senden_kern(stand->st, stand->ids[0], e, std::nullopt, {}, ohne_weiterleitung());
    EXPECT_TRUE(r) << senden_fehlertext(r);
    EXPECT_EQ(s->post().size(), 1u);
  }
  // The log must hold exactly one entry. A failed attempt before the successful one would appear
  // as a further entry and fail the comparison.
  EXPECT_EQ(beide.auth(), std::vector<std::string>{"PLAIN berta@example.org ok"});
  EXPECT_EQ(nur_login.auth(), std::vector<std::string>{"LOGIN berta@example.org ok"});
  EXPECT_TRUE(maildir_lesen(gesendet_ordner()).empty());
}

TEST_F(SmtpSenden, OAuthAccountsSignInWithXoauth2Only) {
  kv::testing::TempOrdner t;
  // The sink accepts the password as well as the token. A client that wrongly used the stored
  // password would thus succeed, and only the login log at the end would show it.
  SmtpSenke senke_o(t.pfad(), z, {{"art", "starttls"}, {"nutzer", {{BERTA.name, "pw"}}}, {"tokens", {{BERTA.name, "tok-1"}}}});
  auto konto = berta(senke_o.ziel("starttls"));
  konto.anbieter = "gmail";
  konto.auth = "oauth2";
  konto.passwort = "pw";
  konto.oauth_refresh = "refresh";
  auto stand = stand_mit({konto});
  // The token is stored under the account and the provider's scopes, so sending finds it there and
  // need not redeem the refresh token. Other scopes would miss the entry.
  kv::mail::zugangs_cache_einfuegen(stand->st.mail->zugang, stand->ids[0], kv::mail::oauth_anbieter("gmail")->scopes,
                                    kv::Geheim("tok-1"), 3600);
  kv::mail::Entwurf e;
  e.an = "zoe@example.org";
  auto r = kv::mail::mail_senden_kern(stand->st, stand->ids[0], e, std::nullopt, {}, ohne_weiterleitung());
  EXPECT_TRUE(r) << senden_fehlertext(r);
  EXPECT_EQ(senke_o.auth(), std::vector<std::string>{"XOAUTH2 berta@example.org ok"});
}

TEST_F(SmtpSenden, AccountTestGivesThreeOutcomesWithTheTwoBlankSeparator) {
  // A port without a listener, which refuses the connection at once instead of waiting for a
  // limit.
  const std::string zu = imap_ziel(kv::testing::freier_port());
  kv::testing::TempOrdner leer;
  SmtpSenke stumm(leer.pfad(), z, {{"art", "stumm"}});
  kv::mail::smtp_frist_setzen(std::chrono::milliseconds(1500));
  auto konto = [&](const std::string& imap, const std::string& smtp) {
    auto k = berta(smtp);
    k.imap = imap;
    return k;
  };
  const std::string imap_text = "IMAP: Server nicht erreichbar: Connection refused";
  const std::string stille = "SMTP: no greeting: no answer from the server within 1500 ms";
  struct Fall {
    MailKontoDaten konto;
    bool imap, smtp;
    std::string meldung;
  } faelle[] = {
      {konto(imap_ziel(dovecot.port()), senke.ziel("starttls")), true, true, "IMAP und SMTP erfolgreich verbunden."},
      {konto(zu, senke.ziel("starttls")), false, true, imap_text},
      {konto(imap_ziel(dovecot.port()), stumm.ziel("starttls")), true, false, stille},
      {konto(zu, stumm.ziel("starttls")), false, false, imap_text + "  " + stille},
  };
  for (const auto& f : faelle) {
    auto stand = stand_mit({f.konto});
    auto r = kv::mail::mail_konto_testen(stand->st, stand->ids[0]);
    // A server that cannot be reached is a result of the test and not an error of the call, so a
    // value is expected here even where both flags are false.
    ASSERT_TRUE(r) << senden_fehlertext(r);
    // Compares the serialised text, so the order of the keys counts too. An ordinary
    // nlohmann::json would sort them and put `meldung` before `smtpOk`.
    EXPECT_EQ(kv::mail::mail_test_json(*r).dump(),
              nlohmann::ordered_json({{"imapOk", f.imap}, {"smtpOk", f.smtp}, {"meldung", f.meldung}}).dump());
  }
}

// The Graph route and the Graph account test against the stand-in.
struct GraphSenden : ::testing::Test {
  kv::testing::TempOrdner ordner;
  kvfake::Zertifikate z = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  kvfake::FakeGraph graph{z};
  kv::testing::Umgebung basis{"KORVANE_GRAPH_BASIS", graph.basis()};
  kv::testing::Umgebung ca{"KORVANE_MAIL_CA", z.ca.string()};
  std::unique_ptr<MailStand> stand;

  void SetUp() override {
    kv::sprache_einstellen("de");
    MailKontoDaten k{"ich@firma.example", std::nullopt, "graph.example|993|ssl"};
    k.anbieter = "m365";
    k.auth = "oauth2";
    k.oauth_refresh = "refresh";
    k.shared = " team@firma.example ,, info@firma.example";
    stand = std::make_unique<MailStand>(std::vector{k});
    stand->st.mail = std::make_shared<kv::app::MailZustand>();
    stand->st.mail->tresor = stand->st.tresor;
    kv::mail::zugangs_cache_einfuegen(stand->st.mail->zugang, stand->ids[0], kv::mail::oauth_anbieter("m365")->scopes,
                                      kv::Geheim("gtok"), 3600);
  }
  // Unlike its SMTP namesake, this one also enters the file in the picker set, so the path can be
  // attached at once.
  fs::path datei(const std::string& name, std::size_t groesse) const {
    auto p = ordner.pfad() / name;
    std::ofstream(p, std::ios::binary) << std::string(groesse, 'x');
    stand->st.mail->gewaehlte_anhaenge.einfuegen(p.string());
    return p;
  }
};

TEST_F(GraphSenden, SendMailCarriesAddressesBodyAndBase64AttachmentsToTheChosenMailbox) {
  graph.antworten("POST", "/v1.0/me/sendMail", {202, ""});
  // The path keeps the spelling of the chosen sender, with @ as %40 and the dot as %2E, although
  // the account lists the address in lower case.
  graph.antworten("POST", "/v1.0/users/TEAM%40firma%2Eexample/sendMail", {202, ""});
  // Exactly at both limits: 3145728 bytes is 3 * 1024 * 1024, and together with 1048576 the sum is
  // 4194304, or 4 * 1024 * 1024. Both limits are inclusive.
  const auto a = datei("a.pdf", 3145728), b = datei("b", 1048576);
  kv::mail::Entwurf e;
  e.an = "Zoë <zoe@example.org>; kein-at, ";
  e.cc = "";
  e.bcc = "geheim@example.org";
  e.betreff = "Betreff";
  e.text = "nur text";
  e.html = "<b>fett</b>";
  auto r = kv::mail::mail_senden_kern(stand->st, stand->ids[0], e, std::nullopt, std::vector{a.string(), b.string()},
                                      ohne_weiterleitung());
  ASSERT_TRUE(r) << senden_fehlertext(r);
  EXPECT_FALSE(stand->st.mail->gewaehlte_anhaenge.enthaelt(a.string()));
  // Blank HTML makes the second request fall back to the plain text, with the content type Text.
  e.html = " ";
  r = kv::mail::mail_senden_kern(stand->st, stand->ids[0], e, " TEAM@firma.example ", {}, ohne_weiterleitung());
  ASSERT_TRUE(r) << senden_fehlertext(r);

  auto anfragen = graph.anfragen();
  ASSERT_EQ(anfragen.size(), 2u);
  EXPECT_EQ(anfragen[0].kopf.find("authorization")->second, "Bearer gtok");
  auto erste = Json::parse(anfragen[0].koerper);
  const auto& m = erste["message"];
  EXPECT_EQ(erste["saveToSentItems"], true);
  EXPECT_EQ(m["body"], Json({{"contentType", "HTML"}, {"content", "<b>fett</b>"}}));
  EXPECT_EQ(m["toRecipients"], Json::parse(R"([{"emailAddress":{"address":"zoe@example.org"}}])"));
  // An empty field is sent as an empty array and is not left out.
  EXPECT_EQ(m["ccRecipients"], Json::array());
  EXPECT_EQ(m["bccRecipients"], Json::parse(R"([{"emailAddress":{"address":"geheim@example.org"}}])"));
  ASSERT_EQ(m["attachments"].size(), 2u);
  // A name without an extension gets the general type application/octet-stream, while a.pdf is
  // recognised by its ending.
  EXPECT_EQ(m["attachments"][1],
            Json({{"@odata.type", "#microsoft.graph.fileAttachment"},
                  {"name", "b"},
                  {"contentType", "application/octet-stream"},
                  {"contentBytes", kv::base64::kodieren(std::vector<std::uint8_t>(1048576, 'x'))}}));
  EXPECT_EQ(m["attachments"][0]["contentType"], "application/pdf");
  auto zweite = Json::parse(anfragen[1].koerper);
  EXPECT_EQ(zweite["message"]["body"], Json({{"contentType", "Text"}, {"content", "nur text"}}));
  EXPECT_EQ(zweite["message"]["attachments"], Json::array());
}

TEST_F(GraphSenden, RefusalsBeforeAnyRequest) {
  // One byte over the limit for a single file.
  const auto gross = datei("gross.bin", 3145729);
  // Each file alone is below the limit of 3145728, but the sum is 4194305 and exceeds the total by
  // one byte, so only the check of the total can refuse them.
  const auto c = datei("c", 2097152), d = datei("d", 2097153);
  kv::mail::Entwurf e;
  e.an = "zoe@example.org";
  auto fall = [&](const kv::mail::Entwurf& en, const std::optional<std::string>& von, std::vector<std::string> pfade) {
    return senden_fehlertext(kv::mail::mail_senden_kern(stand->st, stand->ids[0], en, von, pfade, ohne_weiterleitung()));
  };
  const std::string grenze =
      "Microsoft: Anhänge bis 3 MB je Datei und 4 MB gesamt – grössere bitte als Link teilen.";
  EXPECT_EQ(fall(e, std::nullopt, {gross.string()}), grenze);
  EXPECT_EQ(fall(e, std::nullopt, {c.string(), d.string()}), grenze);
  EXPECT_EQ(fall(e, "fremd@firma.example", {}),
            "Absender nicht möglich: fremd@firma.example ist kein freigegebenes Postfach dieses Kontos.");
  kv::mail::Entwurf ohne_at;
  // Entries without an @ are dropped on this route, and the refusal comes only because nothing is
  // left afterwards.
  ohne_at.an = "kein-at; <>";
  EXPECT_EQ(fall(ohne_at, std::nullopt, {}), "Empfängeradresse ungültig.");
  EXPECT_TRUE(graph.anfragen().empty());
  EXPECT_TRUE(stand->st.mail->gewaehlte_anhaenge.enthaelt(c.string()));
}

TEST_F(GraphSenden, AccountTestAsksForOneFolder) {
  graph.antworten("GET", "/v1.0/me/mailFolders?$top=1", {200, R"({"value":[]})"});
  graph.antworten("GET", "/v1.0/me/mailFolders?$top=1", {401, R"({"error":{"code":"InvalidAuthenticationToken"}})"});
  auto ok = kv::mail::mail_konto_testen(stand->st, stand->ids[0]);
  ASSERT_TRUE(ok) << senden_fehlertext(ok);
  EXPECT_EQ(kv::mail::mail_test_json(*ok).dump(),
            R"({"imapOk":true,"smtpOk":true,"meldung":"Verbunden über Microsoft Graph."})");
  auto nein = kv::mail::mail_konto_testen(stand->st, stand->ids[0]);
  ASSERT_TRUE(nein) << senden_fehlertext(nein);
  // One request stands for both directions, so a rejected token clears both flags. The call itself
  // still returns a value, as it does on the SMTP route.
  EXPECT_FALSE(nein->imapOk);
  EXPECT_FALSE(nein->smtpOk);
  EXPECT_EQ(nein->meldung.rfind("Graph 401", 0), 0u) << nein->meldung;
}

}  // namespace
}  // namespace kvtest
