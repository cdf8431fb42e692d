// Storing an integration's sign-in data into a local vault file that the
// vault's own commands made, read back with keepassxc-cli (values and
// protection flags), and the refusals that leave the file as it was.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "dienst_hilfen.hpp"
#include "integrationen/geheimnis.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/zugang.hpp"
#include "totp/totp_schluessel.hpp"
#include "tresor/dienste_integ.hpp"
#include "tresor_dienste_hilfen.hpp"
#include "util/datei.hpp"

namespace kvtest::integ_zugang {
namespace {

namespace fs = std::filesystem;
namespace ig = kv::integrationen;
using OJson = nlohmann::ordered_json;
using A = kv::testing::HeadlessAnwendung;
using kv::tresor::kdbx::SecretString;

// Only the id, the name and the sign-in differ between the manifests of these tests. The id finds
// the vault entry, the name becomes its title, and the kind of auth decides which store command is
// accepted.
ig::Manifest zugang_manifest(std::string id, std::string name, ig::Auth auth) {
  ig::Manifest m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.origins = {"https://z.example"};
  m.auth = std::move(auth);
  m.webview.start_url = "https://z.example/";
  return m;
}

// The umlaut, the blanks and the "!" in the name are there for the otpauth label, which takes over
// only part of them, while the title keeps them all.
const ig::Manifest SITZUNG = zugang_manifest("nc", "Nextcloud Büro 1!", ig::SessionKonfig{.login_url = "https://z.example/login"});
const ig::Manifest APIKEY = zugang_manifest("api", "Schlüssel-Dienst", ig::ApikeyKonfig{.header = "X-Api-Key"});
const ig::Manifest OAUTH = [] {
  ig::OauthKonfig o;
  o.client_id = "c";
  return zugang_manifest("oa", "OAuth", o);
}();

// The application with the real setup hook and a new vault in a local file,
// made by tresor_ort and tresor_create.
struct ZugangTresor {
  // Declared before the application and so destroyed after it: the folder with the vault file
  // outlasts everything that works in it.
  Umfeld u{false};
  std::unique_ptr<A> a;
  fs::path datei;

  ZugangTresor() {
    // The environment has to be in place before the application is built, since its setup may read
    // it. The last argument overwrites values already set.
    for (const auto& [name, wert] : u.umgebung) ::setenv(name.c_str(), wert.c_str(), 1);
    a = std::make_unique<A>(u.ordner.pfad() / "daten");
    // The expected messages below are German, so the language is set explicitly instead of being
    // taken from the surroundings.
    kv::sprache_einstellen("de");
    datei = u.ordner.pfad() / "tresor.kdbx";
    // The place is chosen first, because tresor_create makes its file there. EXPECT is used since
    // a fatal ASSERT can't return from a constructor.
    EXPECT_TRUE(rufen("tresor_ort", {{"pfad", datei.string()}}).contains("path"));
    auto r = rufen("tresor_create", {{"master", "Master Passwort 1"}, {"keyfile", nullptr}});
    EXPECT_EQ(r.value("open", false), true) << r.dump();
  }
  // The language is process-wide and the refusal test switches it. Resetting it here also covers a
  // test that stops early at a failed ASSERT.
  ~ZugangTresor() { kv::sprache_einstellen("de"); }

