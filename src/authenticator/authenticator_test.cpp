// The authenticator commands through the dispatcher on the headless back
// end, with an open vault that saves to a local file.
#include "authenticator/authenticator.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "api/sitzung.hpp"
#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"
#include "totp/totp_schluessel.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "tresor/tresor_datei.hpp"
#include "util/datei.hpp"

namespace kv::authenticator {
namespace {

using namespace std::chrono_literals;
using kv::testing::HeadlessAnwendung;
using Json = nlohmann::json;
namespace kdbx = tresor::kdbx;

// The wording a locked vault gives in German; comparisons are exact, so the dash and the emoji
// must match byte for byte.
const std::string GESPERRT = "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.";

// One application on a temporary folder. `ordner` has to stay the first member: `a` and `datei`
// are built from its path, and as members are destroyed in reverse order the folder outlives the
// application that works in it.
struct AuthTresor {
  kv::testing::TempOrdner ordner;
  HeadlessAnwendung a{ordner.pfad() / "daten"};
  std::filesystem::path datei = ordner.pfad() / "mein.kdbx";

  // Opens a vault that saves to `datei`; the entries are made by `fuellen`.
  template <class F>
  void oeffnen(F fuellen, bool nur_lesen = false) {
    tresor::TresorOffen z;
    // The sample only supplies a complete database around the root. Its entries and groups are
    // cleared so that a test finds just what `fuellen` adds and can compare whole lists.
    z.db = kdbx::test::sample_database();
    z.db.root.entries.clear();
    z.db.root.groups.clear();
    fuellen(z.db);
    // `gespeichert` opens the file with this same password, and the emergency list test has to
    // give it again.
    z.schluessel.master.assign("Master 1");
    z.nur_lesen = nur_lesen;
    {
      // The inner block releases `ort_mutex` before `mutex` is taken, so the two locks are never
      // held together here.
      std::lock_guard lock(a.state->tresor->ort_mutex);
      a.state->tresor->ort = datei;
    }
    std::lock_guard lock(a.state->tresor->mutex);
    a.state->tresor->zustand = std::move(z);
  }
  // Runs a command through the dispatcher and gives success and failure alike as JSON, so one
  // EXPECT_EQ can compare either with a value or with `fehler(...)`.
  Json rufen(const std::string& befehl, Json args = Json::object()) {
    return HeadlessAnwendung::wert(a.rufen(befehl, std::move(args)));
  }
  // The vault as saved in the file.
  kdbx::Database gespeichert() {
    // Decrypts the file afresh instead of looking at the state in memory, so checks on the result
    // prove that a command really saved.
    tresor::TresorSchluessel s;
    s.master.assign("Master 1");
    auto bytes = datei::lesen(datei);
    EXPECT_TRUE(bytes);
    return *tresor::tresor_oeffnen_blockierend(kdbx::as_bytes(*bytes), s);
  }
};

// The JSON form of a refusal. Most refusals carry the code "other"; an unknown id needs
// "not_found" as second argument.
Json fehler(const std::string& text, const std::string& code = "other") { return {{"code", code}, {"message", text}}; }

// Makes an entry and returns its id as text. An empty `otp` or `reihe` leaves the field out
// altogether, whereas blanks are stored: "" gives an entry without a key field, "   " one with a
// blank key.
std::string anlegen(kdbx::Group& g, const std::string& titel, const std::string& otp, const std::string& reihe = "",
                    std::int64_t geaendert = 1700000000) {
  auto& e = kdbx::create_entry(g, kdbx::test::at(geaendert));
  kdbx::set_field(e, "Title", titel, false);
  kdbx::set_field(e, "UserName", titel + "-konto", false);
  if (!otp.empty()) kdbx::set_field(e, "otp", otp, true);
  if (!reihe.empty()) kdbx::set_field(e, "Auth-Reihe", reihe, false);
  return kdbx::uuid_to_text(e.uuid);
}

std::vector<std::string> titel_der_liste(const Json& liste) {
  std::vector<std::string> out;
  for (const auto& z : liste) out.push_back(z["titel"]);
  return out;
}

// Checks in one listing which entries appear, how they are sorted and what a row holds, then how
// the clock offset enters the code time.
TEST(AuthListe, RowsOrderAndGroups) {
  sprache_einstellen("de");
  AuthTresor t;
  EXPECT_EQ(t.rufen("auth_liste"), fehler(GESPERRT));
  std::string kaputt;
  t.oeffnen([&](kdbx::Database& db) {
    auto& mail = kdbx::create_group(db.root, "Mail", kdbx::test::at(1));
    auto& korb = kdbx::create_group(db.root, "Papierkorb", kdbx::test::at(1));
    auto& unter = kdbx::create_group(korb, "Alt", kdbx::test::at(1));
    anlegen(db.root, "b", "JBFHX9CSUMMI2IFV");
    // Blanks around a position are ignored, so this reads as 2; the "+0" further down reads as 0,
    // which is a position and not the same as having none.
    anlegen(db.root, "zwei", "JBFHX9CSUMMI2IFV", " 2 ");
    anlegen(mail, "A", "  otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=60&digits=8  ");
    anlegen(db.root, "null", "JBFHX9CSUMMI2IFV", "+0");
    // A key of blanks counts as no key, so this entry must be missing from the list.
    anlegen(db.root, "leer", "   ");
    // Lies directly in the trash group and is left out. The next entry sits in a subgroup of the
    // trash and does appear, because only the name of the entry's own group is compared.
    anlegen(korb, "weg", "JBFHX9CSUMMI2IFV");
    kaputt = anlegen(unter, "kaputt", "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV", "abc");
  });
  const Json liste = t.rufen("auth_liste");
  ASSERT_TRUE(liste.is_array()) << liste.dump();
  // Positions come first, 0 before 2. The rest follow by lower-cased title, so "A" sorts as "a"
  // before "b"; "kaputt" is among them because "abc" is no position.
  EXPECT_EQ(titel_der_liste(liste), (std::vector<std::string>{"null", "zwei", "A", "b", "kaputt"}));
  const auto jetzt = static_cast<std::uint64_t>(std::time(nullptr));
  const Json& a = liste[2];
  EXPECT_EQ(a["gruppe"], "Mail");
  EXPECT_EQ(a["periode"], 60);
  EXPECT_EQ(a["reihe"], nullptr);
  EXPECT_EQ(a["fehler"], nullptr);
  auto k = *totp::totp_schluessel_lesen("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=60&digits=8");
  const auto vorher = totp::totp_code_berechnen(k, jetzt), nachher = totp::totp_code_berechnen(k, jetzt + 2);
  EXPECT_TRUE(a["code"] == vorher.code || a["code"] == nachher.code) << a.dump();
  EXPECT_EQ(liste[0]["reihe"], 0);
  EXPECT_EQ(liste[1]["reihe"], 2);
  // A key that can't be used keeps its row, with an empty code, 0 seconds left, the period 30 and
  // the reason in `fehler`, so the user can still see and remove the entry.
  EXPECT_EQ(liste[4], Json({{"id", kaputt}, {"titel", "kaputt"}, {"konto", "kaputt-konto"}, {"gruppe", "Alt"},
                            {"code", ""}, {"rest", 0}, {"periode", 30}, {"reihe", nullptr},
                            {"fehler", "Nur zeitbasierte Codes (TOTP) werden unterstützt."}}));
  // The clock offset counts from 3 seconds on.
  for (const auto& [versatz, erwartet] : {std::pair{2, 0}, std::pair{3, 3}, std::pair{-3, -3}}) {
    // Each pair is the measured offset and the part of it that `code_zeit` adds: 2 adds nothing, 3
    // and -3 count in full. `auth_uhr` reports the measured value in each case, even the 2 that is
    // not applied.
    api::uhr_abweichung.sekunden = versatz;
    api::uhr_abweichung.gemessen = true;
    EXPECT_EQ(t.rufen("auth_uhr"), versatz);
    const auto z = code_zeit();
    const auto echt = static_cast<std::int64_t>(std::time(nullptr));
    // `z` is read before the real clock, so the difference is 0 or slightly negative. With offset
    // 3, z = 1003 against 1000 gives 0, and against 1001 gives -1; two seconds of delay are
    // tolerated.
    EXPECT_LE(static_cast<std::int64_t>(z) - echt - erwartet, 0);
    EXPECT_GE(static_cast<std::int64_t>(z) - echt - erwartet, -2);
  }
  // `sekunden` still holds -3 here, yet the answer is null: the value counts only while `gemessen`
  // is set.
  api::uhr_abweichung.gemessen = false;
  EXPECT_EQ(t.rufen("auth_uhr"), nullptr);
}

TEST(AuthReihenfolge, PositionsTimesAndRefusals) {
  sprache_einstellen("de");
  AuthTresor t;
  std::string a, b, c;
  // A modification time well ahead of the clock, so that stamping the entry with the current time
  // would move it backwards.
  const std::int64_t zukunft = std::time(nullptr) + 100000;
  t.oeffnen([&](kdbx::Database& db) {
    a = anlegen(db.root, "a", "JBFHX9CSUMMI2IFV", "0");
    b = anlegen(db.root, "b", "JBFHX9CSUMMI2IFV", "", zukunft);
    c = anlegen(db.root, "c", "JBFHX9CSUMMI2IFV", "7");
  });
  // One id more than the 2000 allowed. The length alone decides, although it is the same id each
  // time.
  EXPECT_EQ(t.rufen("auth_reihenfolge", {{"ids", std::vector<std::string>(2001, a)}}), fehler("Zu viele Einträge."));
  // An unreadable id uses no position; an unknown one does.
  const std::string fremd = "00000000-0000-4000-8000-000000000000";
  // "kaputt" is skipped without using a number, so a gets 0, the unknown id takes up 1, c gets 2
  // and b gets 3. Entry a already had 0, c had 7 and b had none, which makes two changes.
  EXPECT_EQ(t.rufen("auth_reihenfolge", {{"ids", {a, "kaputt", fremd, c, b}}}), 2);
  const auto db = t.gespeichert();
  auto feld = [&](const std::string& id, const char* name) {
    return std::string(kdbx::find_entry(db.root, *kdbx::uuid_from_text(id))->value(name));
  };
  EXPECT_EQ(feld(a, "Auth-Reihe"), "0");
  EXPECT_EQ(feld(c, "Auth-Reihe"), "2");
  EXPECT_EQ(feld(b, "Auth-Reihe"), "3");
  // The old time lies in the future, so the new one is a second after it: the modification time
  // still moves forward.
  EXPECT_EQ(kdbx::find_entry(db.root, *kdbx::uuid_from_text(b))->times.last_modification,
            kdbx::test::at(zukunft + 1));
  EXPECT_EQ(titel_der_liste(t.rufen("auth_liste")), (std::vector<std::string>{"a", "c", "b"}));
  // The same order again changes nothing and writes nothing.
  std::filesystem::remove(t.datei);
  // Leaving out the unreadable id gives the same numbers 0, 2 and 3 as before, hence no change.
  EXPECT_EQ(t.rufen("auth_reihenfolge", {{"ids", {a, fremd, c, b}}}), 0);
  EXPECT_FALSE(std::filesystem::exists(t.datei));
  // An argument of the wrong type is refused before the command runs and comes back as a plain
  // string, not as an object with code and message.
  EXPECT_EQ(t.rufen("auth_reihenfolge", {{"ids", 5}}).is_string(), true);  // framework argument error
}

TEST(AuthReihenfolge, OfflineAndLocked) {
  sprache_einstellen("en");
  AuthTresor t;
  // Even an empty list is refused while the vault is locked: the state of the vault is checked
  // before the ids matter.
  EXPECT_EQ(t.rufen("auth_reihenfolge", {{"ids", Json::array()}}),
            fehler("Password vault is locked – please unlock it under 🔐 Passwords first."));
  // The second argument opens the vault read only, which has to block reordering, removing and
  // adding alike.
  t.oeffnen([](kdbx::Database&) {}, true);
  for (const char* befehl : {"auth_reihenfolge", "auth_entfernen_viele"})
    EXPECT_EQ(t.rufen(befehl, {{"ids", Json::array()}}), fehler("Vault is opened offline – read only.")) << befehl;
  EXPECT_EQ(t.rufen("auth_hinzufuegen", {{"eingabe", "JBFHX9CSUMMI2IFV"}, {"titel", ""}, {"konto", ""}}),
            fehler("Vault is opened offline – read only."));
  // The language setting outlasts the test, so it is put back to German.
  sprache_einstellen("de");
}

// Follows entries from adding to removal and reads the saved file after each stage. It covers both
// ways of removing: a move to the trash and an emptied key.
TEST(AuthHinzufuegenEntfernen, StoredFormTrashAndEmptiedKeys) {
  sprache_einstellen("de");
  AuthTresor t;
  std::string mail;
  t.oeffnen([&](kdbx::Database& db) {
    auto& g = kdbx::create_group(db.root, "Mail", kdbx::test::at(1));
    mail = anlegen(g, "Post", "JBFHX9CSUMMI2IFV");
  });
  // A key typed in lower case with blanks must be accepted. The title is blank too, so the
  // fallback "2FA-Code" is expected below.
  const Json id = t.rufen("auth_hinzufuegen", {{"eingabe", " jbsw y3dp ehpk 3pxp "}, {"titel", " "}, {"konto", ""}});
  ASSERT_TRUE(id.is_string()) << id.dump();
  const Json id2 = t.rufen("auth_hinzufuegen",
                           {{"eingabe", "otpauth://totp/Bank:anna?secret=GEZDGNBVGY3TQOJQ&digits=8"}, {"titel", ""}, {"konto", ""}});
  ASSERT_TRUE(id2.is_string()) << id2.dump();
  // The key of the service's own sign-in must be refused wherever its name stands, in the issuer
  // parameter or before the colon of the label, in either letter case and even under another
  // title.
  for (const auto& eingabe : {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&issuer=korvane%20download",
                              "otpauth://totp/Korvane%20Download:ich?secret=JBFHX9CSUMMI2IFV"})
    EXPECT_TRUE(t.rufen("auth_hinzufuegen", {{"eingabe", eingabe}, {"titel", "Anders"}, {"konto", ""}})["message"]
                    .get<std::string>()
                    .starts_with("Das ist der Schlüssel für die Korvane-Anmeldung selbst."))
        << eingabe;
  EXPECT_EQ(t.rufen("auth_hinzufuegen", {{"eingabe", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=9"},
                                         {"titel", ""}, {"konto", ""}})["message"],
            "Ungültiger 2FA-Schlüssel. Erwartet wird der Text-Schlüssel (Base32) oder die otpauth://-Adresse aus dem QR-Code.");
  {
    const auto db = t.gespeichert();
    const auto* e = kdbx::find_entry(db.root, *kdbx::uuid_from_text(id.get<std::string>()));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value("Title"), "2FA-Code");
    EXPECT_EQ(e->value("UserName"), "");
    // The bare key is stored as a full address with the defaults written out: 6 digits, 30
    // seconds, SHA1. The second entry below keeps its own 8 digits and takes the issuer from its
    // label.
    EXPECT_EQ(e->value("otp"), "otpauth://totp/2FA-Code?secret=JBFHX9CSUMMI2IFV&digits=6&period=30&algorithm=SHA1&issuer=2FA-Code");
    EXPECT_TRUE(e->field("otp")->protect);
    // A new entry has no position and therefore sorts by title after those that have one.
    EXPECT_EQ(e->field("Auth-Reihe"), nullptr);
    // `parent_of_entry` wants a mutable group; the cast serves only to read the name from this
    // local copy.
    EXPECT_EQ(kdbx::parent_of_entry(const_cast<kdbx::Group&>(db.root), e->uuid)->name, "Authenticator");
    const auto* bank = kdbx::find_entry(db.root, *kdbx::uuid_from_text(id2.get<std::string>()));
    EXPECT_EQ(bank->value("otp"), "otpauth://totp/Bank:anna?secret=GEZDGNBVGY3TQOJQ&digits=8&period=30&algorithm=SHA1&issuer=Bank");
  }
  // One unknown id: nothing changes.
  const std::string fremd = "00000000-0000-4000-8000-000000000000";
  // The first id is valid, so removing entries one at a time would already have lost it. The list
  // below must still show three: "Post" and the two added ones.
  EXPECT_EQ(t.rufen("auth_entfernen_viele", {{"ids", {id, fremd}}}), fehler("Nicht gefunden: " + fremd, "not_found"));
  EXPECT_EQ(t.rufen("auth_entfernen", {{"id", "kaputt"}}), fehler("Ungültige Kennung."));
  EXPECT_EQ(t.rufen("auth_liste").size(), 3u);
  EXPECT_EQ(t.rufen("auth_entfernen_viele", {{"ids", Json::array()}}), 0);
  // `id` lies in group "Authenticator" and moves to the trash; `mail` lies in group "Mail" and
  // loses only its key. Both count.
  EXPECT_EQ(t.rufen("auth_entfernen_viele", {{"ids", {id, mail}}}), 2);
  EXPECT_EQ(t.rufen("auth_entfernen", {{"id", id2}}), nullptr);
  EXPECT_EQ(t.rufen("auth_liste"), Json::array());
  const auto db = t.gespeichert();
  const auto* weg = kdbx::find_entry(db.root, *kdbx::uuid_from_text(id.get<std::string>()));
  EXPECT_EQ(kdbx::parent_of_entry(const_cast<kdbx::Group&>(db.root), weg->uuid)->name, "Papierkorb");
  // Exactly one earlier version, taken before the move.
  EXPECT_EQ(weg->history.size(), 1u);
  const auto* post = kdbx::find_entry(db.root, *kdbx::uuid_from_text(mail));
  EXPECT_EQ(kdbx::parent_of_entry(const_cast<kdbx::Group&>(db.root), post->uuid)->name, "Mail");
  // The entry stays in place with an empty key, and the old key can still be read from its newest
  // history version.
  EXPECT_EQ(post->value("otp"), "");
  EXPECT_EQ(post->history.back().value("otp"), "JBFHX9CSUMMI2IFV");
}

// Polls for the text up to 500 times 20 ms, about 10 seconds, since the clearing runs in the
// background. Returns as soon as the text appears.
bool ablage_wird(HeadlessAnwendung& a, const std::string& text) {
  for (int i = 0; i < 500; ++i) {
    if (a.app.zwischenablage() == text) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(AuthKopieren, CodeOnTheClipboardClearedOnlyIfStillThere) {
  sprache_einstellen("de");
  // Shortens the delay before clearing to 400 ms so the test can wait for it.
  kv::testing::Umgebung kurz("KORVANE_AUTH_LEEREN_MS", "400");
  AuthTresor t;
  std::string id, ohne;
  t.oeffnen([&](kdbx::Database& db) {
    id = anlegen(db.root, "Bank", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=300");
    ohne = anlegen(db.root, "Ohne", "");
  });
  // An entry that exists without a key gets its own message, distinct from a malformed id and from
  // an unknown one.
  EXPECT_EQ(t.rufen("auth_kopieren", {{"id", ohne}}), fehler("Kein 2FA-Schlüssel gespeichert."));
  EXPECT_EQ(t.rufen("auth_kopieren", {{"id", "x"}}), fehler("Ungültige Kennung."));
  const std::string gross = [&] {
    // The id ends in a capital A: the message must repeat it as given, not in the lower case the
    // vault writes ids in.
    std::string s = "00000000-0000-4000-8000-00000000000A";
    return s;
  }();
  EXPECT_EQ(t.rufen("auth_kopieren", {{"id", gross}}), fehler("Nicht gefunden: " + gross, "not_found"));
  EXPECT_EQ(t.rufen("auth_kopieren", {{"id", id}}), nullptr);
  const std::string code = t.a.app.zwischenablage();
  EXPECT_EQ(code.size(), 6u);
  EXPECT_TRUE(t.a.app.zwischenablage_geheim_markiert());  // kept out of clipboard histories
  EXPECT_TRUE(ablage_wird(t.a, ""));
  EXPECT_EQ(t.rufen("auth_kopieren", {{"id", id}}), nullptr);
  // Replaces the code before its clearing is due. Waiting 800 ms, twice the delay, gives the
  // clearing time to run, and it must leave the foreign text alone.
  ASSERT_TRUE(t.a.app.zwischenablage_text("vom Nutzer"));
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(t.a.app.zwischenablage(), "vom Nutzer");
}

TEST(AuthKopieren, AClearingStillWaitingEndsWithTheApplication) {
  // One hour, so the clearing is certain to be still waiting when the inner block destroys the
  // application.
  kv::testing::Umgebung lang("KORVANE_AUTH_LEEREN_MS", "3600000");
  {
    AuthTresor t;
    std::string id;
    t.oeffnen([&](kdbx::Database& db) { id = anlegen(db.root, "Bank", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"); });
    ASSERT_EQ(t.rufen("auth_kopieren", {{"id", id}}), nullptr);
  }
  // A wait of 0 ms succeeds only if nothing is left running at this moment, so the waiting task
  // must have ended with the application and not with its timer.
  EXPECT_TRUE(runtime::Laufzeit::global().warten_bis_leer(0ms)) << "a clearing outlived the application";
}

TEST(AuthNotfall, MasterCheckAndKeyGroups) {
  AuthTresor t;
  sprache_einstellen("en");
  EXPECT_EQ(t.rufen("auth_notfall", {{"master", "x"}}), fehler("Tresor ist gesperrt."));
  t.oeffnen([&](kdbx::Database& db) {
    anlegen(db.root, "Bank", "otpauth://totp/x?secret=" + std::string(32, 'A') + "&digits=7");
    // This key is too short to be used; the entry must be missing from the result instead of
    // spoiling the whole list.
    anlegen(db.root, "Kaputt", "JBSW");
  });
  EXPECT_EQ(t.rufen("auth_notfall", {{"master", "Master 2"}}), fehler("Wrong master password."));
  // The beginning of the right password must fail like any other wrong one.
  EXPECT_EQ(t.rufen("auth_notfall", {{"master", "Master"}}), fehler("Wrong master password."));
  const Json liste = t.rufen("auth_notfall", {{"master", "Master 1"}});
  // The address is rebuilt with title and account as label and the defaults filled in, while 7
  // digits are kept. The 32 key characters are shown in eight groups of four for copying by hand.
  EXPECT_EQ(liste, Json::array({Json{{"titel", "Bank"}, {"konto", "Bank-konto"},
                                     {"uri", "otpauth://totp/Bank:Bank-konto?secret=" + std::string(32, 'A') +
                                                 "&digits=7&period=30&algorithm=SHA1&issuer=Bank"},
                                     {"schluessel", "AAAA AAAA AAAA AAAA AAAA AAAA AAAA AAAA"}}}));
  sprache_einstellen("de");
}

}  // namespace
}  // namespace kv::authenticator
