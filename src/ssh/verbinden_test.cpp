/*
 * Checks the parts of a connect that work without network or account: container ids, the gateway
 * address, vault reads, the merging of parameters and the dropping of saved ones. Several tests
 * run a table of cases, each row holding the input and the expected outcome. OffenerTresor
 * provides a vault in memory and returns the UUID text of each new entry, which the tests hand to
 * the functions as the id. Tests that compare error texts switch the language to German first,
 * since the text depends on that setting.
 */
#include "ssh/verbinden.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "basis/sprache.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "tresor/kdbx/uuid.hpp"

namespace kv::ssh {
namespace {

namespace kdbx = tresor::kdbx;

// The "=" keeps a present but empty value ("=") apart from an absent one ("<fehlt>"), so one
// string comparison checks both presence and content.
std::string text_oder_fehlt(const std::optional<Geheim>& g) { return g ? "=" + g->text() : "<fehlt>"; }
std::string text_oder_fehlt(const std::optional<std::string>& s) { return s ? "=" + *s : "<fehlt>"; }

// An open vault in memory; entries go into a group below the root.
struct OffenerTresor {
  tresor::TresorHalter h;
  OffenerTresor() {
    h.sperren();  // opened once before: its generation is not the first
    tresor::TresorOffen z;
    z.db = kdbx::new_database("Root", kdbx::test::at(1600000000));
    kdbx::create_group(z.db.root, "Server", kdbx::test::at(1600000000));
    h.zustand = std::move(z);
  }
  // Works only while the vault is open: std::get throws once h.sperren() has replaced the state.
  // front() relies on the group made in the constructor. Entries sit one level below the root, so
  // a lookup has to descend into groups to find them.
  kdbx::Group& gruppe() { return std::get<tresor::TresorOffen>(h.zustand).db.root.groups.front(); }
  // Hands out the UUID as text rather than a reference to the entry, so the result stays usable
  // when further entries are added.
  std::string eintrag(std::initializer_list<std::pair<std::string_view, std::string_view>> felder) {
    auto& e = kdbx::create_entry(gruppe(), kdbx::test::at(1600000000));
    for (auto [name, wert] : felder) kdbx::set_field(e, name, wert, name == "Password");
    return kdbx::uuid_to_text(e.uuid);
  }
};

TEST(SshVerbinden, ContainerTargetsAndTheirIds) {
  sprache_einstellen("de");
  const std::string vierzig(40, 'a');
  struct Fall {
    std::string host;
    std::optional<std::string> kennung;  // none: a direct target
    // Needed beside kennung, because an empty optional already means a direct target and cannot
    // also stand for a refusal.
    bool fehler = false;
  } faelle[] = {
      {"ct:abc", "abc"},
      {"  ct:abc \t", "abc"},
      {"\u00a0ct:abc\u2003", "abc"},
      {"ct:A-z.0_9", "A-z.0_9"},
      {"ct:" + vierzig, vierzig},
      {"CT:abc", std::nullopt},
      {"Ct:abc", std::nullopt},
      {"xct:abc", std::nullopt},
      {"host.lan", std::nullopt},
      {"", std::nullopt},
      {"ct:", std::nullopt, true},
      {"  ct:  ", std::nullopt, true},
      {"ct:" + vierzig + "a", std::nullopt, true},
      {"ct:a b", std::nullopt, true},
      {"ct: abc", std::nullopt, true},
      {"ct:\u00e4", std::nullopt, true},
      {"ct:a/b", std::nullopt, true},
      {"ct:a:b", std::nullopt, true},
  };
  for (const auto& f : faelle) {
    auto r = container_kennung(f.host);
    if (f.fehler) {
      // ASSERT stops the test here, since error() may not be called on a result that holds a
      // value.
      ASSERT_FALSE(r) << f.host;
      EXPECT_EQ(r.error(), ApiFehler::other("Ungültige Container-Kennung.")) << f.host;
    } else {
      ASSERT_TRUE(r) << f.host;
      EXPECT_EQ(*r, f.kennung) << f.host;
    }
  }
  // The error is created anew after the switch, because its text is chosen for the language set at
  // that moment.
  sprache_einstellen("en");
  EXPECT_EQ(container_kennung("ct:a b").error().text, "Invalid container ID.");
  // Back to German, so that later tests in the same process do not inherit English.
  sprache_einstellen("de");
}

TEST(SshVerbinden, GatewayAddressFromTheServiceBase) {
  EXPECT_EQ(gateway_adresse("https://korvane.ch"), "wss://korvane.ch/api/v2/user/ct/ssh");
  // The port has to pass through unchanged; only the scheme is replaced and the path appended.
  EXPECT_EQ(gateway_adresse("https://127.0.0.1:8443"), "wss://127.0.0.1:8443/api/v2/user/ct/ssh");
}

TEST(SshVerbinden, VaultEntryFieldsAsStoredBlanksOnlyAbsent) {
  OffenerTresor t;
  // Almost every value has blanks at an end to show that they survive the read. The address also
  // names a user, root, yet " anna " is expected: the user comes from UserName alone.
  const std::string voll = t.eintrag({{"URL", " ssh://root@srv.lan:2200/pfad "},
                                      {"UserName", " anna "},
                                      {"Password", " pw 1 "},
                                      {"SSH-Privatschluessel", "-----KEY-----\n"},
                                      {"SSH-Schluesseldatei", " /home/a/.ssh/id "},
                                      {"SSH-Passphrase", "\u00a0pp"}});
  // Each secret holds a different kind of white space, including no-break and em space, and must
  // read as absent. The missing UserName must give empty text, the address without a port 22, and
  // the IPv6 host must lose its brackets.
  const std::string leer = t.eintrag({{"URL", "ssh://[::1]"},
                                      {"Password", "   "},
                                      {"SSH-Privatschluessel", "\n\t"},
                                      {"SSH-Schluesseldatei", " "},
                                      {"SSH-Passphrase", "\u00a0\u2003"}});
  // Covers fields stored as empty text next to fields that the entry does not have; both must come
  // out as absent.
  const std::string ohne = t.eintrag({{"URL", "ssh://h"}, {"Password", ""}, {"SSH-Passphrase", ""}});
  struct Fall {
    std::string kennung;
    std::string host;
    std::uint16_t port;
    std::string benutzer, passwort, schluessel, datei, passphrase;
  } faelle[] = {
      {voll, "srv.lan", 2200, " anna ", "= pw 1 ", "=-----KEY-----\n", "= /home/a/.ssh/id ", "=\u00a0pp"},
      {leer, "::1", 22, "", "<fehlt>", "<fehlt>", "<fehlt>", "<fehlt>"},
      {ohne, "h", 22, "", "<fehlt>", "<fehlt>", "<fehlt>", "<fehlt>"},
  };
  for (const auto& f : faelle) {
    auto d = tresor_verbindungsdaten(&t.h, f.kennung);
    ASSERT_TRUE(d) << f.kennung << ": " << d.error().fehler.text;
    EXPECT_EQ(d->host, f.host);
    EXPECT_EQ(d->port, f.port);
    EXPECT_EQ(d->benutzer, f.benutzer);
    EXPECT_EQ(text_oder_fehlt(d->passwort), f.passwort);
    EXPECT_EQ(text_oder_fehlt(d->schluessel), f.schluessel);
    EXPECT_EQ(text_oder_fehlt(d->schluesselDatei), f.datei);
    EXPECT_EQ(text_oder_fehlt(d->passphrase), f.passphrase);
    // Reading the vault leaves the gateway unset; gateway_setzen adds it later for container
    // targets.
    EXPECT_FALSE(d->gateway);
    EXPECT_TRUE(d->aus_tresor);
    EXPECT_EQ(d->tresor_generation, t.h.generation);
  }
  // Every standard text form of the UUID finds the entry.
  const kdbx::Uuid uuid = *kdbx::uuid_from_text(voll);
  // The same id without hyphens, 32 characters instead of 36.
  std::string bloss;
  for (char c : voll)
    if (c != '-') bloss += c;
  std::string gross;
  // The cast to unsigned char is required because toupper is undefined for negative char values.
  // Digits and hyphens stay as they are.
  for (char c : voll) gross += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& form : {bloss, "{" + voll + "}", "urn:uuid:" + voll, gross}) {
    // Checks the parsing first, so a failure shows whether the text form or the lookup of the
    // entry is at fault.
    ASSERT_EQ(kdbx::uuid_from_text(form), uuid) << form;
    auto d = tresor_verbindungsdaten(&t.h, form);
    ASSERT_TRUE(d) << form;
    EXPECT_EQ(d->host, "srv.lan") << form;
  }
}

TEST(SshVerbinden, VaultReadFailuresAndWhichMayFallBack) {
  sprache_einstellen("de");
  OffenerTresor t;
  // Has no URL field, while the next entry has one that lacks the ssh scheme. Both must end in the
  // same address error.
  const std::string ohne_url = t.eintrag({{"Title", "x"}});
  const std::string falsche_url = t.eintrag({{"URL", "host:22"}});
  // A well-formed UUID that belongs to no entry, so it passes the parsing and fails only at the
  // lookup.
  const std::string fremd = "0f0e0d0c-0b0a-4908-8706-050403020100";
  const ApiFehler adresse = ApiFehler::other("Der Eintrag hat keine gültige Adresse (ssh://host:port).");
  struct Fall {
    std::string kennung;
    ApiFehler fehler;
    bool rueckfall;
  } faelle[] = {
      {"kaputt", ApiFehler::other("Ungültige Kennung."), true},
      {"", ApiFehler::other("Ungültige Kennung."), true},
      {fremd, ApiFehler::not_found(fremd), false},
      {ohne_url, adresse, true},
      {falsche_url, adresse, true},
  };
  for (const auto& f : faelle) {
    auto d = tresor_verbindungsdaten(&t.h, f.kennung);
    ASSERT_FALSE(d) << f.kennung;
    EXPECT_EQ(d.error().fehler, f.fehler) << f.kennung;
    EXPECT_EQ(d.error().rueckfall_erlaubt, f.rueckfall) << f.kennung;
  }
  // A locked vault is refused before the id is looked at.
  t.h.sperren();
  // In the open vault these ids gave three different errors, two of them with a fallback. Now all
  // three must give the same one without it.
  for (const std::string& kennung : {std::string("kaputt"), fremd, ohne_url}) {
    auto d = tresor_verbindungsdaten(&t.h, kennung);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().fehler, ApiFehler::other("Tresor ist gesperrt – bitte zuerst entsperren."));
    EXPECT_FALSE(d.error().rueckfall_erlaubt);
  }
  sprache_einstellen("en");
  EXPECT_EQ(tresor_verbindungsdaten(&t.h, fremd).error().fehler.text, "Vault is locked – please unlock it first.");
  sprache_einstellen("de");
}