  // Goes through the command layer with JSON arguments, as opposed to the direct calls of the _mit
  // functions. Failures come back as values too: an object with code and message from the command,
  // or a plain string if an argument has the wrong type.
  OJson rufen(const std::string& befehl, nlohmann::json args) {
    return kv::framework::json_wert(a->rufen(befehl, std::move(args)).wert);
  }
  kv::tresor::TresorHalter& h() { return *a->state->tresor; }
  // A failed read gives an empty string, which differs from the contents of any vault file.
  std::string bytes() { return kv::datei::lesen(datei).value_or(""); }
  // The fields of the integration's entry as keepassxc-cli exports the file.
  std::map<std::string, KxFeld> eintrag(const std::string& id) {
    // Reads the file as it is on disk, not the application's state in memory, so a change that was
    // not saved does not show up.
    KxDatei kx = kx_lesen(bytes(), u.ordner.pfad());
    // Stays empty if there is no entry for the id.
    std::map<std::string, KxFeld> gefunden;
    int n = 0;
    for (const auto& [uuid, e] : kx.eintraege)
      if (e.gruppe == "Integrationen" && e.wert("Integ-Id") == id) {
        gefunden = e.felder;
        ++n;
      }
    // Each read also checks the structure: saving again must update the entry rather than add a
    // second one, and the group must exist exactly once. So at least one integration has to be
    // stored before this is called.
    EXPECT_LE(n, 1) << id;
    EXPECT_EQ(std::count(kx.wurzelgruppen.begin(), kx.wurzelgruppen.end(), "Integrationen"), 1);
    return gefunden;
  }
  // Counts all events of that name since the application started. The count is never reset, so
  // tests compare it with an earlier value or with the running total.
  int ereignisse(std::string_view name) {
    int n = 0;
    for (const auto& e : a->app.ereignisse()) n += e.name == name;
    return n;
  }
};

// An empty string stands for success, so comparing with "" prints the actual error text when a
// store fails.
std::string fehler_text(const std::expected<void, kv::ApiFehler>& r) { return r ? "" : kv::api_fehler_text(r.error()); }

// The steps build on one another: later ones check what earlier ones left in the same entry, so
// their order can't be changed freely.
TEST(IntegZugang, StoresEachFieldAsKeepassxcReadsIt) {
  ZugangTresor t;
  // A stored instance address is written back trimmed by every store command.
  ASSERT_TRUE(kv::tresor::integ_eintrag_schreiben(
      t.h(), {.id = "nc", .treiber = "session", .titel = "alt", .basis = "  https://cloud.example:8443  "}));

  // The blank at the end is deliberate: a password is stored exactly as given, while the user name
  // beside it is trimmed.
  const std::string passwort = "p \"w\\\n\xc3\xb6 ";
  EXPECT_EQ(fehler_text(ig::zugang_speichern_mit(t.h(), SITZUNG, " \t anna  ", SecretString(passwort))), "");
  // The whole map is compared, so an additional field would fail as well. The title "alt" from the
  // first write has given way to the manifest's name, and only the password is protected.
  EXPECT_EQ(t.eintrag("nc"), (std::map<std::string, KxFeld>{{"Title", {"Nextcloud Büro 1!", false}},
                                                            {"Integ-Id", {"nc", false}},
                                                            {"Integ-Treiber", {"session", false}},
                                                            {"Integ-Basis", {"https://cloud.example:8443", false}},
                                                            {"UserName", {"anna", false}},
                                                            {"Password", {passwort, true}},
                                                            {"Notes", {"", false}},
                                                            {"URL", {"", false}}}));

  // The key is stored as the otpauth address of the manifest's name; the user name and password stay.
  EXPECT_EQ(fehler_text(ig::totp_speichern_mit(t.h(), SITZUNG, "  jbsw y3dp ehpk 3pxp \n")), "");
  auto e = t.eintrag("nc");
  // Blanks in the typed key are gone and its letters are upper case. In the label the "ü" and the
  // "!" are dropped and blanks become %20, so "Nextcloud Büro 1!" turns into
  // "Nextcloud%20Bro%201". A bare key gets 6 digits, 30 seconds and SHA1.
  EXPECT_EQ(e["otp"], (KxFeld{"otpauth://totp/Korvane:Nextcloud%20Bro%201?secret=JBFHX9CSUMMI2IFV&digits=6&period=30&algorithm=SHA1", true}));
  EXPECT_EQ(e["UserName"].wert, "anna");
  EXPECT_EQ(e["Password"].wert, passwort);
  EXPECT_EQ(fehler_text(ig::totp_speichern_mit(
                t.h(), SITZUNG, "otpauth://totp/X:y?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&algorithm=SHA256&digits=8&period=60")),
            "");
  // From a pasted otpauth address the secret, algorithm, digits and period are kept, but its own
  // label "X:y" is replaced by the manifest's.
  EXPECT_EQ(t.eintrag("nc")["otp"],
            (KxFeld{"otpauth://totp/Korvane:Nextcloud%20Bro%201?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8&period=60&algorithm=SHA256", true}));

  // No password keeps the stored one; a blank user name empties it; an empty password empties it.
  EXPECT_EQ(fehler_text(ig::zugang_speichern_mit(t.h(), SITZUNG, "   ", std::nullopt)), "");
  e = t.eintrag("nc");
  EXPECT_EQ(e["UserName"], (KxFeld{"", false}));
  EXPECT_EQ(e["Password"], (KxFeld{passwort, true}));
  EXPECT_EQ(fehler_text(ig::zugang_speichern_mit(t.h(), SITZUNG, "b", SecretString(""))), "");
  e = t.eintrag("nc");
  EXPECT_EQ(e["UserName"], (KxFeld{"b", false}));
  EXPECT_EQ(e["Password"], (KxFeld{"", true}));
  // A blank key removes the stored one.
  EXPECT_EQ(fehler_text(ig::totp_speichern_mit(t.h(), SITZUNG, " \t ")), "");
  // The field itself remains, empty and still protected, so a reader has to treat an empty otp
  // like a missing one.
  EXPECT_EQ(t.eintrag("nc")["otp"], (KxFeld{"", true}));
  // Saving a user name, a password or a 2FA key is not a sign-in: it leaves no time and sends no
  // event. Storing an API key below does both.
  EXPECT_FALSE(t.eintrag("nc").contains("Integ-Zuletzt"));
  EXPECT_EQ(t.ereignisse("integ-geaendert"), 0);

  // The API key: trimmed, exactly 4096 bytes pass, with the time of the sign-in and the event.
  const std::uint64_t vorher = ig::unix_zeit_jetzt();
  // 1 byte for "k", 2 for the no-break space and 4093 for the rest make 4096 bytes but only 4095
  // characters, so the limit is met in bytes. The no-break space also shows that a non-ASCII blank
  // inside a key is accepted.
  const std::string key = "k\xc2\xa0" + std::string(4093, 'x');
  ASSERT_EQ(key.size(), 4096u);
  // The blanks around the key bring the argument to 4100 bytes, so it passes only if trimming
  // comes before the length check.
  EXPECT_EQ(fehler_text(ig::apikey_speichern_mit(t.a->app, t.h(), APIKEY, " \n" + key + "\t ")), "");
  e = t.eintrag("api");
  EXPECT_EQ(e["Title"], (KxFeld{"Schlüssel-Dienst", false}));
  EXPECT_EQ(e["Integ-Treiber"], (KxFeld{"apikey", false}));
  EXPECT_EQ(e["Password"], (KxFeld{key, true}));
  // Without a stored instance address the field is left out, not written empty.
  EXPECT_FALSE(e.contains("Integ-Basis"));
  const std::string zuletzt = e["Integ-Zuletzt"].wert;
  // Fatal, because the checks below read the first character and std::stoull throws on an empty
  // string.
  ASSERT_FALSE(zuletzt.empty());
  EXPECT_EQ(zuletzt.find_first_not_of("0123456789"), std::string::npos) << zuletzt;
  EXPECT_NE(zuletzt[0], '0');
  EXPECT_GE(std::stoull(zuletzt), vorher);
  EXPECT_FALSE(e["Integ-Zuletzt"].geschuetzt);
  EXPECT_EQ(t.ereignisse("integ-geaendert"), 1);

  // Through the command with a built-in manifest: the first save makes the entry, titled by the manifest.
  EXPECT_EQ(t.rufen("integ_zugang_speichern", {{"id", "nextcloud"}, {"benutzer", " zora "}, {"passwort", nullptr}}), nullptr);
  EXPECT_EQ(t.eintrag("nextcloud"), (std::map<std::string, KxFeld>{{"Title", {"Nextcloud", false}},
                                                                   {"Integ-Id", {"nextcloud", false}},
                                                                   {"Integ-Treiber", {"session", false}},
                                                                   {"UserName", {"zora", false}},
                                                                   {"Password", {"", true}},
                                                                   {"Notes", {"", false}},
                                                                   {"URL", {"", false}}}));
}

// All refusals run against one filled vault, and the file is compared once at the very end, so a
// write by any of them fails the test.
TEST(IntegZugang, RefusedInputLeavesTheFileUnchanged) {
  ZugangTresor t;
  // One entry with user name, password and 2FA key and one with an API key, so that a wrongly
  // accepted call would have something to overwrite.
  ASSERT_EQ(fehler_text(ig::zugang_speichern_mit(t.h(), SITZUNG, "anna", SecretString("pw"))), "");
  ASSERT_EQ(fehler_text(ig::totp_speichern_mit(t.h(), SITZUNG, "JBFHX9CSUMMI2IFV")), "");
  ASSERT_EQ(fehler_text(ig::apikey_speichern_mit(t.a->app, t.h(), APIKEY, "alt")), "");
  const std::string vorher = t.bytes();
  // Storing the API key has already sent one event, so the later check compares with this count
  // and not with 0.
  const int ereignisse = t.ereignisse("integ-geaendert");

  // Through the commands: the arguments' types first, then the id as sent.
  for (const std::string& id : {std::string(41, 'a'), std::string("_"), std::string("/"), std::string(".."), std::string("")}) {
    // Apart from the id the arguments are valid, so the refusal can only come from the id. The
    // message repeats the id as sent, even an empty one.
    const std::vector<std::pair<std::string, nlohmann::json>> aufrufe = {
        {"integ_zugang_speichern", {{"id", id}, {"benutzer", "x"}, {"passwort", "y"}}},
        {"integ_totp_speichern", {{"id", id}, {"schluessel", "JBFHX9CSUMMI2IFV"}}},
        {"integ_apikey_speichern", {{"id", id}, {"key", "k"}}}};
    for (const auto& [befehl, args] : aufrufe)
      EXPECT_EQ(t.rufen(befehl, args), (OJson{{"code", "not_found"}, {"message", "Nicht gefunden: " + id}})) << befehl << " " << id;
  }
  // No built-in manifest uses an API key; the partner's sign-in is OAuth.
  for (const auto& m : ig::manifest_katalog())
    EXPECT_EQ(t.rufen("integ_apikey_speichern", {{"id", m.id}, {"key", "k"}}),
              (OJson{{"code", "other"}, {"message", "Diese Integration nutzt keinen API-Schlüssel."}})) << m.id;
  // passwort is left out and the call still gets as far as the driver check, so that argument is
  // optional.
  EXPECT_EQ(t.rufen("integ_zugang_speichern", {{"id", "tolvarin"}, {"benutzer", "x"}}),
            (OJson{{"code", "other"}, {"message", "Zugangsdaten gibt es nur bei Anmeldung im Fenster."}}));
  // For a session integration an empty key would mean removal. Here the driver is refused first.
  EXPECT_EQ(t.rufen("integ_totp_speichern", {{"id", "tolvarin"}, {"schluessel", ""}}),
            (OJson{{"code", "other"}, {"message", "2FA-Codes gibt es nur bei Anmeldung im Fenster."}}));
  const std::vector<std::pair<std::string, nlohmann::json>> falsche_typen = {
      {"integ_zugang_speichern", {{"id", 5}, {"benutzer", "x"}}},
      {"integ_zugang_speichern", {{"benutzer", "x"}}},
      {"integ_zugang_speichern", {{"id", "nc"}, {"benutzer", 5}}},
      {"integ_zugang_speichern", {{"id", "nc"}}},
      {"integ_zugang_speichern", {{"id", "nc"}, {"benutzer", "x"}, {"passwort", true}}},
      {"integ_totp_speichern", {{"id", "nc"}, {"schluessel", nullptr}}},
      {"integ_totp_speichern", {{"id", nlohmann::json::array()}, {"schluessel", "x"}}},
      {"integ_apikey_speichern", {{"id", "api"}, {"key", nlohmann::json::array({"k"})}}},
      {"integ_apikey_speichern", {{"id", "api"}, {"key", 1}}},
  };
  // A string answer tells an argument error apart from the command's own refusals, which are
  // objects with code and message.
  for (const auto& [befehl, args] : falsche_typen) {
    auto r = t.rufen(befehl, args);
    EXPECT_TRUE(r.is_string()) << befehl << " " << args.dump() << " -> " << r.dump();  // the framework's argument text
  }

  // Through the cores with built manifests: the driver, then the value.
  std::string totp_fehler[3];
  // Keys the parser is expected to refuse: a bare secret of 8 characters, an otpauth address of
  // type hotp, and characters outside Base32. Their texts are taken from the parser, and the store
  // command has to return the same ones.
  const char* schluessel[] = {"JBSWY3DP", "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV", "!!!!!!!!!!!!!!!!"};
  for (int i = 0; i < 3; ++i) {
    auto k = kv::totp::totp_schluessel_lesen(schluessel[i]);
    ASSERT_FALSE(k) << schluessel[i];
    totp_fehler[i] = kv::api_fehler_text(k.error());
  }
  const std::string ungueltig = "Ungültiger API-Schlüssel.";
  // The call is kept as a function and not as a result, so that the same case can be run again
  // after the language has changed. The lambdas capture by reference and are valid only inside
  // this test.
  struct Fall {
    std::function<std::expected<void, kv::ApiFehler>()> f;
    std::string text;
  };
  // Rows 0, 2, 7 and 9 are used again by index below, so new rows belong at the end. Among the bad
  // keys, an em space alone counts as blank, 4097 bytes are one too many even after trimming, and
  // tab, NUL, DEL and U+0080 to U+009F are refused inside a key. The literals are split before "b"
  // because a hex escape would otherwise swallow it.
  const Fall faelle[] = {
      {[&] { return ig::zugang_speichern_mit(t.h(), APIKEY, "x", SecretString("y")); }, "Zugangsdaten gibt es nur bei Anmeldung im Fenster."},
      {[&] { return ig::zugang_speichern_mit(t.h(), OAUTH, "x", std::nullopt); }, "Zugangsdaten gibt es nur bei Anmeldung im Fenster."},
      {[&] { return ig::totp_speichern_mit(t.h(), APIKEY, "JBFHX9CSUMMI2IFV"); }, "2FA-Codes gibt es nur bei Anmeldung im Fenster."},
      {[&] { return ig::totp_speichern_mit(t.h(), OAUTH, " "); }, "2FA-Codes gibt es nur bei Anmeldung im Fenster."},
      {[&] { return ig::totp_speichern_mit(t.h(), SITZUNG, schluessel[0]); }, totp_fehler[0]},
      {[&] { return ig::totp_speichern_mit(t.h(), SITZUNG, schluessel[1]); }, totp_fehler[1]},
      {[&] { return ig::totp_speichern_mit(t.h(), SITZUNG, schluessel[2]); }, totp_fehler[2]},
      {[&] { return ig::apikey_speichern_mit(t.a->app, t.h(), SITZUNG, "k"); }, "Diese Integration nutzt keinen API-Schlüssel."},
      {[&] { return ig::apikey_speichern_mit(t.a->app, t.h(), OAUTH, "k"); }, "Diese Integration nutzt keinen API-Schlüssel."},
      {[&] { return ig::apikey_speichern_mit(t.a->app, t.h(), APIKEY, ""); }, ungueltig},
      {[&] { return ig::apikey_speichern_mit(t.a->app, t.h(), APIKEY, " \xe2\x80\x83\t\n"); }, ungueltig},
      {[&] { return ig::apikey_speichern_mit(t.a->app, t.h(), APIKEY, std::string(4097, 'k')); }, ungueltig},
      {[&] { return ig::apikey_speichern_mit(t.a->app, t.h(), APIKEY, " " + std::string(4097, 'k') + " "); }, ungueltig},
      {[&] { return ig::apikey_speichern_mit(t.a->app, t.h(), APIKEY, "a\tb"); }, ungueltig},
      {[&] { return ig::apikey_speichern_mit(t.a->app, t.h(), APIKEY, "a\xc2\x85" "b"); }, ungueltig},
      {[&] { return ig::apikey_speichern_mit(t.a->app, t.h(), APIKEY, "a\xc2\x80" "b"); }, ungueltig},
      {[&] { return ig::apikey_speichern_mit(t.a->app, t.h(), APIKEY, "a\xc2\x9f" "b"); }, ungueltig},
      {[&] { return ig::apikey_speichern_mit(t.a->app, t.h(), APIKEY, "a\x7f" "b"); }, ungueltig},
      {[&] { return ig::apikey_speichern_mit(t.a->app, t.h(), APIKEY, std::string("a\0b", 3)); }, ungueltig},
  };
  for (std::size_t i = 0; i < std::size(faelle); ++i) EXPECT_EQ(fehler_text(faelle[i].f()), faelle[i].text) << i;
  kv::sprache_einstellen("en");
  // One row for each kind of message shows that the text follows the language at the time of the
  // call.
  EXPECT_EQ(fehler_text(faelle[0].f()), "Credentials only apply to in-window sign-in.");
  EXPECT_EQ(fehler_text(faelle[2].f()), "2FA codes only apply to in-window sign-in.");
  EXPECT_EQ(fehler_text(faelle[7].f()), "This integration doesn't use an API key.");
  EXPECT_EQ(fehler_text(faelle[9].f()), "Invalid API key.");
  // Back to German, because the lock's text below is compared in German.
  kv::sprache_einstellen("de");

  EXPECT_EQ(t.ereignisse("integ-geaendert"), ereignisse);

  // A locked vault: the read refuses before anything is written.
  EXPECT_EQ(t.rufen("tresor_lock", nlohmann::json::object()), nullptr);
  const std::string gesperrt = "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.";
  // All three calls would be accepted with an open vault, so only the lock can refuse them. The
  // empty 2FA key, which would remove the stored one, is refused as well.
  EXPECT_EQ(fehler_text(ig::zugang_speichern_mit(t.h(), SITZUNG, "neu", SecretString("neu"))), gesperrt);
  EXPECT_EQ(fehler_text(ig::totp_speichern_mit(t.h(), SITZUNG, "")), gesperrt);
  EXPECT_EQ(fehler_text(ig::apikey_speichern_mit(t.a->app, t.h(), APIKEY, "neu")), gesperrt);

  // Covers every refusal since the baseline was taken, including those with the vault locked.
  // Locking must not rewrite the file either.
  EXPECT_EQ(t.bytes(), vorher);
}

}  // namespace
}  // namespace kvtest::integ_zugang
