// The container and assistant routes of the account service as the SSH
// section's companions use them, through `konto` of the headless shell
// against the fake service: the answers' shapes and key order, the container's
// state changes, and the public key landing in the container's authorized keys.
#include <fstream>
#include <sstream>

#include "dienst_hilfen.hpp"

namespace {

using kvtest::fehler;
using kvtest::Json;

std::string lesen(const std::filesystem::path& p) {
  std::ifstream ein(p);
  std::stringstream s;
  s << ein.rdbuf();
  return s.str();
}

struct Begleiter : kvtest::Umfeld {
  Begleiter() : sh(shell()) {
    dienst.nutzer_anlegen("anna", {"pw", false, ""});
    EXPECT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), kvtest::OK_NULL);
  }
  Json konto(const std::string& methode, const std::string& pfad, Json body = nullptr) {
    return sh.rufen("konto", {{"method", methode}, {"path", pfad}, {"body", std::move(body)}});
  }
  // The answer's "ok" value as the program wrote it, key order kept.
  std::string roh() const {
    const auto j = nlohmann::ordered_json::parse(sh.letzte_antwort);
    return j.at("ok").dump();
  }
  kvtest::Shell sh;
};

TEST(SshBegleiterDienst, ContainerListsStartsRebootsAndTakesTheKeyIntoItsAuthorizedKeys) {
  Begleiter u;
  // Without a container the account may not use containers.
  u.konto("GET", "konto/ct");
  EXPECT_EQ(u.roh(), R"({"erlaubt":false,"zwei_faktor_noetig":false,"container":[],"fehler":null})");

  const auto keys = u.ordner.pfad() / "authorized_keys";
  std::ofstream(keys) << "ssh-ed25519 AAAAvorhanden test@peer\n";
  u.dienst.begleiter().container_einrichten({.id = "box1", .benutzer = "anna", .authorized_keys = keys, .laeuft = false,
                                             .loeschen_am = "2027-01-31"});
  u.konto("GET", "konto/ct");
  EXPECT_EQ(u.roh(),
            R"({"erlaubt":true,"zwei_faktor_noetig":false,"container":[{"ct_id":"box1","hostname":"dev-box1","paket":"S",)"
            R"("os":"Debian 13","status":"gestoppt","erreichbar":false,"benutzer":"anna","pubkey_hinterlegt":false,)"
            R"("loeschen_am":"2027-01-31"}],"fehler":null})");

  // Start, reboot and stop by the routes the page posts.
  struct Fall {
    const char* aktion;
    const char* status;
  };
  for (const Fall f : {Fall{"start", "laeuft"}, Fall{"reboot", "laeuft"}, Fall{"stop", "gestoppt"}, Fall{"start", "laeuft"}}) {
    const auto r = u.konto("POST", std::string("konto/ct/box1/") + f.aktion);
    EXPECT_EQ(r["ok"]["ok"], true) << f.aktion;
    EXPECT_EQ(u.konto("GET", "konto/ct")["ok"]["container"][0]["status"], f.status) << f.aktion;
  }
  EXPECT_EQ(u.dienst.begleiter().container()->neustarts, 1);
  EXPECT_EQ(u.konto("POST", "konto/ct/box1/neustart"), fehler("other", "Ungültige Anfrage."))
      << "the restart's route word is reboot";
  EXPECT_EQ(u.konto("POST", "konto/ct/box9/start"), fehler("other", "Container nicht gefunden."));

  // The key: refused when it is no key line, added once, others kept.
  const std::string pub = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKorvane korvane-anna";
  for (const Json& falsch : {Json{{"ssh_pubkey", "-----BEGIN OPENSSH PRIVATE KEY-----"}}, Json{{"ssh_pubkey", pub + "\nssh-rsa AAAA x"}},
                             Json{{"anderes", pub}}})
    EXPECT_EQ(u.konto("POST", "konto/ct/box1/pubkey", falsch), fehler("other", "Ungültiger öffentlicher Schlüssel.")) << falsch;
  EXPECT_EQ(lesen(keys), "ssh-ed25519 AAAAvorhanden test@peer\n");
  EXPECT_FALSE(u.konto("GET", "konto/ct")["ok"]["container"][0]["pubkey_hinterlegt"]);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(u.konto("POST", "konto/ct/box1/pubkey", {{"ssh_pubkey", pub}})["ok"]["ok"], true);
  EXPECT_EQ(lesen(keys), "ssh-ed25519 AAAAvorhanden test@peer\n" + pub + "\n");
  EXPECT_TRUE(u.konto("GET", "konto/ct")["ok"]["container"][0]["pubkey_hinterlegt"]);
}