TEST(SshVerbinden, ArgumentsWithoutVaultAndOverrides) {
  SshZustand z;
  // Without a vault entry the arguments give address and user; absent ones their defaults.
  auto d = verbindungsdaten_zusammenstellen({.id = "sitzung-1"}, nullptr, z);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->host, "");
  EXPECT_EQ(d->port, 22);
  EXPECT_EQ(d->benutzer, "");
  EXPECT_FALSE(d->passwort || d->schluessel || d->schluesselDatei || d->passphrase || d->gateway || d->aus_tresor);
  // Given values are taken over unchecked: blanks around the host stay, port 0 is not turned into
  // 22, and an empty user remains empty.
  d = verbindungsdaten_zusammenstellen({.id = "sitzung-1", .host = " h ", .port = 0, .benutzer = ""}, nullptr, z);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->host, " h ");
  EXPECT_EQ(d->port, 0);

  // With one, host, port and user of the arguments have no effect.
  OffenerTresor t;
  const std::string id = t.eintrag({{"URL", "ssh://srv:2222"}, {"UserName", "root"}, {"Password", "tresor"},
                                    {"SSH-Schluesseldatei", "/t"}, {"SSH-Passphrase", "tp"}});
  d = verbindungsdaten_zusammenstellen(
      {.id = "sitzung-1", .tresor = id, .host = "anders", .port = 2, .benutzer = "gast"}, &t.h, z);
  ASSERT_TRUE(d);
  // The arguments name a different host, port and user, so a value taken from the wrong source
  // would show here.
  EXPECT_EQ(d->host, "srv");
  EXPECT_EQ(d->port, 2222);
  EXPECT_EQ(d->benutzer, "root");

  // Only an argument with at least one character replaces a field.
  struct Fall {
    std::optional<std::string> passwort, datei, passphrase;
    std::string erwartet_passwort, erwartet_datei, erwartet_passphrase;
  } faelle[] = {
      {std::nullopt, std::nullopt, std::nullopt, "=tresor", "=/t", "=tp"},
      {"", "", "", "=tresor", "=/t", "=tp"},
      {" ", " ", " ", "= ", "= ", "= "},
      {"neu", "/k", "x", "=neu", "=/k", "=x"},
  };
  for (const auto& f : faelle) {
    // Only the file path can be set directly from the row; the two secrets are built as Geheim
    // below, and only when the row has them.
    SshVerbindenArgumente a{.id = "sitzung-1", .tresor = id, .schluesselDatei = f.datei};
    if (f.passwort) a.passwort = Geheim(*f.passwort);
    if (f.passphrase) a.passphrase = Geheim(*f.passphrase);
    // Reads the entry again for each row, because argumente_uebernehmen changes the result and one
    // row's overrides must not reach the next.
    auto daten = verbindungsdaten_zusammenstellen(a, &t.h, z);
    ASSERT_TRUE(daten);
    argumente_uebernehmen(*daten, a);
    EXPECT_EQ(text_oder_fehlt(daten->passwort), f.erwartet_passwort);
    EXPECT_EQ(text_oder_fehlt(daten->schluesselDatei), f.erwartet_datei);
    EXPECT_EQ(text_oder_fehlt(daten->passphrase), f.erwartet_passphrase);
  }
  // Without a vault the arguments are the only credentials.
  SshVerbindenArgumente a{.id = "sitzung-1", .schluesselDatei = ""};
  // One blank is a given password and must be kept, whereas the empty passphrase and the empty
  // file path must leave their fields absent.
  a.passwort = Geheim(" ");
  a.passphrase = Geheim("");
  auto ohne = verbindungsdaten_zusammenstellen(a, nullptr, z);
  // The result can be used without a check, since the path without a vault entry has no way to
  // fail.
  argumente_uebernehmen(*ohne, a);
  EXPECT_EQ(text_oder_fehlt(ohne->passwort), "= ");
  EXPECT_EQ(text_oder_fehlt(ohne->schluesselDatei), "<fehlt>");
  EXPECT_EQ(text_oder_fehlt(ohne->passphrase), "<fehlt>");
}

