// One Microsoft Graph request against the Graph stand-in: addresses, the
// bearer token and headers, the retry after a 429, the outcomes by status;
// and the Graph way of Outlook and Microsoft 365 accounts: folders of the own
// and the shared mailboxes, message list and search, read flag and deletion.
#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "fake_graph.hpp"
#include "mail/graph.hpp"
#include "mail/imap_liste.hpp"
#include "mail/imap_nachricht_aendern.hpp"
#include "mail/imap_ordner.hpp"
#include "mail/oauth.hpp"
#include "mail/zugangs_cache.hpp"
#include "mail_peers.hpp"
#include "testing/hilfen.hpp"

namespace kvtest {
namespace {

using kv::mail::graph_anfrage;
using Json = nlohmann::json;

struct GraphUmfeld {
  kv::testing::TempOrdner ordner;
  kvfake::Zertifikate zert = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  kvfake::FakeGraph graph{zert};
  std::vector<long> wartezeiten;
  // Graph as "localhost" so that a host in capitals can be tried.
  std::string origin = "https://localhost:" + std::to_string(graph.port());

  // The expected error texts are German, hence the language. The environment variables hold for
  // the whole process, and each new fixture overwrites them with its own port and CA.
  GraphUmfeld() {
    kv::sprache_einstellen("de");
    ::setenv("KORVANE_GRAPH_BASIS", origin.c_str(), 1);
    ::setenv("KORVANE_MAIL_CA", zert.ca.c_str(), 1);
    // Recording instead of sleeping keeps the retry tests fast and makes the chosen wait
    // checkable.
    kv::mail::graph_warten_setzen([this](std::chrono::seconds s) { wartezeiten.push_back(static_cast<long>(s.count())); });
  }
  // The hook captures this fixture, so it has to be removed before wartezeiten is destroyed; a
  // later throttled request would otherwise write through a dangling pointer.
  ~GraphUmfeld() { kv::mail::graph_warten_setzen({}); }
};

// Folds the three outcomes into one comparable string: an error with the prefix "err:", "keine"
// for success without a value, and otherwise the JSON. The dump has no blanks and sorts object
// keys, so expected texts must be written that way.
std::string graph_ergebnis_text(const std::expected<std::optional<Json>, kv::ApiFehler>& r) {
  if (!r) return "err:" + r.error().text;
  return *r ? (*r)->dump() : "keine";
}

TEST(MailGraph, SendsPathsBelowTheBaseAndFollowUpsOnlyToTheGraphHost) {
  GraphUmfeld u;
  const std::string port = std::to_string(u.graph.port());
  u.graph.antworten("GET", "/v1.0/me/mailFolders?$top=1", {200, R"({"value":[]})"});
  u.graph.antworten("GET", "/v1.0/me/x?$skip=10", {200, R"({"n":1})"});
  const std::string fremd = "err:Microsoft Graph: Folge-Adresse zeigt auf einen fremden Server.";
  // The full address is accepted with the host in capitals, so case does not count there. Another
  // scheme, host or port, a missing port, a user part before the host, a malformed port and an
  // empty host are refused.
  struct Fall {
    std::string adresse, erwartet;
  } faelle[] = {
      {"/me/mailFolders?$top=1", R"({"value":[]})"},
      {"https://LOCALHOST:" + port + "/v1.0/me/x?$skip=10", R"({"n":1})"},
      {"http://localhost:" + port + "/v1.0/me/y", fremd},
      {"https://127.0.0.1:" + port + "/v1.0/me/y", fremd},
      {"https://localhost:1/v1.0/me/y", fremd},
      {"https://localhost/v1.0/me/y", fremd},
      {"https://a@localhost:" + port + "/v1.0/me/y", fremd},
      {"https://localhost:" + port + "x/v1.0/me/y", fremd},
      {"https://", fremd},
  };
  for (const auto& f : faelle) EXPECT_EQ(graph_ergebnis_text(graph_anfrage("tok", "GET", f.adresse)), f.erwartet) << f.adresse;
  // Nine calls, two requests: the seven foreign addresses are turned down before the token can
  // leave for them.
  EXPECT_EQ(u.graph.anfragen().size(), 2u);

  // An unknown method is refused locally as well, so the request count stays at two.
  EXPECT_EQ(graph_ergebnis_text(graph_anfrage("tok", "PUT", "/me")), "err:Graph: Methode PUT unbekannt");
  EXPECT_EQ(u.graph.anfragen().size(), 2u);
}

TEST(MailGraph, SendsTheTokenPreferAndBodyAndReadsEachOutcome) {
  GraphUmfeld u;
  const std::string lang(1000, 'x');
  // The status decides before the body does: 202 gives no value although its body is valid JSON,
  // while a 200 with an empty or blank body also gives none. An error status puts the start of the
  // body into the text, up to 300 characters.
  struct Fall {
    kvfake::GraphAntwort antwort;
    std::string erwartet;
  } faelle[] = {
      {{200, R"({"a":[1]})"}, R"({"a":[1]})"},
      {{201, R"({"id":"n"})"}, R"({"id":"n"})"},
      {{202, R"({"ignoriert":1})"}, "keine"},
      {{204, ""}, "keine"},
      {{200, "\r\n \n", {}, "text/plain"}, "keine"},
      {{200, ""}, "keine"},
      {{404, lang, {}, "text/plain"}, "err:Graph 404: " + lang.substr(0, 300)},
      {{500, ""}, "err:Graph 500: "},
      {{200, "kein json", {}, "text/plain"}, "err:Graph-Antwort unlesbar:"},
  };
  for (const auto& f : faelle) {
    u.graph.antworten("PATCH", "/v1.0/users/a%40b/messages/1", f.antwort);
    auto r = graph_anfrage("geheim-tok", "PATCH", "/users/a%40b/messages/1", Json{{"isRead", true}},
                           std::string("outlook.timezone=\"Europe/Zurich\""));
    const std::string text = graph_ergebnis_text(r);
    // Compared as a prefix because the parser's own detail follows "Graph-Antwort unlesbar:" and
    // is not fixed here.
    EXPECT_EQ(text.substr(0, f.erwartet.size()), f.erwartet) << f.antwort.status;
    if (!r) {
      // An error text must not reveal the address that was called, since it can contain mailbox
      // names and ids.
      EXPECT_EQ(r.error().text.find("https://"), std::string::npos);
    }
  }
  // The request is the same in every row, so looking at the last one is enough for the headers and
  // the body.
  const auto a = u.graph.anfragen().back();
  EXPECT_EQ(a.kopf.find("authorization")->second, "Bearer geheim-tok");
  EXPECT_EQ(a.kopf.find("prefer")->second, "outlook.timezone=\"Europe/Zurich\"");
  EXPECT_EQ(a.kopf.find("content-type")->second, "application/json");
  EXPECT_EQ(a.koerper, R"({"isRead":true})");
  EXPECT_EQ(a.kopf.count("user-agent"), 0u);

  // Without body and Prefer: neither header.
  u.graph.antworten("DELETE", "/v1.0/me/events/x", {204, ""});
  EXPECT_EQ(graph_ergebnis_text(graph_anfrage("t", "DELETE", "/me/events/x")), "keine");
  // The sum is zero only if both headers are absent.
  EXPECT_EQ(u.graph.anfragen().back().kopf.count("prefer") + u.graph.anfragen().back().kopf.count("content-type"), 0u);
}

TEST(MailGraph, RetriesAThrottledRequestOnceAfterItsRetryAfter) {
  GraphUmfeld u;
  // Whole seconds are taken as they are, with an optional plus sign, and capped at 10, so "30"
  // waits 10. A date, a missing header, a negative, an overflowing or a fractional value falls
  // back to 2 seconds.
  struct Fall {
    std::optional<std::string> retry_after;
    long warten;
  } faelle[] = {{"0", 0}, {"3", 3}, {"+3", 3}, {"30", 10}, {"Wed, 21 Oct 2026 07:28:00 GMT", 2}, {std::nullopt, 2},
                {"-1", 2}, {"99999999999999999999999", 2}, {"1.5", 2}};
  for (const auto& f : faelle) {
    kvfake::GraphAntwort drossel{429, R"({"error":"busy"})"};
    if (f.retry_after) drossel.kopf.emplace_back("Retry-After", *f.retry_after);
    // Two replies for the same address are served in the order queued: first the 429, then the
    // success that the retry picks up.
    u.graph.antworten("GET", "/v1.0/me/messages", drossel);
    u.graph.antworten("GET", "/v1.0/me/messages", {200, R"({"ok":1})"});
    const auto vorher = u.graph.anfragen().size();
    EXPECT_EQ(graph_ergebnis_text(graph_anfrage("t", "GET", "/me/messages")), R"({"ok":1})");
    EXPECT_EQ(u.graph.anfragen().size() - vorher, 2u);
    EXPECT_EQ(u.wartezeiten.back(), f.warten) << f.retry_after.value_or("(none)");
  }
  // One wait per row, so the successful second reply caused no further one.
  EXPECT_EQ(u.wartezeiten.size(), std::size(faelle));

  // Two in a row: the overload text after two sends and one wait.
  u.graph.antworten("POST", "/v1.0/me/sendMail", {429, "", {{"Retry-After", "1"}}});
  // The second 429 ends the attempt: its reply is not followed by another wait, and the caller
  // gets the overload text.
  u.graph.antworten("POST", "/v1.0/me/sendMail", {429, ""});
  EXPECT_EQ(graph_ergebnis_text(graph_anfrage("t", "POST", "/me/sendMail", Json::object())),
            "err:Microsoft Graph ist gerade überlastet – bitte gleich nochmals.");
  EXPECT_EQ(u.wartezeiten.size(), std::size(faelle) + 1);
  // An empty object is still a body and is sent as "{}", unlike a call without a body argument.
  // The last request is the retry, so this also shows that the body is sent again.
  EXPECT_EQ(u.graph.anfragen().back().koerper, "{}");
}

TEST(MailGraph, AnUnreachableGraphNamesNoAddress) {
  GraphUmfeld u;
  ::setenv("KORVANE_GRAPH_BASIS", "https://127.0.0.1:1", 1);
  // The fixture has already set the base, so the override above must come after it. The query
  // holds a marker word that would show up if the connection error quoted the address.
  auto r = graph_anfrage("t", "GET", "/me?secret=1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text.rfind("Microsoft Graph nicht erreichbar: ", 0), 0u) << r.error().text;
  EXPECT_EQ(r.error().text.find("secret"), std::string::npos) << r.error().text;
}

TEST(MailGraph, SplitsAFolderKeyIntoMailboxAndFolder) {
  // Only the first "|" separates, and only if an "@" stands before it; otherwise the whole key is
  // a folder id of the own mailbox. The address is trimmed and percent-encoded, including its
  // dots, but keeps its case. "a@b|" gives an empty id, the form used for a shared mailbox that
  // could not be read.
  struct Fall {
    std::string ordner, basis, id;
  } faelle[] = {
      {" Team.Info@Example.org |AAMk|mit|Strich", "/users/Team%2EInfo%40Example%2Eorg", "AAMk|mit|Strich"},
      {"AAMkAGI2", "/me", "AAMkAGI2"},
      {"ohne-at|AAMk", "/me", "ohne-at|AAMk"},
      {"a@b|", "/users/a%40b", ""},
  };
  for (const auto& f : faelle)
    EXPECT_EQ(kv::mail::graph_postfach_basis(f.ordner), std::pair(f.basis, f.id)) << f.ordner;
}

// Accounts in an open vault, their access tokens already in the cache:
// "m365" with its own mailbox only, "outlook" with two shared mailboxes, and
// "m365" without a stored sign-in.
struct GraphWegUmfeld : GraphUmfeld {
  // The row order fixes the ids: the references below bind to positions 0, 1 and 2, and the
  // constructor relies on the vault entries standing in the same order.
  MailStand stand{{{"anna@example.org", std::nullopt, "outlook.office365.com|993|ssl", "oauth2", "m365"},
                   {"anna@example.org", std::nullopt, "outlook.office365.com|993|ssl", "oauth2", "outlook"},
                   {"anna@example.org", std::nullopt, "outlook.office365.com|993|ssl", "oauth2", "m365"}}};
  kv::app::AppState& st = stand.st;
  const std::string& eigen = stand.ids[0];
  const std::string& geteilt = stand.ids[1];
  const std::string& ohne_anmeldung = stand.ids[2];

  GraphWegUmfeld() {
    // Throws if the vault is not open, so MailStand has to deliver an open one.
    auto& db = std::get<kv::tresor::TresorOffen>(st.tresor->zustand).db;
    auto& konten = db.root.groups.back().entries;
    kv::tresor::kdbx::set_field(konten[0], "Mail-OAuth-Refresh", "rt-eigen", true);
    kv::tresor::kdbx::set_field(konten[1], "Mail-OAuth-Refresh", "rt-geteilt", true);
    // The failing mailbox stands first on purpose of the folder test: the one after it must still
    // be listed.
    kv::tresor::kdbx::set_field(konten[1], "Mail-Shared", "kaputt@example.org, team@example.org", false);
    st.mail = std::make_shared<kv::app::MailZustand>();
    // The cache is keyed by account and scopes. The account without shared mailboxes is looked up
    // with the short scopes, the one with them with the full scopes; under the wrong key the token
    // would not be found.
    kv::mail::zugangs_cache_einfuegen(st.mail->zugang, eigen, kv::mail::kMicrosoftScopesKurz, kv::Geheim("tok-eigen"), 3600);
    kv::mail::zugangs_cache_einfuegen(st.mail->zugang, geteilt, kv::mail::kMicrosoftScopesVoll, kv::Geheim("tok-geteilt"),
                                      3600);
  }
  // The targets of the requests since `ab`.
  std::vector<std::string> ziele(std::size_t ab = 0) const {
    std::vector<std::string> out;
    const auto alle = graph.anfragen();
    for (std::size_t i = ab; i < alle.size(); ++i) out.push_back(alle[i].methode + " " + alle[i].ziel);
    return out;
  }
};

template <class T>
std::string graph_weg_text(const std::expected<T, kv::ApiFehler>& r) {
  if (!r) return "err:" + r.error().text;
  // Has to be decided at compile time, because a void result has no value to dereference and the
  // other branches would not compile for it.
  if constexpr (std::is_void_v<T>)
    return "null";
  else if constexpr (std::is_same_v<T, std::vector<kv::mail::MailOrdner>>)
    return kv::mail::ordner_json(*r).dump();
  else
    return kv::mail::nachrichtenliste_json(*r).dump();
}

TEST(MailGraphWeg, ListsOwnFoldersThenEachSharedMailboxOrItsError) {
  GraphWegUmfeld u;
  // The reply mixes usable folders with broken entries: those with an empty or missing id and the
  // one that is no object are dropped, while a displayName that is a number only leaves the name
  // empty.
  u.graph.antworten("GET", "/v1.0/me/mailFolders?$top=100",
                    {200, R"({"value":[{"id":"a","displayName":"Archiv"},{"id":"d","displayName":"Gelöschte Elemente"},
                              {"id":"i","displayName":"inbox"},{"id":"p","displayName":"Posteingang"},{"id":""},
                              {"displayName":"ohne id"},"kein objekt",{"id":"n","displayName":7},
                              {"id":"s","displayName":"Sent Items"},{"id":"j","displayName":"Junk-E-Mail"},
                              {"id":"e","displayName":"Drafts"}],"@odata.nextLink":"https://x/weiter"})"});
  u.graph.antworten("GET", "/v1.0/users/kaputt%40example%2Eorg/mailFolders?$top=100",
                    {403, R"({"error":{"code":"ErrorAccessDenied"}})"});
  u.graph.antworten("GET", "/v1.0/users/team%40example%2Eorg/mailFolders?$top=100",
                    {200, R"({"value":[{"id":"x","displayName":"Team"},{"id":"y","displayName":"Inbox"}]})"});
  // Within a mailbox the folders with a role come first, as inbox, sent, drafts, junk and trash;
  // the rest keep the server's order. "Posteingang" gets the inbox role here and "inbox" gets
  // none. Shared folders carry "address|" before their id, and the refused mailbox becomes one
  // entry with an empty id and the error as its name.
  EXPECT_EQ(graph_weg_text(kv::mail::mail_ordner_laden(u.st, u.geteilt)),
            R"([{"pfad":"p","name":"Posteingang","rolle":"inbox"},{"pfad":"s","name":"Sent Items","rolle":"sent"},)"
            R"({"pfad":"e","name":"Drafts","rolle":"drafts"},{"pfad":"j","name":"Junk-E-Mail","rolle":"junk"},)"
            R"({"pfad":"d","name":"Gelöschte Elemente","rolle":"trash"},{"pfad":"a","name":"Archiv","rolle":null},)"
            R"({"pfad":"i","name":"inbox","rolle":null},{"pfad":"n","name":"","rolle":null},)"
            R"({"pfad":"kaputt@example.org|","name":"⚠ Graph 403: {\"error\":{\"code\":\"ErrorAccessDenied\"}}","rolle":null},)"
            R"({"pfad":"team@example.org|y","name":"Inbox","rolle":"inbox"},{"pfad":"team@example.org|x","name":"Team","rolle":null}])");
  // Three requests in total, so the nextLink in the first reply is not followed.
  EXPECT_EQ(u.ziele(), (std::vector<std::string>{"GET /v1.0/me/mailFolders?$top=100",
                                                 "GET /v1.0/users/kaputt%40example%2Eorg/mailFolders?$top=100",
                                                 "GET /v1.0/users/team%40example%2Eorg/mailFolders?$top=100"}));
  for (const auto& a : u.graph.anfragen()) EXPECT_EQ(a.kopf.find("authorization")->second, "Bearer tok-geteilt");

