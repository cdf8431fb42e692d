// The vault's server copy through a signed-in session against the fake service.
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/sitzung.hpp"
#include "fake_dienst.hpp"
#include "testing/hilfen.hpp"
#include "tresor/tresor_dienst_sitzung.hpp"

namespace {

using kv::tresor::kdbx::Bytes;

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

  auto leer = kv::tresor::server_tresor_info(tresor);
  ASSERT_TRUE(leer) << kv::api_fehler_text(leer.error());
  EXPECT_FALSE(leer->has_value());

  const Bytes erste(70000, 0x41), zweite = {1, 2, 3, 4, 5};
  for (const Bytes& inhalt : {erste, zweite}) {
    auto hoch = kv::tresor::server_tresor_hochladen(tresor, inhalt);
    ASSERT_TRUE(hoch) << kv::api_fehler_text(hoch.error());
    auto info = kv::tresor::server_tresor_info(tresor);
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