// The saved parameters stand in for an id that is no UUID and for an entry
// without a usable address, never for a locked vault or a missing entry.
TEST(SshVerbinden, FallbackToSavedParametersOnlyForBadIdOrAddress) {
  sprache_einstellen("de");
  OffenerTresor t;
  // A well-formed address with the wrong scheme, which must count as unusable just like a missing
  // one.
  const std::string falsche_url = t.eintrag({{"URL", "ftp://srv"}});
  const std::string fremd = "0f0e0d0c-0b0a-4908-8706-050403020100";
  SshZustand z;
  SshVerbindungsdaten gespeichert{.host = "ct:box2", .benutzer = "root", .passwort = Geheim("alt"), .port = 2200};
  // Set only so that the test can see it vanish: the fallback must return the parameters without
  // it.
  gespeichert.gateway = ContainerZugang{.url = "wss://x", .token = Geheim("t"), .container = "box2"};
  gespeichert.aus_tresor = true;
  // Matches the vault's current generation; with any other value the saved record would be refused
  // and the first two rows would fail.
  gespeichert.tresor_generation = t.h.generation;
  z.verbindungsdaten.emplace("sitzung-1", gespeichert);

  struct Fall {
    std::string id;
    std::string kennung;
    bool gesperrt;
    std::optional<ApiFehler> fehler;  // none: the saved parameters
  } faelle[] = {
      {"sitzung-1", "kaputt", false, std::nullopt},
      {"sitzung-1", falsche_url, false, std::nullopt},
      {"sitzung-1", fremd, false, ApiFehler::not_found(fremd)},
      {"sitzung-1", falsche_url, true, ApiFehler::other("Tresor ist gesperrt – bitte zuerst entsperren.")},
      {"sitzung-2", "kaputt", false, ApiFehler::other("Ungültige Kennung.")},
      {"sitzung-2", falsche_url, false,
       ApiFehler::other("Der Eintrag hat keine gültige Adresse (ssh://host:port).")},
  };
  for (const auto& f : faelle) {
    tresor::TresorHalter* h = &t.h;
    // A new holder starts without an open vault and serves as the locked one, so t stays open for
    // the other rows.
    tresor::TresorHalter gesperrt;
    if (f.gesperrt) h = &gesperrt;
    // Host, port and user differ from the saved record, which shows that the fallback takes them
    // from the record and not from the arguments.
    SshVerbindenArgumente a{.id = f.id, .tresor = f.kennung, .host = "arg", .port = 1, .benutzer = "arg"};
    a.passwort = Geheim("neu");
    auto d = verbindungsdaten_zusammenstellen(a, h, z);
    if (f.fehler) {
      ASSERT_FALSE(d) << f.id << " " << f.kennung;
      EXPECT_EQ(d.error(), *f.fehler) << f.kennung;
      continue;
    }
    ASSERT_TRUE(d) << f.kennung << ": " << d.error().text;
    EXPECT_EQ(d->host, "ct:box2");
    EXPECT_EQ(d->port, 2200);
    EXPECT_EQ(d->benutzer, "root");
    EXPECT_FALSE(d->gateway);  // built afresh for a container
    // The mark must survive the copy, so that the parameters still count as the vault's when they
    // are used further.
    EXPECT_TRUE(d->aus_tresor);
    argumente_uebernehmen(*d, a);
    // Overrides also apply on top of the fallback: "neu" replaces the saved "alt".
    EXPECT_EQ(text_oder_fehlt(d->passwort), "=neu");
  }
  // The saved record itself stays as it was.
  EXPECT_EQ(z.verbindungsdaten.at("sitzung-1").passwort->text(), "alt");

  // Once the vault was locked and opened again, whatever the path, parameters
  // read from it before do not stand in; those typed by the user still do.
  z.verbindungsdaten.emplace("sitzung-3", SshVerbindungsdaten{.host = "direkt"});
  // This call has to change the generation, because the next line only assigns an open state and
  // leaves the counter alone. The record of sitzung-1 still carries the earlier value and is
  // refused.
  t.h.sperren();
  // An empty vault is enough, as the id "kaputt" already fails at the parsing, before an entry is
  // looked up.
  t.h.zustand = tresor::TresorOffen{};
  auto d = verbindungsdaten_zusammenstellen({.id = "sitzung-1", .tresor = "kaputt"}, &t.h, z);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), ApiFehler::other("Ungültige Kennung."));
  // The record of sitzung-3 was never marked as read from the vault, so the changed generation
  // does not matter for it.
  d = verbindungsdaten_zusammenstellen({.id = "sitzung-3", .tresor = "kaputt"}, &t.h, z);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->host, "direkt");
}

TEST(SshVerbinden, VaultParametersAreForgottenOthersStay) {
  SshZustand z;
  SshVerbindungsdaten aus_tresor{.host = "a", .passwort = Geheim("p")};
  // Set before the two emplace calls, which store copies. The generation keeps its default, since
  // forgetting looks only at this mark.
  aus_tresor.aus_tresor = true;
  z.verbindungsdaten.emplace("tresor-1", aus_tresor);
  z.verbindungsdaten.emplace("tresor-2", aus_tresor);
  z.verbindungsdaten.emplace("direkt-1", SshVerbindungsdaten{.host = "b"});
  tresor_verbindungsdaten_vergessen(z);
  // ASSERT, because the next line dereferences begin(), which is not allowed on an empty map.
  ASSERT_EQ(z.verbindungsdaten.size(), 1u);
  EXPECT_EQ(z.verbindungsdaten.begin()->first, "direkt-1");
}

}  // namespace
}  // namespace kv::ssh