  // The own mailbox failing fails the call; a reply without "value" is no folder.
  const auto vorher = u.graph.anfragen().size();
  u.graph.antworten("GET", "/v1.0/me/mailFolders?$top=100", {500, "kaputt", {}, "text/plain"});
  EXPECT_EQ(graph_weg_text(kv::mail::mail_ordner_laden(u.st, u.geteilt)), "err:Graph 500: kaputt");
  // Just one more request: after the own mailbox fails, the shared ones are not asked.
  EXPECT_EQ(u.graph.anfragen().size(), vorher + 1);
  u.graph.antworten("GET", "/v1.0/me/mailFolders?$top=100", {200, R"({"value":{}})"});
  EXPECT_EQ(graph_weg_text(kv::mail::mail_ordner_laden(u.st, u.eigen)), "[]");
  // Without a stored sign-in the token's error, and nothing is sent.
  EXPECT_EQ(graph_weg_text(kv::mail::mail_ordner_laden(u.st, u.ohne_anmeldung)),
            "err:Keine Anmeldung hinterlegt – bitte neu mit dem Anbieter anmelden.");
  // The two requests counted are the failed listing and the empty one; the account without a
  // sign-in added none.
  EXPECT_EQ(u.graph.anfragen().size(), vorher + 2);
}

TEST(MailGraphWeg, ListsAndSearchesOnePageByteExact) {
  GraphWegUmfeld u;
  const std::string auswahl = "&$select=id,subject,from,receivedDateTime,isRead";
  // The later rows lack fields or hold wrong types. Unlike in the folder list, such rows are kept,
  // with empty strings and gelesen false; an empty sender name falls back to the address.
  const std::string zeilen = R"({"value":[
      {"id":"AAMk/1=","subject":"Hallo","receivedDateTime":"2026-12-01T08:00:00Z","isRead":true,
       "from":{"emailAddress":{"name":"Bea","address":"bea@example.org"}}},
      {"id":"AAMk2","subject":7,"isRead":"ja","from":{"emailAddress":{"name":"","address":"carl@example.org"}}},
      {"id":3,"from":{"emailAddress":{"address":5}}},
      "kein objekt"]})";
  const std::string erwartet =
      R"([{"kennung":"AAMk/1=","von":"Bea","betreff":"Hallo","datum":"2026-12-01T08:00:00Z","gelesen":true},)"
      R"({"kennung":"AAMk2","von":"carl@example.org","betreff":"","datum":"","gelesen":false},)"
      R"({"kennung":"","von":"","betreff":"","datum":"","gelesen":false},)"
      R"({"kennung":"","von":"","betreff":"","datum":"","gelesen":false}])";
  struct Fall {
    std::string id, ordner, text;
    // Passed on unchanged as $top over the full unsigned range, from 0 to 4294967295.
    std::uint32_t anzahl;
    std::string ziel;
    kvfake::GraphAntwort antwort;
    std::string ergebnis;
  } faelle[] = {
      {u.eigen, "AAMkInbox=", "", 50,
       "/v1.0/me/mailFolders/AAMkInbox%3D/messages?$top=50" + auswahl + "&$orderby=receivedDateTime%20desc",
       {200, zeilen}, erwartet},
      {u.eigen, "AAMkInbox=", " \t", 0,
       "/v1.0/me/mailFolders/AAMkInbox%3D/messages?$top=0" + auswahl + "&$orderby=receivedDateTime%20desc",
       {204, ""}, "[]"},
      {u.geteilt, " team@example.org |AA|B", "", 4294967295u,
       "/v1.0/users/team%40example%2Eorg/mailFolders/AA%7CB/messages?$top=4294967295" + auswahl +
           "&$orderby=receivedDateTime%20desc",
       {200, R"({"value":"keine liste"})"}, "[]"},
      {u.eigen, "ohne-at|x", "", 1,
       "/v1.0/me/mailFolders/ohne%2Dat%7Cx/messages?$top=1" + auswahl + "&$orderby=receivedDateTime%20desc",
       {200, R"([1])"}, "[]"},
      {u.eigen, "AAMkInbox=", " Mül\"ler \\ a\r\nb ", 0,
       "/v1.0/me/mailFolders/AAMkInbox%3D/messages?$search=%22M%C3%BCller%20%5C%20ab%22&$top=0" + auswahl,
       {200, zeilen}, erwartet},
      {u.geteilt, "team@example.org|AA", "x", 50,
       "/v1.0/users/team%40example%2Eorg/mailFolders/AA/messages?$search=%22x%22&$top=50" + auswahl,
       {404, "weg", {}, "text/plain"}, "err:Graph 404: weg"},
  };
  for (const auto& f : faelle) {
    u.graph.antworten("GET", f.ziel, f.antwort);
    const auto vorher = u.graph.anfragen().size();
    // Only the empty text takes the list function. The row with a blank and a tab goes through the
    // search and still expects the list address, without $search.
    const auto r = f.text.empty() ? kv::mail::mail_liste_laden(u.st, f.id, f.ordner, f.anzahl)
                                  : kv::mail::mail_suchen(u.st, f.id, f.ordner, f.text, f.anzahl);
    EXPECT_EQ(graph_weg_text(r), f.ergebnis) << f.ziel;
    EXPECT_EQ(u.ziele(vorher), std::vector<std::string>{"GET " + f.ziel});
  }
  // The error entry of a shared mailbox reaches no server.
  const auto vorher = u.graph.anfragen().size();
  // A key with an address but no folder id is what the folder list gives for a mailbox it could
  // not read; list and search refuse it before sending.
  const std::string unerreichbar = "err:Dieses Postfach ist nicht erreichbar (Zugriff fehlt oder Adresse falsch).";
  EXPECT_EQ(graph_weg_text(kv::mail::mail_liste_laden(u.st, u.geteilt, "kaputt@example.org|", 50)), unerreichbar);
  EXPECT_EQ(graph_weg_text(kv::mail::mail_suchen(u.st, u.geteilt, "kaputt@example.org|", "x", 50)), unerreichbar);
  EXPECT_EQ(u.graph.anfragen().size(), vorher);
}

