// One Microsoft Graph request against the Graph stand-in: addresses, the
// bearer token and headers, the retry after a 429, the outcomes by status.
#include <gtest/gtest.h>

#include "app/sprache.hpp"
#include "fake_graph.hpp"
#include "mail/graph.hpp"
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

  GraphUmfeld() {
    kv::sprache_einstellen("de");
    ::setenv("KORVANE_GRAPH_BASIS", origin.c_str(), 1);
    ::setenv("KORVANE_MAIL_CA", zert.ca.c_str(), 1);
    kv::mail::graph_warten_setzen([this](std::chrono::seconds s) { wartezeiten.push_back(static_cast<long>(s.count())); });
  }
  ~GraphUmfeld() { kv::mail::graph_warten_setzen({}); }
};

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
  EXPECT_EQ(u.graph.anfragen().size(), 2u);

  EXPECT_EQ(graph_ergebnis_text(graph_anfrage("tok", "PUT", "/me")), "err:Graph: Methode PUT unbekannt");
  EXPECT_EQ(u.graph.anfragen().size(), 2u);
}

TEST(MailGraph, SendsTheTokenPreferAndBodyAndReadsEachOutcome) {
  GraphUmfeld u;
  const std::string lang(1000, 'x');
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
    EXPECT_EQ(text.substr(0, f.erwartet.size()), f.erwartet) << f.antwort.status;
    if (!r) {
      EXPECT_EQ(r.error().text.find("https://"), std::string::npos);
    }
  }
  const auto a = u.graph.anfragen().back();
  EXPECT_EQ(a.kopf.find("authorization")->second, "Bearer geheim-tok");
  EXPECT_EQ(a.kopf.find("prefer")->second, "outlook.timezone=\"Europe/Zurich\"");
  EXPECT_EQ(a.kopf.find("content-type")->second, "application/json");
  EXPECT_EQ(a.koerper, R"({"isRead":true})");
  EXPECT_EQ(a.kopf.count("user-agent"), 0u);

  // Without body and Prefer: neither header.
  u.graph.antworten("DELETE", "/v1.0/me/events/x", {204, ""});
  EXPECT_EQ(graph_ergebnis_text(graph_anfrage("t", "DELETE", "/me/events/x")), "keine");
  EXPECT_EQ(u.graph.anfragen().back().kopf.count("prefer") + u.graph.anfragen().back().kopf.count("content-type"), 0u);
}

TEST(MailGraph, RetriesAThrottledRequestOnceAfterItsRetryAfter) {
  GraphUmfeld u;
  struct Fall {
    std::optional<std::string> retry_after;
    long warten;
  } faelle[] = {{"0", 0}, {"3", 3}, {"+3", 3}, {"30", 10}, {"Wed, 21 Oct 2026 07:28:00 GMT", 2}, {std::nullopt, 2},
                {"-1", 2}, {"99999999999999999999999", 2}, {"1.5", 2}};
  for (const auto& f : faelle) {
    kvfake::GraphAntwort drossel{429, R"({"error":"busy"})"};
    if (f.retry_after) drossel.kopf.emplace_back("Retry-After", *f.retry_after);
    u.graph.antworten("GET", "/v1.0/me/messages", drossel);
    u.graph.antworten("GET", "/v1.0/me/messages", {200, R"({"ok":1})"});
    const auto vorher = u.graph.anfragen().size();
    EXPECT_EQ(graph_ergebnis_text(graph_anfrage("t", "GET", "/me/messages")), R"({"ok":1})");
    EXPECT_EQ(u.graph.anfragen().size() - vorher, 2u);
    EXPECT_EQ(u.wartezeiten.back(), f.warten) << f.retry_after.value_or("(none)");
  }
  EXPECT_EQ(u.wartezeiten.size(), std::size(faelle));

  // Two in a row: the overload text after two sends and one wait.
  u.graph.antworten("POST", "/v1.0/me/sendMail", {429, "", {{"Retry-After", "1"}}});
  u.graph.antworten("POST", "/v1.0/me/sendMail", {429, ""});
  EXPECT_EQ(graph_ergebnis_text(graph_anfrage("t", "POST", "/me/sendMail", Json::object())),
            "err:Microsoft Graph ist gerade überlastet – bitte gleich nochmals.");
  EXPECT_EQ(u.wartezeiten.size(), std::size(faelle) + 1);
  EXPECT_EQ(u.graph.anfragen().back().koerper, "{}");
}

TEST(MailGraph, AnUnreachableGraphNamesNoAddress) {
  GraphUmfeld u;
  ::setenv("KORVANE_GRAPH_BASIS", "https://127.0.0.1:1", 1);
  auto r = graph_anfrage("t", "GET", "/me?secret=1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text.rfind("Microsoft Graph nicht erreichbar: ", 0), 0u) << r.error().text;
  EXPECT_EQ(r.error().text.find("secret"), std::string::npos) << r.error().text;
}

TEST(MailGraph, SplitsAFolderKeyIntoMailboxAndFolder) {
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

}  // namespace
}  // namespace kvtest
