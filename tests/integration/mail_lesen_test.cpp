// Reading a message and loading its attachments in process: the IMAP way
// against dovecot (fixtures appended with imaplib, flags read back), the
// Graph way against the Graph stand-in.
#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "fake_graph.hpp"
#include "mail/nachricht_graph.hpp"
#include "mail/nachricht_holen.hpp"
#include "mail/oauth.hpp"
#include "mail/zugangs_cache.hpp"
#include "mail_peers.hpp"

namespace kvtest {
namespace {

using Json = nlohmann::json;

// Folds a result into one string so that a test can compare code and text at once, for example
// "not_found Nicht gefunden: 12a". Success gives "<ok>", which matches none of the expected
// errors.
template <class T>
std::string lesen_fehlertext(const std::expected<T, kv::ApiFehler>& r) {
  return r ? "<ok>" : std::string(kv::api_fehler_code(r.error())) + " " + kv::api_fehler_text(r.error());
}

// Keeps order and duplicates, so a comparison also checks in which order the attachments were
// returned.
std::vector<std::string> geladen_text(const std::vector<kv::mail::GeladenerAnhang>& a) {
  std::vector<std::string> out;
  for (const auto& x : a) out.push_back(x.name + "=" + x.daten);
  return out;
}

const MailNutzer LEA{"lea@example.org", "lese-pw"};

// UID 1: alternative, with Message-ID and References. UID 2: mixed with a
// PDF (filename only), a named inline
// image and a Content-ID image. UID 3: mixed > alternative > related nested,
// an empty first text/plain, broken Base64.
const std::string ALTERNATIV =
    "From: =?UTF-8?Q?J=C3=BCrg?= <j@example.org>\nTo: a@example.org, \"B\" <b@example.org>\nCc: c@example.org\n"
    "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\nDate: Tue, 1 Dec 2026 10:00:00 +0100\nMIME-Version: 1.0\n"
    "Message-ID: <m1@example.org> (first)\nReferences: <a@x>\n  noise <b@y>\n"
    "Content-Type: multipart/alternative; boundary=\"a1\"\n\n--a1\nContent-Type: text/plain; charset=iso-8859-1\n"
    "Content-Transfer-Encoding: quoted-printable\n\nGr=FC=DFe\n--a1\nContent-Type: text/html; charset=utf-8\n\n"
    "<p>Gr\xc3\xbc\xc3\x9f" "e</p>\n--a1--\n";
// "iVBO" decodes to the three bytes 0x89, 'P', 'N', and "JVBERi0x" to "%PDF-1". The sizes 3 and 6
// in the expected listing come from here.
const std::string GEMISCHT =
    "From: x@example.org\nSubject: Anhang\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"m1\"\n\n"
    "--m1\nContent-Type: text/plain\n\nText\n"
    "--m1\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"r.pdf\"\n"
    "Content-Transfer-Encoding: base64\n\nJVBERi0x\n"
    "--m1\nContent-Type: image/png; name=\"bild.png\"\nContent-Disposition: inline\nContent-Transfer-Encoding: base64\n\n"
    "iVBO\n"
    "--m1\nContent-Type: image/gif\nContent-ID: <cid1>\nContent-Disposition: inline\nContent-Transfer-Encoding: base64\n\n"
    "R0lG\n--m1--\n";
// "SW5uZW4=" decodes to "Innen", five bytes. "ab!c" contains a character outside the Base64
// alphabet, so this part can be listed but not loaded.
const std::string VERSCHACHTELT =
    "From: y@example.org\nSubject: Tief\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"x1\"\n\n"
    "--x1\nContent-Type: multipart/alternative; boundary=\"x2\"\n\n"
    "--x2\nContent-Type: text/plain\n\n\n"
    "--x2\nContent-Type: multipart/related; boundary=\"x3\"\n\n"
    "--x3\nContent-Type: text/html\n\n<b>tief</b>\n"
    "--x3\nContent-Type: image/png; name=\"innen.png\"\nContent-Transfer-Encoding: base64\n\nSW5uZW4=\n"
    "--x3--\n--x2--\n"
    "--x1\nContent-Type: text/plain\n\nzweiter Text\n"
    "--x1\nContent-Type: application/octet-stream; name=\"kaputt.bin\"\nContent-Transfer-Encoding: base64\n\nab!c\n"
    "--x1--\n";

// Members are initialised in the order they are declared, and each needs earlier ones: the
// certificates need the folder, dovecot needs both, and the account needs the port of the running
// dovecot. Reordering them would use members before they exist.
struct DovecotLesen : ::testing::Test {
  kv::testing::TempOrdner ordner;
  kvfake::Zertifikate z = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  kv::testing::Umgebung ca{"KORVANE_MAIL_CA", z.ca.string()};
  DovecotPeer dovecot{ordner.pfad() / "dovecot", z, {LEA}};
  MailStand stand{{{LEA.name, LEA.passwort, imap_ziel(dovecot.port())}}};
  std::string id = stand.ids[0];