TEST(MailGraphWeg, SetsTheReadFlagAndMovesToDeletedItems) {
  GraphWegUmfeld u;
  struct Fall {
    std::string id, ordner, kennung;
    std::optional<bool> gelesen;  // none: delete
    std::string ziel, koerper;
    kvfake::GraphAntwort antwort;
    std::string ergebnis;
  } faelle[] = {
      {u.eigen, "Inbox", "AA/b=c+d", true, "PATCH /v1.0/me/messages/AA%2Fb%3Dc%2Bd", R"({"isRead":true})",
       {200, R"({"id":"AA/b=c+d","isRead":true})"}, "null"},
      {u.geteilt, "team@example.org|AA", "m1", false, "PATCH /v1.0/users/team%40example%2Eorg/messages/m1",
       R"({"isRead":false})", {204, ""}, "null"},
      {u.eigen, "Inbox", "m2", std::nullopt, "POST /v1.0/me/messages/m2/move", R"({"destinationId":"deleteditems"})",
       {201, R"({"id":"neu"})"}, "null"},
      {u.geteilt, "team@example.org|", "m3", std::nullopt, "POST /v1.0/users/team%40example%2Eorg/messages/m3/move",
       R"({"destinationId":"deleteditems"})", {404, "weg", {}, "text/plain"}, "err:Graph 404: weg"},
  };
  for (const auto& f : faelle) {
    // Splits at the first blank into method and address, as in "PATCH" and
    // "/v1.0/me/messages/...".
    const auto leer = f.ziel.find(' ');
    u.graph.antworten(f.ziel.substr(0, leer), f.ziel.substr(leer + 1), f.antwort);
    const auto vorher = u.graph.anfragen().size();
    // Deleting is a move to the deleted items, sent as POST. The reply holds a new id for the
    // moved message, but the caller only gets success.
    const auto r = f.gelesen ? kv::mail::mail_flag_gelesen(u.st, f.id, f.ordner, f.kennung, *f.gelesen)
                             : kv::mail::mail_nachricht_loeschen(u.st, f.id, f.ordner, f.kennung);
    EXPECT_EQ(graph_weg_text(r), f.ergebnis) << f.ziel;
    // Asserted, because the checks below read the last request and would otherwise look at one
    // from an earlier row.
    ASSERT_EQ(u.ziele(vorher), std::vector<std::string>{f.ziel});
    EXPECT_EQ(u.graph.anfragen().back().koerper, f.koerper);
    EXPECT_EQ(u.graph.anfragen().back().kopf.find("content-type")->second, "application/json");
  }
  EXPECT_EQ(graph_weg_text(kv::mail::mail_nachricht_loeschen(u.st, u.ohne_anmeldung, "Inbox", "m")),
            "err:Keine Anmeldung hinterlegt – bitte neu mit dem Anbieter anmelden.");
}

}  // namespace
}  // namespace kvtest
