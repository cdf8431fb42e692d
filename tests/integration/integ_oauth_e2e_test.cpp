// End-to-end run of the partner integration's OAuth sign-in in the real
// program against an OpenID provider (oidc-provider on
// https://idp.localhost:<port>, oidc_anbieter.mjs) that the partner's origin
// is moved to. An xdg-open stand-in first in PATH plays the browser: it goes
// through the provider's sign-in and consent pages with curl and follows the
// redirect to the program's listener on the fixed port 48417. Commands go
// through the main page's bridge; the vault file is read with keepassxc-cli.
#include <sys/stat.h>

#include <regex>

#include "fake_dienst.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/manifest.hpp"
#include "tresor_dienste_hilfen.hpp"

namespace integ_oauth_e2e {
namespace {

using namespace kve2e;

constexpr const char* MASTER = "Master Passwort 1";  // the one kx_lesen opens with
// Given to the provider as the client's redirect address. The same address, percent-encoded, is
// expected in the authorization request, so a change here must be made in that pattern too.
constexpr const char* REDIRECT = "http://127.0.0.1:48417/cb";

// A file that does not exist reads as an empty string, which lets the wait loop in SetUp poll the
// provider's log before it has been created.
std::string datei_lesen(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class IntegOauthFenster : public Fenster {
 protected:
  void SetUp() override {
    Fenster::SetUp();
    // A fatal failure in the base class leaves only its own SetUp, so it has to be checked here
    // before going on.
    if (HasFatalFailure()) return;
    // A missing tool makes the test fail with a hint on the package; it is not skipped.
    for (const auto& [programm, paket] : {std::pair{"node", "nodejs"}, std::pair{"curl", "curl"},
                                          std::pair{"keepassxc-cli", "keepassxc"}})
      if (!platform::programm_suchen(programm)) GTEST_FAIL() << fehlt_hinweis(programm, paket);
    if (!fs::exists(fs::path(KV_SOURCE_DIR) / "ui/node_modules/oidc-provider"))
      GTEST_FAIL() << "oidc-provider is missing: run npm ci in ui/ (the build does)";
    const auto m = kv::integrationen::manifest_finden("tolvarin");
    ASSERT_TRUE(m);
    // Taken from the built-in manifest, so the provider knows the very client id the program will
    // send.
    client_id_ = std::get<kv::integrationen::OauthKonfig>((*m)->auth).client_id;

    // The certificate is for the host name in basis_. Its CA file goes both to curl and, through
    // KORVANE_MAIL_CA, to the program, so each side can verify the provider.
    zert_ = kvfake::test_ca_erzeugen(daten_.pfad() / "ca", "Korvane Test CA", {"idp.localhost"});
    // Chosen before anything starts, because the provider listens on it and the program gets it as
    // part of the partner's origin.
    port_ = freier_port();
    basis_ = "https://idp.localhost:" + std::to_string(port_);
    protokoll_ = daten_.pfad() / "anbieter.log";
    anbieter_ = std::make_unique<Kind>(std::vector<std::string>{
        "node", std::string(KV_SOURCE_DIR) + "/tests/integration/oidc_anbieter.mjs", std::string(KV_SOURCE_DIR) + "/ui",
        zert_.zertifikat.string(), zert_.schluessel.string(), std::to_string(port_), client_id_, REDIRECT,
        protokoll_.string()});
    bool bereit = false;
    // Waits at most 600 times 50 ms, that is 30 seconds, for the ready line in the provider's log.
    for (int i = 0; i < 600 && !bereit; ++i) {
      bereit = datei_lesen(protokoll_).find("{\"bereit\":true}") != std::string::npos;
      if (!bereit) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(bereit) << "the OpenID provider did not start";

    // The browser: the sign-in page (any login), the consent page, then the
    // redirect to the program's listener, whose page it keeps.
    const fs::path bin = daten_.pfad() / "bin";
    fs::create_directories(bin);
    browser_ = daten_.pfad() / "browser";
    fs::create_directories(browser_);
    const std::string b = browser_.string(), ca = zert_.ca.string();
    // The script notes every address it is given, then works in a background subshell, so xdg-open
    // itself ends at once. With -L curl follows redirects, and url_effective yields the page it
    // ended on, to which the next form is posted; the cookie jar carries the provider's session
    // across the three calls. The last page is moved into place when complete, so a waiting test
    // never reads half of it. The temporary stream is closed at the end of the statement, before
    // chmod.
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\n"
           "echo \"$1\" >> " << b << "/geoeffnet.txt\n"
           "(\n"
           "  C=\"curl -sS --max-time 60 --cacert " << ca << " -b " << b << "/jar -c " << b << "/jar -L\"\n"
           "  anmelden=$($C -o /dev/null -w '%{url_effective}' \"$1\")\n"
           "  zustimmen=$($C -o /dev/null -w '%{url_effective}' --data 'prompt=login&login=anna&password=x' \"$anmelden\")\n"
           "  $C -o " << b << "/seite.tmp --data 'prompt=consent' \"$zustimmen\" && mv " << b << "/seite.tmp " << b << "/seite.html\n"
           ") > " << b << "/curl.log 2>&1 &\n";
    ::chmod((bin / "xdg-open").c_str(), 0755);

    t_ = std::make_unique<Treiber>(daten_.pfad(), std::vector<std::string>{"--automation"},
                                   std::vector<std::string>{"PATH=" + bin.string() + ":" + std::getenv("PATH"),
                                                            "KORVANE_TOLVARIN_BASIS=" + basis_,
                                                            "KORVANE_MAIL_CA=" + ca});
    ASSERT_TRUE(t_->offen()) << t_->fehler();
    // One script call lasts for the whole sign-in, browser steps included, so it gets two minutes.
    ASSERT_TRUE(t_->skript_zeitlimit(120s));
  }

  // The text is the body of an async function: it may use await and return, and b is the bridge.
  json rufen(const std::string& koerper) { return wert(t_->skript(seite(koerper))); }

  // The provider's request lines, as JSON.
  std::vector<json> protokoll() {
    std::vector<json> aus;
    std::istringstream in(datei_lesen(protokoll_));
    for (std::string z; std::getline(in, z);) aus.push_back(json::parse(z, nullptr, false));
    return aus;
  }
  int zaehlen(const std::string& methode, const std::string& pfad) {
    int n = 0;
    // The default values let the ready line, which is in the same log without these keys, go
    // uncounted.
    for (const auto& z : protokoll()) n += z.value("methode", "") == methode && z.value("pfad", "") == pfad;
    return n;
  }
  // The curl answer of a form post or a bearer request to the provider.
  std::string anbieter_fragen(std::vector<std::string> args) {
    // Put in front of the caller's arguments, so each request trusts the test CA. If curl cannot
    // be run the answer is empty, which fails the expectations of the callers.
    args.insert(args.begin(), {"-sS", "--cacert", zert_.ca.string()});
    auto r = platform::prozess_ausfuehren("curl", args);
    return r ? r->ausgabe : "";
  }
  // The result points into kx, so the caller must keep that object alive. All groups are searched,
  // which is why the entry is still found in the trash.
  const kvtest::KxEintrag* eintrag(const kvtest::KxDatei& kx) {
    for (const auto& [id, e] : kx.eintraege)
      if (e.wert("Integ-Id") == "tolvarin") return &e;
    return nullptr;
  }

  kvfake::Zertifikate zert_;
  int port_ = 0;
  std::string basis_, client_id_;
  fs::path protokoll_, browser_;
  // Declared before t_, so at destruction the program goes first and the provider after it.
  std::unique_ptr<Kind> anbieter_;
  std::unique_ptr<Treiber> t_;
};

TEST_F(IntegOauthFenster, SignsInWithTheProviderStoresTheTokensAndDisconnectingRevokesThem) {
  const std::string ort = (daten_.pfad() / "tresor.kdbx").string();
  // dump() turns path and password into quoted and escaped literals for the script. The listener
  // is added before any integration command runs, so window.__integ counts from zero.
  auto vorbereitet = rufen("await b.invoke('sprache_setzen', {sprache: 'de'});"
                           "await b.invoke('tresor_ort', {pfad: " + json(ort).dump() + "});"
                           "await b.invoke('tresor_create', {master: " + json(MASTER).dump() + ", keyfile: null});"
                           "window.__integ = 0;"
                           "await b.listen('integ-geaendert', () => { window.__integ++; });"
                           "return true;");
  ASSERT_EQ(vorbereitet, true) << vorbereitet.dump();

  // Taken before and after the sign-in to bracket the moment the program computed expires_at.
  const auto vorher = static_cast<std::uint64_t>(std::time(nullptr));
  auto verbunden = rufen("return await b.invoke('integ_verbinden', {id: 'tolvarin', basis: null});");
  ASSERT_EQ(verbunden, nullptr) << verbunden.dump() << "\n" << datei_lesen(browser_ / "curl.log");
  const auto nachher = static_cast<std::uint64_t>(std::time(nullptr));

  // The authorization address in its order and encoding; the browser got the success page.
  const std::string geoeffnet = datei_lesen(browser_ / "geoeffnet.txt");
  // Dots in the base address are escaped to match literally. A SHA-256 value has 32 bytes, which
  // make 43 base64url characters without padding; 22 characters hold 16 bytes. The whole text must
  // match up to one line end, so a second opened address would fail too.
  const std::regex adresse(std::regex_replace(basis_, std::regex(R"([.])"), R"(\.)") + "/auth\\?client_id=" + client_id_ +
                           "&response_type=code&redirect_uri=http%3A%2F%2F127\\.0\\.0\\.1%3A48417%2Fcb"
                           "&scope=openid%20email%20profile&code_challenge=[A-Za-z0-9_-]{43}"
                           "&code_challenge_method=S256&state=[A-Za-z0-9_-]{22}&nonce=[A-Za-z0-9_-]{22}\n");
  EXPECT_TRUE(std::regex_match(geoeffnet, adresse)) << geoeffnet;
  // The command can return before curl has stored the listener's page, hence up to 5 seconds of
  // waiting.
  for (int i = 0; i < 100 && !fs::exists(browser_ / "seite.html"); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_NE(datei_lesen(browser_ / "seite.html").find("Anmeldung abgeschlossen. Du kannst dieses Fenster schliessen."),
            std::string::npos);
  EXPECT_EQ(zaehlen("GET", "/.well-known/openid-configuration"), 1);
  EXPECT_EQ(zaehlen("POST", "/token"), 1);

  auto liste = rufen("const l = await b.invoke('integ_liste', {});"
                     "return {status: l.find((e) => e.id === 'tolvarin').status, ereignisse: window.__integ};");
  EXPECT_EQ(liste, (json{{"status", "verbunden"}, {"ereignisse", 1}})) << liste.dump();

  // The compact record, as keepassxc-cli reads it: expires_at is now plus the provider's 1800 seconds.
  const auto kx = kvtest::kx_lesen(datei_lesen(ort), daten_.pfad());
  const auto* e = eintrag(kx);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gruppe, "Integrationen");
  EXPECT_EQ(e->wert("Integ-Treiber"), "oauth2");
  const std::string geheimnis = e->wert("Integ-Geheimnis");
  std::smatch teile;
  // Matching the whole text fixes the order of the fields and the absence of blanks; the three
  // groups are the refresh token, the access token and the expiry.
  ASSERT_TRUE(std::regex_match(geheimnis, teile, std::regex(R"re(\{"refresh":"([^"]+)","access":"([^"]+)","expires_at":(\d+),)re"
                                                            R"re("login_noetig":false,"cookies":\[\],"speicher":\[\]\})re")))
      << geheimnis;
  const std::string refresh = teile[1], access = teile[2];
  const auto bis = std::stoull(teile[3]);
  // If the clock read 1000 before and 1003 after, values from 2800 to 2803 pass.
  EXPECT_TRUE(bis >= vorher + 1800 && bis <= nachher + 1800) << bis - vorher;
  // Shows that the stored access token works now, so that the 401 after disconnecting can be put
  // down to the revocation.
  EXPECT_NE(anbieter_fragen({"-H", "Authorization: Bearer " + access, basis_ + "/me"}).find("anna@example.org"),
            std::string::npos);

  // Disconnecting: the refresh token first, then the access token, each revoked at the endpoint the
  // cached discovery named; the entry moves into the trash.
  auto getrennt = rufen("const r = await b.invoke('integ_trennen', {id: 'tolvarin'});"
                        "const l = await b.invoke('integ_liste', {});"
                        "return {r, status: l.find((e) => e.id === 'tolvarin').status, ereignisse: window.__integ};");
  // The counter was 1 after the sign-in, so disconnecting raised exactly one more event.
  EXPECT_EQ(getrennt, (json{{"r", nullptr}, {"status", "nichtVerbunden"}, {"ereignisse", 2}})) << getrennt.dump();
  std::vector<std::string> hinweise;
  for (const auto& z : protokoll())
    if (z.value("pfad", "") == "/token/revocation") hinweise.push_back(z.value("token_type_hint", "?"));
  // Compared as a list, so the order of the two requests counts and a third one would fail.
  EXPECT_EQ(hinweise, (std::vector<std::string>{"refresh_token", "access_token"}));
  // Still one: disconnecting did not ask for the discovery document again.
  EXPECT_EQ(zaehlen("GET", "/.well-known/openid-configuration"), 1);
  // Tries to redeem the refresh token read from the vault earlier; the provider must refuse it as
  // no longer valid.
  EXPECT_NE(anbieter_fragen({"--data-urlencode", "grant_type=refresh_token", "--data-urlencode", "refresh_token=" + refresh,
                             "--data-urlencode", "client_id=" + client_id_, basis_ + "/token"})
                .find("invalid_grant"),
            std::string::npos);
  EXPECT_EQ(anbieter_fragen({"-o", "/dev/null", "-w", "%{http_code}", "-H", "Authorization: Bearer " + access, basis_ + "/me"}),
            "401");
  // The file is read again, since kx still holds the state before disconnecting. The trashed entry
  // keeps its secret field unchanged, with the tokens that are now revoked.
  const auto danach = kvtest::kx_lesen(datei_lesen(ort), daten_.pfad());
  const auto* weg = eintrag(danach);
  ASSERT_TRUE(weg);
  EXPECT_EQ(weg->gruppe, "Papierkorb");
  EXPECT_EQ(weg->wert("Integ-Geheimnis"), geheimnis);
}

}  // namespace
}  // namespace integ_oauth_e2e