  // The messages are appended to an empty INBOX in this order, which gives them the UIDs 1, 2 and
  // 3 that the tests ask for. The language is fixed because the expected error texts are German.
  void SetUp() override {
    kv::sprache_einstellen("de");
    dovecot.fuellen(LEA, {{"INBOX", {{ALTERNATIV, ""}, {GEMISCHT, ""}, {VERSCHACHTELT, ""}}}});
  }
  // Returns the message as dumped JSON or the error as text. Comparing the dump rather than the
  // parsed value also pins down the order of the fields.
  std::string json_von(const std::string& kennung) {
    auto n = kv::mail::mail_nachricht_laden(stand.st, id, "INBOX", kennung);
    return n ? kv::mail::nachricht_json(*n).dump() : lesen_fehlertext(n);
  }
};

// A part counts as an attachment here if it has a file name, from either header, even when it is
// inline or nested. The unnamed image with a Content-ID is left out, and the numbers follow the
// order of the parts in the message.
TEST_F(DovecotLesen, BodiesHeadersAndAttachmentsByTheNumberingRule) {
  EXPECT_EQ(json_von("1"),
            R"({"kennung":"1","von":"Jürg <j@example.org>","an":"a@example.org, \"B\" <b@example.org>",)"
            R"("cc":"c@example.org","betreff":"Grüße","datum":"Tue, 1 Dec 2026 10:00:00 +0100","text":"Grüße",)"
            R"("html":"<p>Grüße</p>","anhaenge":[],"einladung":null,"messageId":"<m1@example.org>",)"
            R"("referenzen":"<a@x> <b@y>"})");
  // A leading plus is accepted and the id is returned as it was given, "+2" and not "2". The GIF
  // is missing from the list, so the PDF is number 0 and bild.png number 1.
  EXPECT_EQ(json_von("+2"),
            R"({"kennung":"+2","von":"x@example.org","an":"","cc":"","betreff":"Anhang","datum":"","text":"Text",)"
            R"("html":null,"anhaenge":[{"name":"r.pdf","groesse":6,"typ":"application/pdf"},)"
            R"({"name":"bild.png","groesse":3,"typ":"image/png"}],"einladung":null,"messageId":"","referenzen":""})");
  // The first text/plain part is empty, so the text comes from the later one. innen.png sits
  // deeper but earlier in the message and therefore comes before kaputt.bin, whose undecodable
  // content is listed with size 0.
  EXPECT_EQ(json_von("3"),
            R"({"kennung":"3","von":"y@example.org","an":"","cc":"","betreff":"Tief","datum":"","text":"zweiter Text",)"
            R"("html":"<b>tief</b>","anhaenge":[{"name":"innen.png","groesse":5,"typ":"image/png"},)"
            R"({"name":"kaputt.bin","groesse":0,"typ":"application/octet-stream"}],"einladung":null,"messageId":"",)"
            R"("referenzen":""})");
  // The flags are read back from the server to show that loading a message marks it as read there,
  // with no other flag set.
  const Json server = dovecot.lesen(LEA);
  for (const auto& m : server["INBOX"]) EXPECT_EQ(m["flags"], Json({"\\Seen"})) << m.dump();