TEST(SshBegleiterDienst, AssistantAnswersStatusChatMemoryPairingAndDevices) {
  Begleiter u;
  u.konto("GET", "konto/ki");
  EXPECT_TRUE(u.roh().starts_with(R"({"erlaubt":true,"ki_name":"Korvane KI","modelle":[{"id":"schnell","name":"Schnell","name_en":"Fast"},)"))
      << u.roh();
  auto status = u.konto("GET", "konto/ki")["ok"];
  EXPECT_EQ(status["verbrauch"]["nachrichten"], 0);
  EXPECT_EQ(status["auslastung"][1], Json({{"id", "gruendlich"}, {"stufe", "frei"}}));

  // A chat answer holds a fenced command and the new usage, in the listed order.
  const Json verlauf = Json::array({{{"rolle", "nutzer"}, {"text", "Merk dir, dass web01 Debian 13 hat."}}});
  auto r = u.konto("POST", "konto/ki/chat", {{"verlauf", verlauf}, {"modell", "gruendlich"}});
  const auto chat = nlohmann::ordered_json::parse(u.roh());
  std::vector<std::string> schluessel;
  for (const auto& [k, v] : chat.items()) schluessel.push_back(k);
  EXPECT_EQ(schluessel, (std::vector<std::string>{"antwort", "verbrauch", "warnstufe", "notizen", "auslastung"}));
  EXPECT_NE(r["ok"]["antwort"].get<std::string>().find("```bash\ndf -h\n```"), std::string::npos);
  EXPECT_EQ(r["ok"]["verbrauch"]["nachrichten"], 1);
  EXPECT_EQ(r["ok"]["notizen"], 1);
  // The service takes at most the last 20 messages.
  Json lang = Json::array();
  for (int i = 0; i < 21; ++i) lang.push_back({{"rolle", "nutzer"}, {"text", "x"}});
  EXPECT_EQ(u.konto("POST", "konto/ki/chat", {{"verlauf", lang}}), fehler("other", "Der Verlauf fehlt oder ist zu lang."));
  EXPECT_EQ(u.dienst.begleiter().ki_verlaeufe(), std::vector<std::size_t>{1});

  u.konto("GET", "konto/ki/gedaechtnis");
  EXPECT_EQ(u.roh(), R"({"notizen":["Merk dir, dass web01 Debian 13 hat."],"regeln":"Antworte knapp und auf Deutsch."})");
  u.konto("POST", "konto/ki/vergessen");
  EXPECT_EQ(u.roh(), R"({"notizen":[],"regeln":"Antworte knapp und auf Deutsch."})");

  auto k = u.konto("POST", "konto/ki/koppeln")["ok"];
  const std::string code = k["code"];
  EXPECT_EQ(k["linux"], "curl -fsSL " + u.dienst.basis() + "/ki/agent.sh | sh -s -- " + code);
  EXPECT_NE(k["windows"].get<std::string>().find(code), std::string::npos);

  const std::string id = u.dienst.begleiter().ki_geraet_anlegen("laptop");
  u.konto("GET", "konto/ki/geraete");
  EXPECT_EQ(u.roh(), R"({"geraete":[{"id":")" + id + R"(","name":"laptop","zuletzt":null}]})");
  EXPECT_EQ(u.konto("POST", "konto/ki/geraete/" + id + "/entfernen")["ok"], Json({{"ok", true}}));
  EXPECT_EQ(u.konto("GET", "konto/ki/geraete")["ok"], Json({{"geraete", Json::array()}}));
  EXPECT_EQ(u.konto("POST", "konto/ki/geraete/" + id + "/entfernen"), fehler("other", "Gerät nicht gefunden."));
}

}  // namespace
