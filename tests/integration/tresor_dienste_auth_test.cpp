// Authenticator entries against the fake service: which entries count, their
// order, adding, and removing to the trash or by emptying the key.
#include <gtest/gtest.h>

#include "tresor/dienste_auth.hpp"
#include "tresor_dienste_hilfen.hpp"

namespace kvtest {
namespace {

using namespace kv::tresor;

// Blanks around the number, one plus sign and leading zeros are accepted. 4294967295 is the
// largest 32-bit value; one more gives no position instead of wrapping round to 0.
TEST(TresorDiensteAuth, PositionsReadFromAuthReihe) {
  struct Fall {
    std::string_view text;
    std::optional<std::uint32_t> reihe;
  } faelle[] = {
      {"3", 3}, {"+3", 3}, {" 3\t", 3}, {"0", 0}, {"007", 7}, {"4294967295", 4294967295u},
      {"-3", std::nullopt}, {"3a", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"4294967296", std::nullopt}, {"3 4", std::nullopt}, {"++3", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(auth_reihe_lesen(f.text), f.reihe) << f.text;
}

// Joins title and group, as in "b@Mail", so one comparison covers which entries are listed, where
// they lie and in what order.
std::vector<std::string> titel_der(const std::vector<AuthEintrag>& liste) {
  std::vector<std::string> out;
  for (const auto& e : liste) out.push_back(e.titel + "@" + e.gruppe);
  return out;
}

TEST(TresorDiensteAuth, ListsEveryKeyOutsideTheTrashInTheUsersOrder) {
  DienstTresor u([](kdbx::Database& db) {
    auto& korb = gruppe_in(db.root, "papierkorb");  // the trash, whatever its case
    eintrag_in(korb, {{"Title", "weg"}, {"otp", "K1"}});
    // The entry directly in the trash is left out, but this one in a group below it is listed.
    eintrag_in(gruppe_in(korb, "Unter"), {{"Title", "unter"}, {"otp", "K2"}});
    eintrag_in(gruppe_in(db.root, "Mail"), {{"Title", "b"}, {"otp", " K3 "}, {"Auth-Reihe", "2"}});
    eintrag_in(gruppe_in(db.root, "Integrationen"), {{"Title", "A"}, {"otp", "K4"}});
    auto& auth = gruppe_in(db.root, "Authenticator");
    eintrag_in(auth, {{"Title", "a"}, {"otp", "K5"}, {"Auth-Reihe", "+0"}});
    // A key made of blanks counts as no key, so the entry is skipped just like the one without the
    // field.
    eintrag_in(auth, {{"Title", "leer"}, {"otp", "  "}});
    eintrag_in(auth, {{"Title", "ohne"}});
    eintrag_in(auth, {{"Title", "Zett"}, {"otp", "K6"}, {"Auth-Reihe", "2"}});
    eintrag_in(auth, {{"Title", "Ä"}, {"otp", "K7"}, {"Auth-Reihe", "-1"}});
  });
  auto liste = auth_eintraege_auflisten(u.h);
  ASSERT_TRUE(liste);
  // Positions come first: 0 for "a", then 2 for both "b" and "Zett". Entries without a valid
  // position follow by title, "Ä" among them because "-1" is not a position. "A" stands before
  // "unter" although its group was created later.
  EXPECT_EQ(titel_der(*liste), (std::vector<std::string>{"a@Authenticator", "b@Mail", "Zett@Authenticator",
                                                         "A@Integrationen", "unter@Unter", "Ä@Authenticator"}));
  // The list gives the key without its outer blanks; the vault was filled with " K3 ".
  EXPECT_EQ((*liste)[1].otp.str(), "K3");
  EXPECT_EQ((*liste)[1].reihe, 2u);
  EXPECT_FALSE((*liste)[3].reihe);
}

TEST(TresorDiensteAuth, AddingAndRemovingReadBackInKeepassxc) {
  std::string in_mail, klein_auth, ohne_key;
  DienstTresor u([&](kdbx::Database& db) {
    // Lies outside the authenticator group and has a password, so removing it must only empty the
    // key and leave the entry where it is.
    in_mail = eintrag_in(gruppe_in(db.root, "Mail"), {{"Title", "Konto"}, {"otp", "K1"}, {"Password", "pw"}});
    klein_auth = eintrag_in(gruppe_in(db.root, "authenticator"), {{"Title", "alt"}, {"otp", "K2"}});
    ohne_key = eintrag_in(db.root, {{"Title", "ohne"}});
  });
  // Adding goes to the group that is there, whatever its case.
  auto ids = auth_eintraege_hinzufuegen(
      u.h, {{" Neu 1 ", " anna ", kdbx::SecretString(" otpauth://totp/a?secret=K3 ")}, {"Neu 2", "", "K4"}});
  ASSERT_TRUE(ids) << ids.error().text;
  ASSERT_EQ(ids->size(), 2u);
  auto kx = u.keepassxc();
  // The lower-case group was used and no second one created beside it.
  EXPECT_EQ(kx.wurzelgruppen, (std::vector<std::string>{"Mail", "authenticator"}));
  const KxEintrag& n1 = kx[(*ids)[0]];
  EXPECT_EQ(n1.gruppe, "authenticator");
  EXPECT_EQ(n1.felder.at("Title"), (KxFeld{"Neu 1", false}));
  EXPECT_EQ(n1.felder.at("UserName"), (KxFeld{"anna", false}));
  // Title and user name are trimmed on adding, but the key is stored as given, blanks included,
  // and marked as protected.
  EXPECT_EQ(n1.felder.at("otp"), (KxFeld{" otpauth://totp/a?secret=K3 ", true}));
  // New entries get no position, so they are listed after those that have one.
  EXPECT_EQ(n1.felder.count("Auth-Reihe"), 0u);
  EXPECT_EQ(kx[(*ids)[1]].wert("Title"), "Neu 2");

  // A refused list changes nothing.
  const std::string vorher = *u.server();
  const std::string unbekannt = "00000000-0000-4000-8000-000000000001";
  struct Fall {
    std::vector<std::string> ids;
    std::string text;
  } faelle[] = {
      {{in_mail, unbekannt}, "Nicht gefunden: " + unbekannt},
      {{in_mail, "{" + unbekannt + "}"}, "Nicht gefunden: " + unbekannt},
      {{in_mail, "3a"}, "Ungültige Kennung."},
      {{}, ""},
      {{ohne_key}, ""},  // no key to remove: nothing changes
  };
  // Three lists start with a valid id, so a removal that worked entry by entry would already have
  // changed the vault before the bad id. An empty text stands for success. The unknown id is named
  // without braces even when it was sent with them.
  for (const auto& f : faelle) {
    auto r = auth_eintraege_entfernen(u.h, f.ids);
    EXPECT_EQ(dienst_fehler(r), f.text);
  }
  EXPECT_EQ(*u.server(), vorher);

  // Removed twice in one list: to the trash, then its key emptied there.
  ASSERT_TRUE(auth_eintraege_entfernen(u.h, {in_mail, klein_auth, klein_auth}));
  kx = u.keepassxc();
  // The trash did not exist before; the removal created it.
  EXPECT_EQ(kx.wurzelgruppen, (std::vector<std::string>{"Mail", "authenticator", "Papierkorb"}));
  EXPECT_EQ(kx[in_mail].gruppe, "Mail");
  EXPECT_EQ(kx[in_mail].felder.at("otp"), (KxFeld{"", true}));
  EXPECT_EQ(kx[in_mail].wert("Password"), "pw");
  // The emptied key can still be found in the history.
  ASSERT_EQ(kx[in_mail].historie.size(), 1u);
  EXPECT_EQ(kx[in_mail].historie[0].at("otp").wert, "K1");
  EXPECT_EQ(kx[klein_auth].gruppe, "Papierkorb");
  EXPECT_EQ(kx[klein_auth].felder.at("otp"), (KxFeld{"", true}));
  // Removing the same entry twice leaves two history items, against one for the entry whose key
  // was emptied once.
  EXPECT_EQ(kx[klein_auth].historie.size(), 2u);
  auto liste = auth_eintraege_auflisten(u.h);
  ASSERT_TRUE(liste);
  EXPECT_EQ(titel_der(*liste), (std::vector<std::string>{"Neu 1@authenticator", "Neu 2@authenticator"}));
}

// Even an empty list makes sure that the group exists, and so writes the vault the first time. The
// second call finds the group and must leave the server file byte for byte as it was.
TEST(TresorDiensteAuth, AddingAnEmptyListCreatesTheGroupOnce) {
  DienstTresor u;
  auto ids = auth_eintraege_hinzufuegen(u.h, {});
  ASSERT_TRUE(ids);
  EXPECT_TRUE(ids->empty());
  EXPECT_EQ(u.keepassxc().wurzelgruppen, (std::vector<std::string>{"Authenticator"}));
  const std::string vorher = *u.server();
  ASSERT_TRUE(auth_eintraege_hinzufuegen(u.h, {}));
  EXPECT_EQ(*u.server(), vorher);
}

}  // namespace
}  // namespace kvtest