  // A well-formed UID without a message is a different error from an id that is not a UID: "other"
  // here, "not_found" for the ids in the loop below.
  EXPECT_EQ(json_von("99"), "other Nachricht ist leer oder nicht mehr vorhanden.");
  for (const char* kennung : {"12a", "-1", "4294967296", ""})
    EXPECT_EQ(json_von(kennung), std::string("not_found Nicht gefunden: ") + kennung);
  auto falsch = kv::mail::mail_nachricht_laden(stand.st, id, "Gibt-es-nicht", "1");
  // rfind with position 0 can match only at the start, so this is a prefix check. The rest of the
  // text is left open.
  EXPECT_EQ(lesen_fehlertext(falsch).rfind("other Ordner konnte nicht geöffnet werden: ", 0), 0u) << lesen_fehlertext(falsch);
}

// The numbers passed here are positions in the "anhaenge" list of the same message. The two must
// agree, or the user would save a different attachment from the one shown.
TEST_F(DovecotLesen, AttachmentsLoadByTheSameNumbers) {
  // A failure becomes a list with the error text as its one element, so both outcomes compare
  // against the same type.
  auto laden = [&](const std::string& kennung, std::vector<std::uint64_t> nummern) {
    auto r = kv::mail::anhang_laden(stand.st, id, "INBOX", kennung, nummern);
    return r ? geladen_text(*r) : std::vector<std::string>{lesen_fehlertext(r)};
  };
  // The result follows the request, not the message: 1, 0, 1 gives the image, the PDF and the
  // image again.
  EXPECT_EQ(laden("2", {1, 0, 1}), (std::vector<std::string>{"bild.png=\x89PN", "r.pdf=%PDF-1", "bild.png=\x89PN"}));
  EXPECT_EQ(laden("3", {0}), std::vector<std::string>{"innen.png=Innen"});
  // The listing showed this attachment with size 0; asking for its content is what reports the
  // broken Base64.
  EXPECT_EQ(laden("3", {1}), std::vector<std::string>{"other Anhang nicht lesbar: invalid Base64"});
  // Number 0 exists and 2 does not, because the GIF was never counted. One unknown number fails
  // the whole call, and nothing is returned for the valid one.
  EXPECT_EQ(laden("2", {0, 2}), std::vector<std::string>{"not_found Nicht gefunden: Anhang nicht gefunden."});
  // For a missing message this call reports the attachment as not found, while
  // mail_nachricht_laden answers "other" with its own text.
  EXPECT_EQ(laden("99", {0}), std::vector<std::string>{"not_found Nicht gefunden: Anhang nicht gefunden."});
  EXPECT_EQ(laden("12a", {0}), std::vector<std::string>{"not_found Nicht gefunden: 12a"});
  // The loaded name and content do not depend on the language. German is restored afterwards for
  // whatever runs next in the process.
  kv::sprache_einstellen("en");
  EXPECT_EQ(laden("2", {0}), std::vector<std::string>{"r.pdf=%PDF-1"});
  kv::sprache_einstellen("de");
}

// A Graph account whose access token waits in the cache.
struct GraphLesen : ::testing::Test {
  kv::testing::TempOrdner ordner;
  kvfake::Zertifikate zert = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  kvfake::FakeGraph graph{zert};
  // The account has no password (nullopt) and signs in with "oauth2" at "m365".
  MailStand stand{{{"g@example.org", std::nullopt, imap_ziel(1), "oauth2", "m365"}}};
  std::string id = stand.ids[0];

