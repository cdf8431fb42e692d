// The integration list through the headless shell: every built-in manifest in
// catalogue order with its keys in order, the status and origin a local vault
// file gives them, and the locked vault's text.
#include <gtest/gtest.h>

#include "dienst_hilfen.hpp"
#include "tresor/kdbx/codec.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "tresor/tresor_datei.hpp"
#include "util/datei.hpp"

namespace kvtest::integ_liste {
namespace {

namespace kdbx = kv::tresor::kdbx;
namespace fs = std::filesystem;
using OJson = nlohmann::ordered_json;

// Encrypts the file written here and is typed again in tresor_open, so both uses must stay the
// same.
const std::string LISTE_MASTER = "Master Passwort 1";

// A vault file whose group "Integrationen" holds these entries (the secrets protected).
void liste_tresor_datei(const fs::path& datei,
                        std::initializer_list<std::initializer_list<std::pair<std::string_view, std::string_view>>> eintraege) {
  // Builds the file without the program's commands, so an entry can hold a padded address or long
  // expired cookies just as a test spells them. The function is void because ASSERT_TRUE returns
  // from it.
  auto db = kdbx::new_database("Root", kdbx::test::at(1600000000));
  db.settings.kdf = kdbx::test::tiny_kdf();
  auto& g = kdbx::create_group(db.root, "Integrationen", kdbx::test::at(1600000000));
  for (const auto& felder : eintraege) {
    auto& e = kdbx::create_entry(g, kdbx::test::at(1600000000));
    for (auto [k, v] : felder) kdbx::set_field(e, k, v, k == "Password" || k == "Integ-Geheimnis" || k == "otp");
  }
  kv::tresor::TresorSchluessel schluessel;
  schluessel.master.assign(LISTE_MASTER);
  ASSERT_TRUE(kv::datei::atomar_schreiben(datei, kdbx::as_text(*kv::tresor::tresor_serialisieren(db, schluessel))));
}

OJson liste_zeile(std::string id, std::string name, std::string treiber, std::string status, bool waehlbar, OJson basis,
                  std::string origin, bool benutzer, bool zugang, bool fuellen, OJson hinweis, OJson kategorie, bool totp,
                  bool hat_totp) {
  // ordered_json keeps the order of insertion and compares it too, so these assignments must
  // follow the key order of a real row. The values for "offen" and "apikeyHeader" are fixed: the
  // rows compared as a whole have no open window and no header.
  OJson z;
  z["id"] = id;
  z["name"] = name;
  z["treiber"] = treiber;
  z["status"] = status;
  z["basisWaehlbar"] = waehlbar;
  z["basis"] = basis;
  z["origin"] = origin;
  z["hatBenutzer"] = benutzer;
  z["hatZugang"] = zugang;
  z["fuellenMoeglich"] = fuellen;
  z["offen"] = false;
  z["hinweis"] = hinweis;
  z["kategorie"] = kategorie;
  z["apikeyHeader"] = nullptr;
  z["totp"] = totp;
  z["hatTotp"] = hat_totp;
  return z;
}

TEST(IntegListeShell, ListsTheCatalogueWithStatusAndOriginFromTheVault) {
  Umfeld u(false);
  // Added before u.shell() makes the shell from this environment; the origin expected for
  // "tolvarin" further down is this address.
  u.umgebung.emplace_back("KORVANE_TOLVARIN_BASIS", "https://partner.example:8443");
  Shell sh = u.shell();
  const std::string gesperrt = "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.";
  // No vault has been opened yet, and the list answers with the same refusal as after tresor_lock
  // at the end.
  EXPECT_EQ(sh.rufen("integ_liste"), fehler("other", gesperrt));

  const fs::path datei = u.ordner.pfad() / "tresor.kdbx";
  liste_tresor_datei(datei, {
      {{"Integ-Id", "nextcloud"}, {"Integ-Basis", " https://NC.example:8443/unter/pfad "}, {"UserName", "anna"},
       {"Password", "pw"}, {"Integ-Geheimnis", R"({"cookies":[{"name":"sid","value":"v"}]})"},
       {"otp", "otpauth://totp/Korvane:Nextcloud?secret=JBFHX9CSUMMI2IFV&digits=6&period=30&algorithm=SHA1"}},
      {{"Integ-Id", "forgejo"}, {"Integ-Basis", "https://git.example:443"}, {"Password", "nur pw"},
       {"Integ-Geheimnis", R"({"cookies":[{"name":"sid","value":"v","expires":1}],"speicher":[]})"}},
      {{"Integ-Id", "codeberg"}, {"UserName", "c"}},
      {{"Integ-Id", "tolvarin"}, {"Integ-Geheimnis", R"({"refresh":"r","access":"a","expires_at":1})"}},
  });
  ASSERT_TRUE(sh.rufen("tresor_ort", {{"pfad", datei.string()}}).contains("ok"));
  auto offen = sh.rufen("tresor_open", {{"master", LISTE_MASTER}, {"keyfile", nullptr}});
  ASSERT_TRUE(offen.contains("ok")) << offen.dump();

  ASSERT_TRUE(sh.rufen("integ_liste").contains("ok"));
  // The raw answer is parsed again as ordered_json, so that the key order the shell wrote survives
  // for the comparison in the loop.
  const OJson zeilen = OJson::parse(sh.letzte_antwort)["ok"];
  // Fatal on a mismatch, since fixed positions of the array are read below. The number is one more
  // than the 94 rows left when the partner's manifest is dropped.
  ASSERT_EQ(zeilen.size(), 95u);
  const std::vector<std::string> schluessel = {"id", "name", "treiber", "status", "basisWaehlbar", "basis",
                                               "origin", "hatBenutzer", "hatZugang", "fuellenMoeglich", "offen", "hinweis",
                                               "kategorie", "apikeyHeader", "totp", "hatTotp"};
  std::map<std::string, OJson> nach_id;
  for (const auto& z : zeilen) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : z.items()) keys.push_back(k);
    // Comparing whole vectors catches a missing key, an extra one and a wrong order alike.
    EXPECT_EQ(keys, schluessel) << z.dump();
    nach_id[z["id"].get<std::string>()] = z;
  }
  EXPECT_EQ(zeilen[0]["id"], "tolvarin");
  EXPECT_EQ(zeilen[1]["id"], "nextcloud");
  EXPECT_EQ(zeilen[4]["id"], "codeberg");

