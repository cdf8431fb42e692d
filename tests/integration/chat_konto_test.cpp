// The chat account and the messenger links as the page reaches them through
// `konto`, against the fake service: the shapes of the replies (their key
// order included) and the linking stepper.
#include "dienst_hilfen.hpp"

namespace {

using kvtest::fehler;
using kvtest::Json;

// A shell on the fake service with one user created and logged in. The login reply is kept, not
// checked, so a test can assert it where it matters.
struct ChatKonto : kvtest::Umfeld {
  explicit ChatKonto(const std::string& name = "anna", std::string zwei_faktor = "") : sh(shell()) {
    dienst.nutzer_anlegen(name, {"pw", false, std::move(zwei_faktor)});
    login = sh.rufen("login", {{"username", name}, {"password", "pw"}, {"remember", false}});
  }
  Json rufen(const std::string& methode, const std::string& pfad, Json koerper = nullptr) {
    Json a{{"method", methode}, {"path", pfad}};
    // Without a body the key is left out altogether rather than sent as null.
    if (!koerper.is_null()) a["body"] = std::move(koerper);
    return sh.rufen("konto", a);
  }
  // The reply's text as sent, keys in their order.
  std::string text(const std::string& methode, const std::string& pfad, Json koerper = nullptr) {
    // The call is made for its raw text, since comparing parsed JSON would not show the key order.
    // Cutting 6 characters in front and 1 behind removes the wrapper: {"ok":{"ok":true}} has 18
    // characters, and the 11 from position 6 are {"ok":true}. Any other reply comes back whole, so
    // a failed comparison shows the error.
    auto r = rufen(methode, pfad, std::move(koerper));
    const std::string& z = sh.letzte_antwort;
    if (!r.contains("ok") || !z.starts_with(R"({"ok":)") || !z.ends_with('}')) return r.dump();
    return z.substr(6, z.size() - 7);
  }
  kvtest::Shell sh;
  Json login;
};

TEST(ChatKontoFake, TheAccountIsMadeSignedInToAndLocked) {
  ChatKonto u;
  EXPECT_EQ(u.text("GET", "konto/matrix"),
            R"({"vorhanden":false,"gesperrt":false,"name":"anna","name_gueltig":true,"matrix_id":null})");
  // The refused empty password creates nothing: the next call still finds no account.
  EXPECT_EQ(u.rufen("POST", "konto/matrix/anlegen", {{"passwort", ""}}), fehler("other", "Passwort fehlt."));
  EXPECT_EQ(u.rufen("POST", "konto/matrix/passwort", {{"passwort", "neu"}}), fehler("other", "Kein Chat-Konto."));
  EXPECT_EQ(u.text("POST", "konto/matrix/anlegen", {{"passwort", "Chat-Passwort 1"}}),
            R"({"vorhanden":true,"gesperrt":false,"name":"anna","name_gueltig":true,"matrix_id":"@anna:chat.localhost"})");
  // A second creation is refused and leaves the password alone, as the list of passwords below
  // holds just the two accepted ones.
  EXPECT_EQ(u.rufen("POST", "konto/matrix/anlegen", {{"passwort", "x"}}), fehler("other", "Chat-Konto besteht schon."));
  EXPECT_EQ(u.text("POST", "konto/matrix/passwort", {{"passwort", "Chat-Passwort 2"}}), R"({"ok":true})");
  EXPECT_EQ(u.dienst.chat().passwoerter("anna"), (std::vector<std::string>{"Chat-Passwort 1", "Chat-Passwort 2"}));
  // The page may not ask for a login token itself.
  EXPECT_EQ(u.rufen("POST", "konto/matrix/anmelden"), fehler("other", "Ungültige Anfrage."));
  // A locked account still exists, so changing its password is refused with a text of its own and
  // not with the one for a missing account.
  u.dienst.chat().konto_setzen("anna", true, true);
  EXPECT_EQ(u.rufen("GET", "konto/matrix")["ok"]["gesperrt"], true);
  EXPECT_EQ(u.rufen("POST", "konto/matrix/passwort", {{"passwort", "x"}}), fehler("other", "Chat-Konto gesperrt."));
}

TEST(ChatKontoFake, ANameThatIsNoChatNameGetsNoAccount) {
  ChatKonto u("Anna.B");
  // The login itself works with this name; only the chat account is out of reach, and the page
  // learns that from name_gueltig before it tries.
  ASSERT_EQ(u.login, kvtest::OK_NULL);
  EXPECT_EQ(u.text("GET", "konto/matrix"),
            R"({"vorhanden":false,"gesperrt":false,"name":"Anna.B","name_gueltig":false,"matrix_id":null})");
  EXPECT_EQ(u.rufen("POST", "konto/matrix/anlegen", {{"passwort", "Chat-Passwort 1"}}),
            fehler("other", "Kontoname als Chat-Name nicht möglich."));
}

TEST(ChatKontoFake, LinkingNeedsTheSecondFactor) {
  ChatKonto u;
  // The list is readable without the second factor; only starting a link is refused. Signal offers
  // the QR code alone, Telegram the phone number as well.
  EXPECT_EQ(u.text("GET", "konto/bruecke"),
            R"({"zwei_faktor":false,"dienste":[)"
            R"({"dienst":"signal","status":"getrennt","wege":["qr"],"vorgang":null},)"
            R"({"dienst":"telegram","status":"getrennt","wege":["qr","telefon"],"vorgang":null}]})");
  EXPECT_EQ(u.rufen("POST", "konto/bruecke/signal/start", {{"weg", "qr"}}),
            fehler("other", "Zum Verknüpfen ist die 2-Faktor-Anmeldung nötig."));
}

// A user with the second factor; the device is confirmed with the fake's code.
struct MitZweiFaktor : ChatKonto {
  MitZweiFaktor() : ChatKonto("anna", "erforderlich") {
    // Runs after the base has logged the user in, because the code confirms a session that must
    // already exist. The reply is kept for the test to assert.
    bestaetigt = sh.rufen("zf_token", {{"aktion", "anmelden"}, {"code", dienst.zwei_faktor_code}});
  }
  Json bestaetigt;
};

// The ids count the starts that succeeded, from b1 to b5. A refused start uses none up, so the
// expected ids depend on the order of the calls in this test.
TEST(ChatKontoFake, LinkingByQrCodeAndByPhoneStepByStep) {
  MitZweiFaktor u;
  ASSERT_TRUE(u.bestaetigt.contains("ok")) << u.bestaetigt.dump();
  EXPECT_EQ(u.rufen("GET", "konto/bruecke")["ok"]["zwei_faktor"], true);

  // QR: the code is new on every poll, then the link stands.
  EXPECT_EQ(u.text("POST", "konto/bruecke/signal/start", {{"weg", "qr"}}), R"({"id":"b1","art":"qr","qr":"sgnl://linkdevice?uuid=b1&n=1"})");
  // The services keep their places in the list: Signal is 0, Telegram is 1.
  EXPECT_EQ(u.rufen("GET", "konto/bruecke")["ok"]["dienste"][0]["status"], "verbindet");
  EXPECT_EQ(u.text("POST", "konto/bruecke/signal/schritt", {{"id", "b1"}}), R"({"id":"b1","art":"qr","qr":"sgnl://linkdevice?uuid=b1&n=2"})");
  EXPECT_EQ(u.text("POST", "konto/bruecke/signal/schritt", {{"id", "b1"}}), R"({"id":"b1","art":"fertig"})");
  EXPECT_EQ(u.rufen("GET", "konto/bruecke")["ok"]["dienste"][0]["status"], "verknuepft");
  // Once finished, the procedure is forgotten and its id unknown, while the link itself stays
  // until it is cut.
  EXPECT_EQ(u.rufen("POST", "konto/bruecke/signal/schritt", {{"id", "b1"}}), fehler("other", "Unbekannter Vorgang."));
  EXPECT_EQ(u.text("POST", "konto/bruecke/signal/trennen"), R"({"ok":true})");
  EXPECT_EQ(u.rufen("GET", "konto/bruecke")["ok"]["dienste"][0]["status"], "getrennt");

  // Phone: number, code, two-step password; an input step polled without
  // inputs answers itself.
  EXPECT_EQ(u.rufen("POST", "konto/bruecke/signal/start", {{"weg", "telefon"}}), fehler("other", "Unbekannter Weg."));
  EXPECT_EQ(u.text("POST", "konto/bruecke/telegram/start", {{"weg", "telefon"}}), R"({"id":"b2","art":"telefon"})");
  EXPECT_EQ(u.text("POST", "konto/bruecke/telegram/schritt", {{"id", "b2"}}), R"({"id":"b2","art":"telefon"})");
  // Each reply names the input that the next call has to bring: telefon, then code, then passwort.
  EXPECT_EQ(u.text("POST", "konto/bruecke/telegram/schritt", {{"id", "b2"}, {"eingaben", {{"telefon", "+41791234567"}}}}),
            R"({"id":"b2","art":"code"})");
  EXPECT_EQ(u.text("POST", "konto/bruecke/telegram/schritt", {{"id", "b2"}, {"eingaben", {{"code", "12345"}}}}),
            R"({"id":"b2","art":"passwort"})");
  EXPECT_EQ(u.text("POST", "konto/bruecke/telegram/schritt", {{"id", "b2"}, {"eingaben", {{"passwort", "zweischritt"}}}}),
            R"({"id":"b2","art":"fertig"})");
  EXPECT_EQ(u.rufen("GET", "konto/bruecke")["ok"]["dienste"][1]["status"], "verknuepft");

  // A wrong code ends the linking with its text; cancelling ends it too.
  EXPECT_EQ(u.text("POST", "konto/bruecke/telegram/start", {{"weg", "telefon"}}), R"({"id":"b3","art":"telefon"})");
  u.text("POST", "konto/bruecke/telegram/schritt", {{"id", "b3"}, {"eingaben", {{"telefon", "+41791234567"}}}});
  // The failure arrives inside a successful reply, as a step of the kind fehler, unlike the
  // refused calls, which answer with an error.
  EXPECT_EQ(u.text("POST", "konto/bruecke/telegram/schritt", {{"id", "b3"}, {"eingaben", {{"code", "99999"}}}}),
            R"({"id":"b3","art":"fehler","fehler":"Der Code ist falsch."})");
  EXPECT_EQ(u.text("POST", "konto/bruecke/signal/start", {{"weg", "qr"}}), R"({"id":"b4","art":"qr","qr":"sgnl://linkdevice?uuid=b4&n=1"})");
  EXPECT_EQ(u.text("POST", "konto/bruecke/signal/abbrechen", {{"id", "b4"}}), R"({"ok":true})");
  // After cancelling, Signal is back at getrennt and can be started anew.
  EXPECT_EQ(u.rufen("GET", "konto/bruecke")["ok"]["dienste"][0]["status"], "getrennt");

  // A messenger that is not available, and an injected failure.
  u.dienst.chat().bruecke_verfuegbar("telegram", false);
  EXPECT_EQ(u.rufen("GET", "konto/bruecke")["ok"]["dienste"][1]["status"], "nicht_verfuegbar");
  EXPECT_EQ(u.rufen("POST", "konto/bruecke/telegram/start", {{"weg", "qr"}}),
            fehler("other", "Telegram ist gerade nicht verfügbar."));
  u.dienst.chat().bruecke_fehler("signal", "Signal antwortet nicht.");
  // The injected failure shows at the first poll and not at the start, which still hands out the
  // id b5.
  u.text("POST", "konto/bruecke/signal/start", {{"weg", "qr"}});
  EXPECT_EQ(u.text("POST", "konto/bruecke/signal/schritt", {{"id", "b5"}}),
            R"({"id":"b5","art":"fehler","fehler":"Signal antwortet nicht."})");
}

}  // namespace