  // The order matters in places: the mail state must exist before a token can be put into its
  // cache, and the cache key needs the id taken from the stand. The refresh token goes into the
  // vault entry, the access token "tok" into the cache.
  void SetUp() override {
    kv::sprache_einstellen("de");
    ::setenv("KORVANE_GRAPH_BASIS", graph.basis().c_str(), 1);
    ::setenv("KORVANE_MAIL_CA", zert.ca.c_str(), 1);
    // std::get throws if the vault is not in the open state, so a broken setup fails here and not
    // later in a test.
    auto& db = std::get<kv::tresor::TresorOffen>(stand.st.tresor->zustand).db;
    auto& eintrag = db.root.groups.front().entries.front();
    kv::tresor::kdbx::set_field(eintrag, "Mail-OAuth-Refresh", "refresh", true);
    stand.st.mail = std::make_shared<kv::app::MailZustand>();
    kv::mail::zugangs_cache_einfuegen(stand.st.mail->zugang, id, kv::mail::kMicrosoftScopesKurz, kv::Geheim("tok"), 3600);
  }
  // Lists the requests as "METHOD target" in the order they arrived. The tests compare the whole
  // list, so an extra request fails them as well as a missing one.
  std::vector<std::string> ziele() const {
    std::vector<std::string> out;
    for (const auto& a : graph.anfragen()) out.push_back(a.methode + " " + a.ziel);
    return out;
  }
};

const std::string SELECT =
    "?$select=id,subject,from,toRecipients,ccRecipients,receivedDateTime,body,hasAttachments";

TEST_F(GraphLesen, MessageWithInvitationAndAttachmentList) {
  // The part of the folder id before the '|' is the mailbox and turns /me into /users/<mailbox>.
  // Each path piece is percent-encoded on its own: '@' becomes %40, '.' %2E, and the '/' and '='
  // of "A/b=" become %2F and %3D. The folder "F1" does not appear in the path.
  const std::string pfad = "/v1.0/users/team%40example%2Eorg/messages/A%2Fb%3D";
  graph.antworten("GET", pfad + SELECT,
                  {200, R"({"@odata.type":"#microsoft.graph.eventMessageRequest","subject":"Termin",)"
                        R"("from":{"emailAddress":{"name":" o@example.org ","address":"o@example.org"}},)"
                        R"("toRecipients":[{"emailAddress":{"name":"Lea","address":" l@example.org"}},{"emailAddress":{}}],)"
                        R"("receivedDateTime":"2026-12-01T09:00:00Z","body":{"contentType":"HTML","content":"<p>x</p>"},)"
                        R"("hasAttachments":true})"});
  // Asked because the message's @odata.type marks it as an event message; the plain message in the
  // next test causes no such request.
  const std::string einladung_pfad =
      pfad + "/microsoft.graph.eventMessage?$select=meetingMessageType&$expand=event($select=id,start,end,isAllDay,"
             "location,responseStatus,isOrganizer,isCancelled)";
  // "end" has a number where text belongs and "isAllDay" has text where a boolean belongs. They
  // come out as "" and false instead of spoiling the invitation.
  graph.antworten("GET", einladung_pfad,
                  {200, R"({"meetingMessageType":"meetingRequest","event":{"id":"E1","isOrganizer":false,)"
                        R"("responseStatus":{"response":"notResponded"},"start":{"dateTime":"2026-12-02T10:00:00.0000000"},)"
                        R"("end":{"dateTime":5},"location":{"displayName":"Raum 1"},"isAllDay":"ja"}})"});
  // Marking as read fails here, and the message must be returned all the same.
  graph.antworten("PATCH", pfad, {500, ""});
  // The sizes -1 and 1.5 are not valid byte counts and are listed as 0. The entries themselves
  // stay, because the position in this list is the number used for loading.
  graph.antworten("GET", pfad + "/attachments?$select=name,size,contentType",
                  {200, R"({"value":[{"name":"a.pdf","size":12,"contentType":"application/PDF"},{"size":-1},{"size":1.5}]})"});
  auto n = kv::mail::mail_nachricht_laden(stand.st, id, "team@example.org|F1", "A/b=");
  ASSERT_TRUE(n) << lesen_fehlertext(n);
  // The sender's name equals the address once blanks are trimmed, so the address stands alone. The
  // recipient without name and address turns into an empty string but is still joined, which
  // explains the trailing ", ". The start time loses its fraction.
  EXPECT_EQ(kv::mail::nachricht_json(*n).dump(),
            R"({"kennung":"A/b=","von":"o@example.org","an":"Lea <l@example.org>, ","cc":"","betreff":"Termin",)"
            R"("datum":"2026-12-01T09:00:00Z","text":"","html":"<p>x</p>","anhaenge":[{"name":"a.pdf","groesse":12,)"
            R"("typ":"application/PDF"},{"name":"","groesse":0,"typ":""},{"name":"","groesse":0,"typ":""}],)"
            R"("einladung":{"eventId":"E1","art":"anfrage","start":"2026-12-02T10:00:00","ende":"","ort":"Raum 1",)"
            R"("ganztaegig":false,"meinStatus":"offen"},"messageId":"","referenzen":""})");
  // The sequence is fixed: message, invitation, mark as read, attachment list.
  EXPECT_EQ(ziele(), (std::vector<std::string>{"GET " + pfad + SELECT, "GET " + einladung_pfad, "PATCH " + pfad,
                                               "GET " + pfad + "/attachments?$select=name,size,contentType"}));
  // Request 2 is the PATCH in the sequence above.
  EXPECT_EQ(graph.anfragen()[2].koerper, R"({"isRead":true})");
  EXPECT_EQ(graph.anfragen()[0].kopf.find("authorization")->second, "Bearer tok");
}

TEST_F(GraphLesen, PlainMessageAsksNothingMoreAndTheFirstFailureIsTheError) {
  // There is no event type and hasAttachments is false, so neither follow-up request is due. The
  // numeric subject is read as empty.
  graph.antworten("GET", "/v1.0/me/messages/M1" + SELECT,
                  {200, R"({"body":{"contentType":"text","content":"Hallo"},"hasAttachments":false,"subject":7})"});
  auto n = kv::mail::mail_nachricht_laden(stand.st, id, "F1", "M1");
  ASSERT_TRUE(n) << lesen_fehlertext(n);
  EXPECT_EQ(kv::mail::nachricht_json(*n).dump(),
            R"({"kennung":"M1","von":"","an":"","cc":"","betreff":"","datum":"","text":"Hallo","html":null,)"
            R"("anhaenge":[],"einladung":null,"messageId":"","referenzen":""})");
  // No answer was prepared for the PATCH, and the message above still loaded.
  EXPECT_EQ(ziele(), (std::vector<std::string>{"GET /v1.0/me/messages/M1" + SELECT, "PATCH /v1.0/me/messages/M1"}));
  // The body is plain text rather than Graph's JSON error, so the text itself ends up in the
  // message after the status.
  graph.antworten("GET", "/v1.0/me/messages/M2" + SELECT, {404, "weg", {}, "text/plain"});
  EXPECT_EQ(lesen_fehlertext(kv::mail::mail_nachricht_laden(stand.st, id, "F1", "M2")), "other Graph 404: weg");
}

TEST_F(GraphLesen, AttachmentsByListPositionWithTheirFailures) {
  const std::string pfad = "/v1.0/me/messages/M1/attachments";
  // The third entry has no id, so its content is requested from the path ending in "/". Its name
  // is a number and does not count as one.
  const std::string liste = R"({"value":[{"id":"a/1","name":"liste.pdf"},{"id":"i2","name":"Mail"},{"name":7}]})";
  // One list answer for each of the six calls below, since every load fetches the list again to
  // turn a position into an id.
  for (int i = 0; i < 6; ++i) graph.antworten("GET", pfad + "?$select=id,name,size,contentType", {200, liste});
  graph.antworten("GET", pfad + "/a%2F1", {200, R"({"contentBytes":"SGFsbG8="})"});
  graph.antworten("GET", pfad + "/i2", {200, R"({"@odata.type":"#microsoft.graph.itemAttachment","name":"Mail"})"});
  // Answers for the same path are used up in the order they are queued. The first for this path
  // lacks the Base64 padding and is refused; the second has empty content, which is valid.
  graph.antworten("GET", pfad + "/", {200, R"({"contentBytes":"SGFsbG8"})"});
  graph.antworten("GET", pfad + "/", {200, R"({"name":"eigen.txt","contentBytes":""})"});
  // "SGFsbG8=" is "Hallo". With '9' in place of '8' the two unused bits before the padding are no
  // longer zero, and the strict decoder refuses that too.
  graph.antworten("GET", pfad + "/a%2F1", {200, R"({"name":null,"contentBytes":"SGFsbG9="})"});
  auto laden = [&](std::vector<std::uint64_t> nummern) {
    auto r = kv::mail::anhang_laden(stand.st, id, "F1", "M1", nummern);
    return r ? geladen_text(*r) : std::vector<std::string>{lesen_fehlertext(r)};
  };
  // The answer carries no name of its own, so the one from the list is used.
  EXPECT_EQ(laden({0}), std::vector<std::string>{"liste.pdf=Hallo"});
  // An item attachment has no contentBytes, and that gets its own text instead of the Base64
  // error.
  EXPECT_EQ(laden({1}), std::vector<std::string>{
                            "other Dieser Anhang ist kein Dateianhang (z. B. eine eingebettete Nachricht) und kann nicht "
                            "gespeichert werden."});
  EXPECT_EQ(laden({2}), std::vector<std::string>{"other Anhang nicht lesbar: invalid Base64"});
  // A name in the attachment's own answer wins over the list, and empty content gives an empty
  // file rather than an error.
  EXPECT_EQ(laden({2}), std::vector<std::string>{"eigen.txt="});
  EXPECT_EQ(laden({3}), std::vector<std::string>{"not_found Nicht gefunden: Anhang nicht gefunden."});
  EXPECT_EQ(laden({0}), std::vector<std::string>{"other Anhang nicht lesbar: invalid Base64"});
}

TEST(GraphLesenTexte, PersonAndInvitationTables) {
  // The name is dropped when it equals the address after trimming, as with " a@x ". An address of
  // the wrong type leaves the name alone, and input of the wrong shape gives an empty text.
  const std::pair<std::string, std::string> personen[] = {
      {R"({"emailAddress":{"name":"A","address":"a@x"}})", "A <a@x>"},
      {R"({"emailAddress":{"name":" a@x ","address":"a@x"}})", "a@x"},
      {R"({"emailAddress":{"name":"A","address":7}})", "A"},
      {R"({"emailAddress":"a@x"})", ""},
      {R"([])", ""},
  };
  for (const auto& [j, text] : personen) EXPECT_EQ(kv::mail::graph_person_text(Json::parse(j)), text) << j;

  // Joins kind, own status and event id into one string, with "-" for no invitation at all.
  auto art = [](const std::string& j) {
    auto e = kv::mail::graph_einladung_lesen(Json::parse(j));
    return e ? e->art + "/" + e->meinStatus + "/" + e->eventId : std::string("-");
  };
  // The kinds "none", "" and a non-text value give no invitation, nor does an event id that is not
  // text. Being the organiser outranks the response, so "declined" still gives "organisator", and
  // a missing response gives "keiner".
  const std::pair<std::string, std::string> einladungen[] = {
      {R"({"meetingMessageType":"none","event":{"id":"E"}})", "-"},
      {R"({"meetingMessageType":"","event":{"id":"E"}})", "-"},
      {R"({"meetingMessageType":3,"event":{"id":"E"}})", "-"},
      {R"({"meetingMessageType":"meetingRequest","event":{"id":5}})", "-"},
      {R"({"meetingMessageType":"meetingCancelled","event":{"id":"E","isOrganizer":true,)"
       R"("responseStatus":{"response":"declined"}}})",
       "absage/organisator/E"},
      {R"({"meetingMessageType":"meetingAccepted","event":{"id":"E","responseStatus":{"response":"tentativelyAccepted"}}})",
       "antwort/vorlaeufig/E"},
      {R"({"meetingMessageType":"meetingRequest","event":{"id":"E","responseStatus":{"response":"accepted"}}})",
       "anfrage/angenommen/E"},
      {R"({"meetingMessageType":"meetingRequest","event":{"id":"E","responseStatus":{"response":"declined"}}})",
       "anfrage/abgelehnt/E"},
      {R"({"meetingMessageType":"meetingRequest","event":{"id":"E","responseStatus":{}}})", "anfrage/keiner/E"},
  };
  for (const auto& [j, text] : einladungen) EXPECT_EQ(art(j), text) << j;
}

}  // namespace
}  // namespace kvtest
