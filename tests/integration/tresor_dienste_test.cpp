// What the entry services share, against the fake service with a vault opened
// through the unlock command: each service's texts for a locked and an
// offline vault, argument checks that win over the locked vault, and the
// system-backup password lookup.
#include <gtest/gtest.h>

#include <functional>

#include "tresor/dienste_auth.hpp"
#include "tresor/dienste_integ.hpp"
#include "tresor/dienste_mail.hpp"
#include "tresor/dienste_ssh.hpp"
#include "tresor/dienste_systemsicherung.hpp"
#include "tresor_dienste_hilfen.hpp"

namespace kvtest {
namespace {

// Checks behaviour that cuts across the services: what each one answers while the vault is locked
// or opened offline, and how the system-backup password is found. The account built here is valid,
// so a refused write is due to the vault's state and not to its input. In the first test one table
// of calls runs through the states in a fixed order: locked in German, locked in English, then
// offline. The second test works on an open vault and changes its groups between lookups.
kv::tresor::MailSpeichern konto_fuer_sperre() {
  kv::tresor::MailSpeichern k;
  k.anzeigename = "Anna";
  k.adresse = "anna@example.org";
  k.imap = {"imap.example.org", 993, kv::tresor::MailTls::ssl};
  k.smtp = {"smtp.example.org", 465, kv::tresor::MailTls::ssl};
  return k;
}

TEST(TresorDienste, LockedAndOfflineVaultsGetEachServicesOwnText) {
  using namespace kv::tresor;
  std::string mail_id;
  DienstTresor u([&](kdbx::Database& db) {
    // The entry has to exist with valid server data, because reading it must succeed once the
    // vault is open offline.
    mail_id = eintrag_in(gruppe_in(db.root, "Mail"),
                         {{"Title", "Anna"}, {"Mail-IMAP", "imap|993|ssl"}, {"Mail-SMTP", "smtp|465|ssl"}});
  });
  TresorHalter& h = u.h;
  const std::string ptg_de = "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.";
  const std::string ptg_en = "Password vault is locked – please unlock it under 🔐 Passwords first.";
  const std::string tog = "Tresor ist offline geöffnet – nur lesen.";
  struct Fall {
    const char* dienst;
    // Wrapped so that the call runs anew in every pass, against the state of that moment. Turning
    // the result into text lets services with different return types share one table.
    std::function<std::string()> rufen;
    // An empty offline text means that the call succeeds: reading works from the local copy,
    // writing is refused.
    std::string gesperrt_de, gesperrt_en, offline;
  } faelle[] = {
      {"systemsicherung", [&] { return dienst_fehler(systemsicherung_passwort_lesen(h, "pc1")); }, ptg_de, ptg_en, ""},
      {"mail liste", [&] { return dienst_fehler(mail_eintraege_auflisten(h)); }, ptg_de, ptg_en, ""},
      {"mail lesen", [&] { return dienst_fehler(mail_konto_lesen(h, mail_id)); },
       "Tresor ist gesperrt – bitte zuerst entsperren.", "Vault is locked – please unlock it first.", ""},
      {"mail schreiben", [&] { return dienst_fehler(mail_konto_schreiben(h, konto_fuer_sperre())); }, ptg_de, ptg_en,
       tog},
      {"ssh liste", [&] { return dienst_fehler(ssh_eintraege_lesen(h)); }, "Tresor ist gesperrt.",
       "Tresor ist gesperrt.", ""},
      {"ssh speichern", [&] { return dienst_fehler(ssh_eintrag_speichern(h, {.titel = "web", .host = "web.lan"})); },
       "Tresor ist gesperrt.", "Tresor ist gesperrt.", "Offline geöffnet – nur lesen."},
      {"integ lesen", [&] { return dienst_fehler(integ_eintrag_lesen(h, "nextcloud")); }, ptg_de, ptg_en, ""},
      {"integ schreiben",
       [&] { return dienst_fehler(integ_eintrag_schreiben(h, {.id = "nextcloud", .treiber = "form"})); }, ptg_de,
       ptg_en, tog},
      {"auth liste", [&] { return dienst_fehler(auth_eintraege_auflisten(h)); }, ptg_de, ptg_en, ""},
      {"auth hinzufuegen", [&] { return dienst_fehler(auth_eintraege_hinzufuegen(h, {})); }, ptg_de, ptg_en, tog},
      {"auth entfernen", [&] { return dienst_fehler(auth_eintraege_entfernen(h, {mail_id})); }, ptg_de, ptg_en, tog},
  };
  // Argument checks come before the vault is looked at.
  struct Pruefung {
    std::function<std::string()> rufen;
    std::string text;
  } pruefungen[] = {
      {[&] {
         auto k = konto_fuer_sperre();
         k.adresse = "anna example.org";
         return dienst_fehler(mail_konto_schreiben(h, k));
       },
       "Bitte Anzeigename und eine gültige E-Mail-Adresse angeben."},
      {[&] { return dienst_fehler(ssh_eintrag_speichern(h, {.titel = "web", .host = "web/lan"})); },
       "Bitte Name und Adresse angeben."},
      {[&] { return dienst_fehler(integ_eintrag_schreiben(h, {.id = " ", .treiber = "form"})); },
       "Integration ohne Kennung."},
  };

  // Taken before locking and compared at the very end, so it covers the write attempts of all
  // passes.
  const std::string vorher = *u.server();
  h.sperren();
  for (const auto& f : faelle) EXPECT_EQ(f.rufen(), f.gesperrt_de) << f.dienst;
  // Has to run while the vault is locked and the language is German. Calls with valid arguments
  // get the locked text in this state, so another text proves that the arguments are checked
  // first.
  for (const auto& p : pruefungen) EXPECT_EQ(p.rufen(), p.text);
  kv::sprache_einstellen("en");
  for (const auto& f : faelle) EXPECT_EQ(f.rufen(), f.gesperrt_en) << f.dienst;
  // The table holds the offline texts in German.
  kv::sprache_einstellen("de");

  // A failed ASSERT inside this helper leaves the helper, not the test, so the loop below would
  // still run.
  u.offline_entsperren();
  for (const auto& f : faelle) EXPECT_EQ(f.rufen(), f.offline) << f.dienst;
  EXPECT_EQ(*u.server(), vorher);
}

TEST(TresorDienste, SystemBackupPasswordIsTheFirstExactTitleInTheRootGroup) {
  using kv::tresor::systemsicherung_passwort_lesen;
  DienstTresor u([](kdbx::Database& db) {
    // Three near misses: the right title directly in the root, the right group one level too deep,
    // and a group name with a trailing blank.
    eintrag_in(db.root, {{"Title", "💻 Systemsicherung PC1"}, {"Password", "anderswo"}});
    eintrag_in(gruppe_in(gruppe_in(db.root, "Andere"), "Systemsicherung"),
               {{"Title", "💻 Systemsicherung PC1"}, {"Password", "tief"}});
    gruppe_in(db.root, "Systemsicherung ");
  });
  auto ohne_gruppe = systemsicherung_passwort_lesen(u.h, "PC1");
  ASSERT_TRUE(ohne_gruppe);
  // No matching group is a success without a value, not an error.
  EXPECT_FALSE(ohne_gruppe->has_value());

  // The group name matches regardless of case. Use the reference before another root group is
  // added, since that may move the groups in memory.
  auto& g = gruppe_in(u.z().db.root, "systemSICHERUNG");
  eintrag_in(g, {{"Title", "💻 Systemsicherung PC1"}, {"Password", "gross"}});
  // The first exact title decides: its empty password gives no value, and the search does not go
  // on to the second "pc1" entry.
  eintrag_in(g, {{"Title", "💻 Systemsicherung pc1"}, {"Password", ""}});
  eintrag_in(g, {{"Title", "💻 Systemsicherung pc1"}, {"Password", "zu spaet"}});
  // Two blanks in the title: the device name is appended as given, so " pc2" finds this entry and
  // "pc2" does not. The blanks around the password are kept.
  eintrag_in(g, {{"Title", "💻 Systemsicherung  pc2"}, {"Password", " zwei "}});
  eintrag_in(g, {{"Title", "💻 Systemsicherung pc3"}});
  // An exact-case group added later does not win: "PC1" still finds its password in the earlier
  // one.
  gruppe_in(u.z().db.root, "Systemsicherung");
  struct Fall {
    std::string geraet;
    std::optional<std::string> passwort;
  } faelle[] = {
      {"PC1", "gross"}, {"pc1", std::nullopt}, {"Pc1", std::nullopt}, {" pc2", " zwei "},
      {"pc2", std::nullopt}, {"pc3", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& f : faelle) {
    auto r = systemsicherung_passwort_lesen(u.h, f.geraet);
    ASSERT_TRUE(r) << f.geraet;
    // The quotes make blanks in the device name visible when a case fails.
    EXPECT_EQ(*r, f.passwort) << "'" << f.geraet << "'";
  }
}

}  // namespace
}  // namespace kvtest