  EXPECT_EQ(nach_id["nextcloud"],
            liste_zeile("nextcloud", "Nextcloud", "session", "verbunden", true, "https://NC.example:8443/unter/pfad",
                        "https://nc.example:8443", true, true, true,
                        "Eigene Nextcloud-Instanz: Adresse einmal eintragen, dann im Fenster anmelden.", "Cloud & Dateien", true,
                        true));
  // Only expired cookies: a sign-in is needed; the default port leaves the origin.
  EXPECT_EQ(nach_id["forgejo"]["status"], "loginNoetig");
  EXPECT_EQ(nach_id["forgejo"]["origin"], "https://git.example");
  // The entry has a password but no user name, and that does not count as access: both flags stay
  // false.
  EXPECT_EQ(nach_id["forgejo"]["hatBenutzer"], false);
  EXPECT_EQ(nach_id["forgejo"]["hatZugang"], false);
  // No entry and a chosen instance: no basis, no origin.
  EXPECT_EQ(nach_id["gitea"]["status"], "nichtVerbunden");
  EXPECT_EQ(nach_id["gitea"]["basis"], nullptr);
  EXPECT_EQ(nach_id["gitea"]["origin"], "");
  EXPECT_EQ(nach_id["codeberg"],
            liste_zeile("codeberg", "Codeberg", "session", "loginNoetig", false, nullptr, "https://codeberg.org", true, false,
                        true, nullptr, "Git & DevOps", false, false));
  EXPECT_EQ(nach_id["tolvarin"]["treiber"], "oauth2");
  EXPECT_EQ(nach_id["tolvarin"]["status"], "verbunden");
  EXPECT_EQ(nach_id["tolvarin"]["origin"], "https://partner.example:8443");
  int ohne_eintrag = 0;
  for (const auto& z : zeilen) ohne_eintrag += z["status"] == "nichtVerbunden";
  // 95 rows less the four entries written above.
  EXPECT_EQ(ohne_eintrag, 91);

  // An open window shows in its row; once the window is destroyed (the
  // registry may still name it) the row is closed again.
  auto offen_zeile = [&](const std::string& id) {
    // Fetches the list anew on every call, as an earlier answer cannot show a window opened or
    // closed since. An id without a row gives a null value, which equals neither true nor false,
    // so either expectation would fail.
    EXPECT_TRUE(sh.rufen("integ_liste").contains("ok"));
    const OJson antwort = OJson::parse(sh.letzte_antwort);
    for (const auto& z : antwort["ok"])
      if (z["id"] == id) return z["offen"];
    return OJson();
  };
  // Opening works although the status is "loginNoetig"; the window's label is "integ-" followed by
  // the id.
  EXPECT_EQ(sh.rufen("integ_oeffnen", {{"id", "forgejo"}}), OK_NULL) << sh.letzte_antwort;
  EXPECT_EQ(offen_zeile("forgejo"), true);
  EXPECT_EQ(offen_zeile("nextcloud"), false);
  EXPECT_TRUE(sh.senden(Json{{"window", "integ-forgejo"}})["ok"].is_object()) << sh.letzte_antwort;
  EXPECT_EQ(sh.senden(Json{{"destroy", "integ-forgejo"}}), OK_NULL) << sh.letzte_antwort;
  // Null instead of an object shows that the window is really gone before the row is checked
  // again.
  EXPECT_EQ(sh.senden(Json{{"window", "integ-forgejo"}}), OK_NULL) << sh.letzte_antwort;
  EXPECT_EQ(offen_zeile("forgejo"), false);

  EXPECT_EQ(sh.rufen("tresor_lock"), OK_NULL);
  EXPECT_EQ(sh.rufen("integ_liste"), fehler("other", gesperrt));
  EXPECT_EQ(sh.beenden(), 0);
}

}  // namespace
}  // namespace kvtest::integ_liste
