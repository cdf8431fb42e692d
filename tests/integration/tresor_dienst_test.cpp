// The vault's server copy through a signed-in session against the fake service.
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/sitzung.hpp"
#include "fake_dienst.hpp"
#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "tresor/tresor_dienst_sitzung.hpp"

namespace {

using kv::tresor::kdbx::Bytes;

// The account data is put straight into the session without a login call, and each pass of the
// loop uploads, asks for the size and reads back, so the second pass covers replacing an existing
// vault.
TEST(TresorDienst, UploadReplaceLoadAndInfoThroughTheSession) {
  kv::testing::TempOrdner ordner;
  kvfake::FakeDienst dienst(ordner.pfad() / "fake");
  dienst.nutzer_anlegen("anna", {"Passwort 1", false, "", ""});
  // The base address is read once per process; each test runs in its own process.
  ::setenv("KORVANE_DIENST_BASIS", dienst.basis().c_str(), 1);
  ::setenv("KORVANE_DIENST_CA", dienst.zertifikate().ca.c_str(), 1);

  auto sitzung = kv::api::sitzung_bauen();
  ASSERT_TRUE(sitzung) << sitzung.error();
  (*sitzung)->daten = kv::api::SitzungsDaten{"anna", kv::Geheim("Passwort 1"), {}, {}, false};
  kv::tresor::SitzungsTresorDienst tresor(*sitzung);

  // No vault yet is a success that holds an empty optional, not an error. Callers have to check
  // both layers.
  auto leer = kv::tresor::server_tresor_info(tresor);
  ASSERT_TRUE(leer) << kv::api_fehler_text(leer.error());
  EXPECT_FALSE(leer->has_value());

  // The long content comes first, so that bytes left over from it would show up when the five
  // bytes replace it.
  const Bytes erste(70000, 0x41), zweite = {1, 2, 3, 4, 5};
  for (const Bytes& inhalt : {erste, zweite}) {
    auto hoch = kv::tresor::server_tresor_hochladen(tresor, inhalt);
    ASSERT_TRUE(hoch) << kv::api_fehler_text(hoch.error());
    auto info = kv::tresor::server_tresor_info(tresor);
    // Both the result and the optional inside are checked before the double dereference below.
    ASSERT_TRUE(info && info->has_value());
    EXPECT_EQ((*info)->size, inhalt.size());
    auto geladen = kv::tresor::server_tresor_laden(tresor);
    ASSERT_TRUE(geladen);
    EXPECT_EQ(*geladen, inhalt);
  }
  // Only the vault itself is left in its folder: the temporary upload name is gone.
  auto eintraege = tresor.auflisten(kv::tresor::kServerOrdner);
  ASSERT_TRUE(eintraege);
  ASSERT_EQ(eintraege->size(), 1u);
}

// Every write of a replacement fails once in turn; afterwards the server
// always holds a whole vault that opens, the old or the new one as the
// error says.
TEST(TresorDienst, AFailedReplacementAlwaysLeavesAVaultThatOpens) {
  using kvfake::Dateibaum;
  using F = Dateibaum::Schreibfehler;
  // The expected errors are compared as German text, so the language has to be fixed first.
  kv::sprache_einstellen("de");
  kv::testing::TempOrdner ordner;
  kvfake::FakeDienst dienst(ordner.pfad() / "fake");
  ::setenv("KORVANE_DIENST_BASIS", dienst.basis().c_str(), 1);
  ::setenv("KORVANE_DIENST_CA", dienst.zertifikate().ca.c_str(), 1);

  kv::tresor::TresorSchluessel schluessel;
  schluessel.master.assign("pw");
  // The versions share contents and key and differ in the database name, which later tells which
  // of them was opened.
  auto fassung = [&](std::string_view name) {
    auto db = kv::tresor::kdbx::test::sample_database();
    db.meta.database_name = std::string(name);
    return *kv::tresor::tresor_serialisieren(db, schluessel);
  };
  const Bytes alt = fassung("alt"), neu = fassung("neu");
  const std::string neu_name(kv::tresor::kTresorNeuName), seite(kv::tresor::kTresorAltName),
      vault(kv::tresor::kTresorName);

  // The cases follow the steps of a replacement: upload under a temporary name, move the old vault
  // aside, move the new one in, delete the old one. Until the new one is in place a fault keeps
  // the old vault; a refused deletion afterwards still counts as success.
  struct Fall {
    const char* was;
    std::vector<std::pair<F, std::string>> fehler;
    const char* geoeffnet;           // database name of the vault that opens afterwards
    std::optional<std::string> meldung;  // part of the error; none: success
  } faelle[] = {
      {"no fault", {}, "neu", std::nullopt},
      {"upload cut off", {{F::UploadAbgebrochen, neu_name}}, "alt", "der Tresor auf dem Server blieb unverändert"},
      {"upload stored short", {{F::UploadGekuerzt, neu_name}}, "alt", "Hochladen unvollständig"},
      {"moving the old vault aside refused", {{F::VerschiebenVerweigert, vault}}, "alt",
       "der Tresor auf dem Server blieb unverändert"},
      {"moving the new vault in refused", {{F::VerschiebenVerweigert, neu_name}}, "alt",
       "der Tresor auf dem Server blieb unverändert"},
      {"moving in and moving back refused", {{F::VerschiebenVerweigert, neu_name}, {F::VerschiebenVerweigert, seite}},
       "alt", "der bisherige Tresor liegt vollständig als „Korvane-Tresor.kdbx.alt“"},
      {"deleting the old vault refused", {{F::LoeschenVerweigert, seite}}, "neu", std::nullopt},
  };
  int nummer = 0;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    // A new user for each case, "nutzer1" onwards, starts with an empty folder, so leftovers of
    // one fault cannot affect the next.
    const std::string nutzer = "nutzer" + std::to_string(++nummer);
    dienst.nutzer_anlegen(nutzer, {"Passwort 1", false, "", ""});
    auto sitzung = kv::api::sitzung_bauen();
    ASSERT_TRUE(sitzung) << sitzung.error();
    (*sitzung)->daten = kv::api::SitzungsDaten{nutzer, kv::Geheim("Passwort 1"), {}, {}, false};
    kv::tresor::SitzungsTresorDienst tresor(*sitzung);
    // Has to come before the faults are set, since it would otherwise run into them itself.
    ASSERT_TRUE(kv::tresor::server_tresor_hochladen(tresor, alt));

    // A fault belongs to a kind of write and a file name, so it hits one particular step of the
    // replacement.
    for (const auto& [art, name] : f.fehler) dienst.baum().schreibfehler(art, name);
    auto r = kv::tresor::server_tresor_hochladen(tresor, neu);
    // Success is expected exactly when the case has no message.
    ASSERT_EQ(r.has_value(), !f.meldung) << (r ? "" : r.error().text);
    if (f.meldung) {
      EXPECT_NE(r.error().text.find(*f.meldung), std::string::npos) << r.error().text;
    }

    // Goes through the normal load, also where both moves were refused and the old vault lies only
    // under its side name: loading must find it there too.
    auto geladen = kv::tresor::server_tresor_laden(tresor);
    ASSERT_TRUE(geladen) << kv::api_fehler_text(geladen.error());
    auto db = kv::tresor::tresor_entschluesseln(*geladen, schluessel);
    ASSERT_TRUE(db) << db.error().fehler.text;
    EXPECT_EQ(db->meta.database_name, f.geoeffnet);
    auto info = kv::tresor::server_tresor_info(tresor);
    ASSERT_TRUE(info && info->has_value());
    // The size must belong to the file that was loaded, so info and load have to choose the same
    // one when the vault is not under its usual name.
    EXPECT_EQ((*info)->size, geladen->size());

    // The next save without faults tidies up whatever was left.
    ASSERT_TRUE(kv::tresor::server_tresor_hochladen(tresor, neu));
    auto eintraege = tresor.auflisten(kv::tresor::kServerOrdner);
    ASSERT_TRUE(eintraege);
    ASSERT_EQ(eintraege->size(), 1u);
    // Neither the temporary name nor the old vault moved aside may remain.
    EXPECT_EQ(eintraege->front().name, vault);
  }
}

// The session is built but never given account data. Loading must fail with the error kind for a
// missing sign-in, so callers can tell it from a network or vault error.
TEST(TresorDienst, SignedOutSessionIsRefused) {
  kv::testing::TempOrdner ordner;
  kvfake::FakeDienst dienst(ordner.pfad() / "fake");
  ::setenv("KORVANE_DIENST_BASIS", dienst.basis().c_str(), 1);
  ::setenv("KORVANE_DIENST_CA", dienst.zertifikate().ca.c_str(), 1);
  auto sitzung = kv::api::sitzung_bauen();
  ASSERT_TRUE(sitzung);
  kv::tresor::SitzungsTresorDienst tresor(*sitzung);
  auto r = kv::tresor::server_tresor_laden(tresor);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().art, kv::ApiFehler::Art::NotLoggedIn);
}

}  // namespace
