// The mail account commands through the headless shell with a local vault:
// saving in both record forms, the list without secrets, refused arguments,
// and the shared mailboxes of a Microsoft account.
#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "dienst_hilfen.hpp"

namespace kvtest {
namespace {

// Builds the object form of a server entry. The port is a plain int so that the tests can also
// pass values no port can have, such as 65536 or -1.
Json mail_server_json(std::string host, int port, std::string tls) { return {{"host", host}, {"port", port}, {"tls", tls}}; }

struct KontenUmfeld : Umfeld {
  // The texts compared below are German, so the language is set before a test starts its shell.
  KontenUmfeld() : Umfeld(false) { kv::sprache_einstellen("de"); }
  // Sets the place of the vault first and then creates it there. A failed ASSERT leaves just this
  // function, so the calling test goes on and fails at its next step.
  void tresor_anlegen(Shell& sh) {
    const std::string ort = (ordner.pfad() / "tresor.kdbx").string();
    ASSERT_TRUE(sh.rufen("tresor_ort", {{"pfad", ort}}).contains("ok"));
    auto r = sh.rufen("tresor_create", {{"master", "Master Passwort 1"}, {"keyfile", nullptr}});
    ASSERT_TRUE(r.contains("ok")) << r.dump();
  }
};

// An argument error arrives as a bare string under "err". Any other answer is returned as its full
// dump, so a failed search for a fragment shows what came instead.
std::string mail_argument_text(const Json& antwort) {
  return antwort.contains("err") && antwort["err"].is_string() ? antwort["err"].get<std::string>() : antwort.dump();
}

TEST(MailKonten, SavesBothRecordFormsAndListsNoSecret) {
  KontenUmfeld u;
  Shell sh = u.shell();
  // No vault exists yet, so the accounts cannot be listed; the shell reports this as a locked
  // vault, not as an empty list.
  EXPECT_EQ(sh.rufen("mail_konten"),
            fehler("other", "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren."));
  u.tresor_anlegen(sh);
  // An argument the command does not know is ignored, and a new vault gives an empty list.
  EXPECT_EQ(sh.rufen("mail_konten", {{"egal", 1}}), Json({{"ok", Json::array()}}));

  // The object form may leave out keys: id, signature and shared mailboxes are missing here and
  // come back as a new id, an empty string and an empty list. The unknown key is ignored.
  const Json als_objekt = {{"anbieterId", "gmx"},
                           {"anzeigename", "zora"},
                           {"adresse", "zora@example.org"},
                           {"imap", mail_server_json("imap.gmx.net", 993, "ssl")},
                           {"smtp", mail_server_json("mail.gmx.net", 587, "starttls")},
                           {"auth", "password"},
                           {"passwort", "geheim-pw"},
                           {"unbekannt", true}};
  auto a = sh.rufen("mail_speichern", {{"konto", als_objekt}});
  ASSERT_TRUE(a.contains("ok")) << a.dump();
  // The array form goes by position, so optional values need a null to hold their place. The inner
  // server entries may use either form as well: imap is an array here and smtp an object.
  const Json als_array = Json::array({nullptr, "m365", "Anna", "anna@example.org", Json::array({"outlook.office365.com", 993, "ssl"}),
                                      mail_server_json("smtp.office365.com", 587, "starttls"), "oauth2", nullptr, "Gruss",
                                      "rt-geheim", Json::array({"team@example.org"})});
  auto b = sh.rufen("mail_speichern", {{"konto", als_array}});
  ASSERT_TRUE(b.contains("ok")) << b.dump();

  // Anna was saved second but comes first, so the list does not follow the order of saving.
  // Secrets appear just as the flags hatPasswort and hatOauth.
  const Json erwartet = Json::array(
      {{{"id", b["ok"]}, {"anbieterId", "m365"}, {"anzeigename", "Anna"}, {"adresse", "anna@example.org"},
        {"imap", mail_server_json("outlook.office365.com", 993, "ssl")}, {"smtp", mail_server_json("smtp.office365.com", 587, "starttls")},
        {"auth", "oauth2"}, {"signatur", "Gruss"}, {"hatPasswort", false}, {"hatOauth", true},
        {"shared", Json::array({"team@example.org"})}},
       {{"id", a["ok"]}, {"anbieterId", "gmx"}, {"anzeigename", "zora"}, {"adresse", "zora@example.org"},
        {"imap", mail_server_json("imap.gmx.net", 993, "ssl")}, {"smtp", mail_server_json("mail.gmx.net", 587, "starttls")},
        {"auth", "password"}, {"signatur", ""}, {"hatPasswort", true}, {"hatOauth", false}, {"shared", Json::array()}}});
  auto liste = sh.rufen("mail_konten");
  EXPECT_EQ(liste, Json({{"ok", erwartet}}));
  // The password and the token both contain "geheim", so this one search would find either of
  // them.
  EXPECT_EQ(liste.dump().find("geheim"), std::string::npos);

  // Refused records: the argument error names the key; nothing is written.
  struct Fall {
    std::string schluessel;
    Json wert;
    // A fragment that the error must contain, such as the refused value or the missing key.
    std::string grund;
  } faelle[] = {
      {"imap", mail_server_json("h", 65536, "ssl"), "65536"},
      {"imap", mail_server_json("h", -1, "ssl"), "-1"},
      {"imap", mail_server_json("h", 993, "SSL"), "SSL"},
      {"imap", Json{{"host", "h"}, {"port", 993}}, "missing field `tls`"},
      {"imap", Json::array({"h", 993}), "missing field `tls`"},
      {"smtp", "h|25|ssl", "string"},
      {"auth", "OAuth2", "OAuth2"},
      {"adresse", nullptr, "missing field `adresse`"},
      {"signatur", nullptr, "null"},
      {"shared", Json::array({1}), "integer"},
  };
  for (const auto& f : faelle) {
    // Starts from a record that was accepted above, so the one changed key is the reason for the
    // refusal.
    Json k = als_objekt;
    // Missing and null are different cases: the address is removed from the record, while the
    // signature is really set to null. Leaving the signature out is accepted, as the first record
    // shows, but null is refused.
    if (f.wert.is_null() && f.schluessel == "adresse")
      k.erase("adresse");
    else
      k[f.schluessel] = f.wert;
    const std::string text = mail_argument_text(sh.rufen("mail_speichern", {{"konto", k}}));
    EXPECT_NE(text.find("konto"), std::string::npos) << text;
    EXPECT_NE(text.find(f.grund), std::string::npos) << f.schluessel << ": " << text;
  }
  // The list still equals the one from before the refused records.
  EXPECT_EQ(sh.rufen("mail_konten"), Json({{"ok", erwartet}}));
  EXPECT_EQ(sh.beenden(), 0);
}

TEST(MailKonten, SharedMailboxesAreCleanedCheckedAndStoredInOrder) {
  KontenUmfeld u;
  Shell sh = u.shell();
  u.tresor_anlegen(sh);
  auto ms = sh.rufen("mail_speichern", {{"konto", {{"anbieterId", "outlook"}, {"anzeigename", "Anna"},
                                                  {"adresse", " Anna@Example.org "}, {"imap", mail_server_json("i", 993, "ssl")},
                                                  {"smtp", mail_server_json("s", 587, "starttls")}, {"auth", "oauth2"}}}});
  // This account uses oauth2 too, so its refusal further down cannot rest on the sign-in method.
  auto gm = sh.rufen("mail_speichern", {{"konto", {{"anbieterId", "gmail"}, {"anzeigename", "G"}, {"adresse", "g@gmail.com"},
                                                  {"imap", mail_server_json("i", 993, "ssl")}, {"smtp", mail_server_json("s", 587, "ssl")},
                                                  {"auth", "oauth2"}}}});
  ASSERT_TRUE(ms.contains("ok") && gm.contains("ok"));
  const std::string id = ms["ok"];
  // Reads the stored list back through the account list. If the account is gone it returns null,
  // which equals none of the expected arrays.
  auto shared = [&] {
    const Json liste = sh.rufen("mail_konten");
    for (const auto& k : liste["ok"])
      if (k["id"] == id) return k["shared"];
    return Json();
  };
  const std::string ungueltig = "Keine gültige Postfach-Adresse: ";
  struct Fall {
    Json liste;
    Json antwort;
    // The stored list after the call; a refused call must leave the previous one in place.
    Json danach;
  } faelle[] = {
      {Json::array({"  Team@Example.ORG ", "team@example.org", "", "   ", "ANNA@example.org", "ÄRGER@Example.org", "b@x"}),
       OK_NULL, Json::array({"team@example.org", "ärger@example.org", "b@x"})},
      {Json::array({"neu@x", "kein-at"}), fehler("other", ungueltig + "kein-at"),
       Json::array({"team@example.org", "ärger@example.org", "b@x"})},
      {Json::array({"a b@x"}), fehler("other", ungueltig + "a b@x"), Json::array({"team@example.org", "ärger@example.org", "b@x"})},
      {Json::array({" A|B@x "}), fehler("other", ungueltig + "a|b@x"), Json::array({"team@example.org", "ärger@example.org", "b@x"})},
      {Json::array({"a,b@x"}), fehler("other", ungueltig + "a,b@x"), Json::array({"team@example.org", "ärger@example.org", "b@x"})},
      {Json::array(), OK_NULL, Json::array()},
  };
  // The cases build on each other, so their order matters. The first trims, lowercases (Ä becomes
  // ä as well), drops blanks, duplicates and the account's own address, and keeps the given order.
  // One bad entry refuses the whole list, so neu@x is not stored either. The error shows the
  // cleaned form: " A|B@x " is reported as a|b@x. The empty list at the end clears what was
  // stored.
  for (const auto& f : faelle) {
    EXPECT_EQ(sh.rufen("mail_shared_setzen", {{"id", id}, {"liste", f.liste}}), f.antwort) << f.liste.dump();
    EXPECT_EQ(shared(), f.danach) << f.liste.dump();
  }
  // The address is invalid too, yet the provider is what gets reported, so that check comes first.
  EXPECT_EQ(sh.rufen("mail_shared_setzen", {{"id", gm["ok"]}, {"liste", Json::array({"kein-at"})}}),
            fehler("other", "Freigegebene Postfächer gibt es nur bei Outlook/Microsoft 365."));
  EXPECT_EQ(sh.rufen("mail_shared_setzen", {{"id", "abc"}, {"liste", Json::array()}}),
            fehler("other", "Ungültige Kennung."));
  // A well-formed id without an account gives "not_found", unlike "abc" above, which is refused as
  // malformed.
  const std::string fremd = "00000000-0000-0000-0000-000000000001";
  EXPECT_EQ(sh.rufen("mail_shared_setzen", {{"id", fremd}, {"liste", Json::array()}}),
            fehler("not_found", "Nicht gefunden: " + fremd));
  // Arguments are read in order: a missing id is reported before a bad list.
  const std::string text = mail_argument_text(sh.rufen("mail_shared_setzen", {{"liste", 5}}));
  EXPECT_NE(text.find("id"), std::string::npos) << text;
  EXPECT_EQ(text.find("liste"), std::string::npos) << text;
  EXPECT_EQ(sh.beenden(), 0);
}

}  // namespace
}  // namespace kvtest
