// Remote help between two accounts on the fake service, each through its own
// headless shell and the page's pass-through: requests, the long poll with
// its numbered events, signals relayed to the other side, the end, and the
// refusals of accounts without the right.
#include "dienst_hilfen.hpp"

namespace {

using kvtest::Json;
using kvtest::OK_NULL;

// Two signed-in accounts on one fake service, each with a shell and a data directory of its own,
// so whatever passes between them goes through the service. Service and directory belong to the
// base class and exist before the shells are built.
struct ZweiKonten : kvtest::Umfeld {
  ZweiKonten() : anna(shell_in("anna")), bert(shell_in("bert")) {
    // Both sign in here, so the tests can use the pass-through at once.
    for (const auto& paar : {std::pair{"anna", &anna}, std::pair{"bert", &bert}})
      EXPECT_EQ(paar.second->rufen("login", {{"username", paar.first}, {"password", "pw"}, {"remember", false}}), OK_NULL);
  }
  // The account and its entry for the help are created before the shell starts, so the sign-in in
  // the constructor finds them.
  kvtest::Shell shell_in(const std::string& name) {
    dienst.nutzer_anlegen(name, {"pw", false, ""});
    dienst.hilfe().konto(name);
    return kvtest::Shell(ordner.pfad() / ("daten-" + name), umgebung);
  }
  // Sends one request through the page's pass-through command and waits for its answer. A poll
  // sent this way blocks the test until the service replies; where the other side has to act
  // meanwhile, the tests use schicken and antwort instead.
  static Json konto(kvtest::Shell& sh, const std::string& methode, const std::string& pfad, Json body = nullptr) {
    return sh.rufen("konto", {{"method", methode}, {"path", pfad}, {"body", std::move(body)}});
  }
  kvtest::Shell anna, bert;
};

// The events of one poll, by their typ.
std::vector<std::string> typen(const Json& antwort) {
  // Expects a successful answer: on a const Json, operator[] needs the member to be there and does
  // not create it.
  std::vector<std::string> out;
  for (const auto& e : antwort["ok"]["ereignisse"]) out.push_back(e["typ"].get<std::string>());
  return out;
}

// Events are numbered per account, and "nach" names the last one already seen. Bert gets 1
// request, 2 session, 3 control, 4 busy answer, 5 end; Anna gets 1 answer, 2 session, 3 offer. The
// polls below rely on these numbers, so an added step that causes an event shifts those after it.
TEST(HilfeDienst, AnAcceptedRequestStartsOneSessionOnBothSidesAndSignalsReachOnlyTheOtherSide) {
  ZweiKonten u;
  u.dienst.hilfe().ice_servers(Json::parse(R"([{"urls":"turn:127.0.0.1:3478","username":"1:x","credential":"k"}])"));
  // Bert has not made himself available yet, so Anna's list is empty.
  EXPECT_EQ(ZweiKonten::konto(u.anna, "GET", "konto/hilfe/liste"), Json({{"ok", Json::array()}}));
  auto st = ZweiKonten::konto(u.bert, "POST", "konto/hilfe/erreichbar", {{"an", true}, {"minuten", 30}, {"notiz", "Windows"}});
  EXPECT_TRUE(st["ok"]["erreichbar_bis"].is_number()) << st;
  auto liste = ZweiKonten::konto(u.anna, "GET", "konto/hilfe/liste")["ok"];
  ASSERT_EQ(liste.size(), 1u) << liste;
  EXPECT_EQ(liste[0], Json::parse(R"({"name":"bert","rolle":"moderator","notiz":"Windows","in_sitzung":false,"letzte":null})"));

  auto anfrage = ZweiKonten::konto(u.anna, "POST", "konto/hilfe/anfrage", {{"an", "bert"}, {"art", "ansehen"}, {"text", "Drucker"}})["ok"];
  ASSERT_TRUE(anfrage["id"].is_string()) << anfrage;
  EXPECT_EQ(anfrage["gueltig_s"], 60);
  auto b1 = ZweiKonten::konto(u.bert, "POST", "konto/hilfe/warten", {{"nach", 0}});
  EXPECT_EQ(typen(b1), std::vector<std::string>{"anfrage"});
  EXPECT_EQ(b1["ok"]["nr"], 1);
  EXPECT_EQ(b1["ok"]["ereignisse"][0]["anfrage"]["von"], "anna");
  EXPECT_EQ(b1["ok"]["ereignisse"][0]["anfrage"]["art"], "ansehen");
  EXPECT_EQ(ZweiKonten::konto(u.bert, "POST", "konto/hilfe/anfrage/" + anfrage["id"].get<std::string>() + "/antwort", {{"annehmen", true}})
                ["ok"]["meldung"],
            "Angenommen.");

  // Both sides learn of the session, each with its own role.
  auto a1 = ZweiKonten::konto(u.anna, "POST", "konto/hilfe/warten", {{"nach", 0}});
  // Anna has not polled before; from 0 she gets both events at once, the reply to her request
  // ahead of the session.
  EXPECT_EQ(typen(a1), (std::vector<std::string>{"antwort", "sitzung"}));
  const Json sitzung_a = a1["ok"]["ereignisse"][1]["sitzung"];
  EXPECT_EQ(sitzung_a["partner"], "bert");
  // With "ansehen" the one who asks is the watching side and the one who accepts shares.
  EXPECT_EQ(sitzung_a["rolle"], "zusehend");
  // Starting after 1 leaves out the request Bert has already seen.
  auto b2 = ZweiKonten::konto(u.bert, "POST", "konto/hilfe/warten", {{"nach", 1}});
  EXPECT_EQ(typen(b2), std::vector<std::string>{"sitzung"});
  EXPECT_EQ(b2["ok"]["ereignisse"][0]["sitzung"]["rolle"], "teilend");
  const std::string id = sitzung_a["id"].get<std::string>();
  EXPECT_EQ(b2["ok"]["ereignisse"][0]["sitzung"]["id"], id);
  auto adm = u.dienst.admin().sitzung(id);
  ASSERT_TRUE(adm);
  // In the admin's view the watching side is the helper and the sharing side the user.
  EXPECT_EQ(adm->helfer, "anna");
  EXPECT_EQ(adm->nutzer, "bert");
  EXPECT_EQ(ZweiKonten::konto(u.anna, "GET", "konto/hilfe/sitzung/" + id + "/turn")["ok"]["ice_servers"][0]["username"], "1:x");

  // The offer reaches the watching side, held in its poll until it comes.
  u.anna.schicken(Json{{"cmd", "konto"}, {"args", {{"method", "POST"}, {"path", "konto/hilfe/warten"}, {"body", {{"nach", 2}}}}}});
  EXPECT_EQ(ZweiKonten::konto(u.bert, "POST", "konto/hilfe/sitzung/" + id + "/signal", {{"typ", "offer"}, {"daten", "v=0"}})["ok"]["meldung"],
            "Gesendet.");
  auto a2 = u.anna.antwort();
  EXPECT_EQ(a2["ok"]["ereignisse"], Json::parse(R"([{"typ":"signal","sitzung":")" + id + R"(","signal":"offer","daten":"v=0"}])"));
  // Events 1 and 2 were seen already, so the offer is number 3 and the only one delivered.
  EXPECT_EQ(a2["ok"]["nr"], 3);
  // Nothing returns to the sender, and a session of others is unknown.
  EXPECT_EQ(u.dienst.hilfe().ereignisse("bert").size(), 2u);
  EXPECT_EQ(ZweiKonten::konto(u.anna, "POST", "konto/hilfe/sitzung/sfremde12345/signal", {{"typ", "ice"}, {"daten", "x"}}),
            kvtest::fehler("other", "Unbekannte Sitzung."));
  // The session is valid here and the kind of signal is what gets refused.
  EXPECT_EQ(ZweiKonten::konto(u.anna, "POST", "konto/hilfe/sitzung/" + id + "/signal", {{"typ", "hallo"}, {"daten", "x"}}),
            kvtest::fehler("other", "Signal ungültig."));

  // Control goes to the other side; only the watching side asks.
  EXPECT_EQ(ZweiKonten::konto(u.bert, "POST", "konto/hilfe/sitzung/" + id + "/steuerung", {{"aktion", "anfragen"}}),
            kvtest::fehler("other", "Aktion ungültig."));
  // The result shows in Bert's next poll, where the request for control names Anna as its origin.
  ZweiKonten::konto(u.anna, "POST", "konto/hilfe/sitzung/" + id + "/steuerung", {{"aktion", "anfragen"}});
  auto b3 = ZweiKonten::konto(u.bert, "POST", "konto/hilfe/warten", {{"nach", 2}});
  EXPECT_EQ(b3["ok"]["ereignisse"][0], Json::parse(R"({"typ":"steuerung","sitzung":")" + id + R"(","aktion":"anfragen","durch":"anna"})"));

  // A request to someone in a session is answered busy; ending tells the other side.
  ZweiKonten::konto(u.anna, "POST", "konto/hilfe/erreichbar", {{"an", true}, {"minuten", 30}});
  ZweiKonten::konto(u.bert, "POST", "konto/hilfe/anfrage", {{"an", "anna"}, {"art", "zeigen"}});
  // Bert is the one asking this time, so the busy answer arrives in his own queue as number 4.
  auto b4 = ZweiKonten::konto(u.bert, "POST", "konto/hilfe/warten", {{"nach", 3}});
  EXPECT_EQ(b4["ok"]["ereignisse"][0]["grund"], "beschäftigt");
  ZweiKonten::konto(u.anna, "POST", "konto/hilfe/sitzung/" + id + "/ende", {{"grund", "Not-Aus"}});
  auto b5 = ZweiKonten::konto(u.bert, "POST", "konto/hilfe/warten", {{"nach", 4}});
  EXPECT_EQ(b5["ok"]["ereignisse"], Json::parse(R"([{"typ":"ende","sitzung":")" + id + R"(","durch":"anna","grund":"Not-Aus"}])"));
  // An ended session stays on record and is marked as ended, which is why the signal below gets a
  // different text from that for an unknown id.
  EXPECT_TRUE(u.dienst.admin().sitzung(id)->ende);
  EXPECT_EQ(ZweiKonten::konto(u.bert, "POST", "konto/hilfe/sitzung/" + id + "/signal", {{"typ", "ice"}, {"daten", "x"}}),
            kvtest::fehler("other", "Die Sitzung ist beendet."));
}

TEST(HilfeDienst, APollWithoutEventsEndsAfterItsTimeInjectedEventsWakeItAndRefusalsCarryTheirText) {
  ZweiKonten u;
  // A short hold lets the empty poll return quickly; the number stays at 0 because nothing
  // happened.
  u.dienst.hilfe().halten(std::chrono::milliseconds(200));
  EXPECT_EQ(ZweiKonten::konto(u.anna, "POST", "konto/hilfe/warten", {{"nach", 0}}),
            Json({{"ok", {{"nr", 0}, {"ereignisse", Json::array()}}}}));
  u.dienst.hilfe().nochmal_s(3);
  // With a hold of a minute, a prompt answer can only come from the injected event, not from the
  // time running out.
  u.dienst.hilfe().halten(std::chrono::minutes(1));
  u.anna.schicken(Json{{"cmd", "konto"}, {"args", {{"method", "POST"}, {"path", "konto/hilfe/warten"}, {"body", {{"nach", 0}}}}}});
  // The event is handed on as given; its session does not have to exist. Whether it arrives before
  // or after the poll makes no difference, since its number 1 lies after the 0 asked for.
  EXPECT_EQ(u.dienst.hilfe().einspeisen("anna", {{"typ", "ende"}, {"sitzung", "sgibtsnicht1"}, {"durch", "x"}, {"grund", "beendet"}}), 1);
  u.anna.antwort();
  // The answer as the fake wrote it, members in their order.
  EXPECT_EQ(u.anna.letzte_antwort,
            R"({"ok":{"nr":1,"ereignisse":[{"typ":"ende","sitzung":"sgibtsnicht1","durch":"x","grund":"beendet"}],"nochmal_s":3}})");
  // A negative number is refused with the text for a missing one.
  EXPECT_EQ(ZweiKonten::konto(u.anna, "POST", "konto/hilfe/warten", {{"nach", -1}}), kvtest::fehler("other", "nach fehlt."));

  // An admin's end reaches both sides of a session.
  u.dienst.hilfe().halten(std::chrono::milliseconds(200));
  ZweiKonten::konto(u.bert, "POST", "konto/hilfe/erreichbar", {{"an", true}, {"minuten", 60}});
  // With "zeigen" the roles turn round: Anna asks in order to show her screen, so Bert, who
  // accepts, is the helper.
  auto id = ZweiKonten::konto(u.anna, "POST", "konto/hilfe/anfrage", {{"an", "bert"}, {"art", "zeigen"}})["ok"]["id"].get<std::string>();
  // The accepting side learns the session's id directly from the answer, without a poll.
  auto s = ZweiKonten::konto(u.bert, "POST", "konto/hilfe/anfrage/" + id + "/antwort", {{"annehmen", true}})["ok"]["sitzung"].get<std::string>();
  EXPECT_EQ(u.dienst.admin().sitzung(s)->helfer, "bert");
  u.dienst.admin().hilfe_sitzung_beenden(s, "vom Admin beendet");
  // Polling after 1 leaves out the injected event. The reply to the request and the start of the
  // session come first, so the end is the last entry.
  auto a = ZweiKonten::konto(u.anna, "POST", "konto/hilfe/warten", {{"nach", 1}})["ok"]["ereignisse"];
  // The event names "Admin" and the reason "beendet"; the longer text handed over above does not
  // appear in it.
  EXPECT_EQ(a.back(), Json::parse(R"({"typ":"ende","sitzung":")" + s + R"(","durch":"Admin","grund":"beendet"})"));

  // Accounts without the right or the second factor.
  u.dienst.hilfe().konto("anna", {.erlaubt = false});
  u.dienst.hilfe().konto("bert", {.zwei_faktor = false});
  // The status itself can still be read without the right; it reports what is lacking, while the
  // other help paths below refuse.
  EXPECT_EQ(ZweiKonten::konto(u.anna, "GET", "konto/hilfe")["ok"]["erlaubt"], false);
  EXPECT_EQ(ZweiKonten::konto(u.bert, "GET", "konto/hilfe")["ok"]["zwei_faktor_noetig"], true);
  EXPECT_EQ(ZweiKonten::konto(u.anna, "POST", "konto/hilfe/warten", {{"nach", 0}}),
            kvtest::fehler("other", "Die Hilfe ist für dein Konto nicht freigeschaltet."));
  EXPECT_EQ(ZweiKonten::konto(u.bert, "POST", "konto/hilfe/qs/link", Json::object()),
            kvtest::fehler("other", "2-Faktor-Anmeldung für die Hilfe nötig."));
}

}  // namespace
