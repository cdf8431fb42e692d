#include "tresor/tresor_datei.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "app/sprache.hpp"
#include "tresor/kdbx/composite_key.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::tresor {
namespace {

using kdbx::Bytes;

TresorSchluessel schluessel(std::string_view master, std::optional<std::string_view> keyfile = std::nullopt) {
  TresorSchluessel s;
  s.master.assign(master);
  if (keyfile) s.keyfile = kdbx::SecureBytes(keyfile->begin(), keyfile->end());
  return s;
}

TEST(TresorDatei, KeyFileAloneOpensAndErrorsFollowTheWrongKeyRule) {
  sprache_einstellen("de");
  auto nur_datei = schluessel("", "key file contents");
  auto bytes = tresor_serialisieren(kdbx::test::sample_database(), nur_datei);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(tresor_entschluesseln(*bytes, nur_datei)) << "an empty master is no password part";

  auto falsch = tresor_entschluesseln(*bytes, schluessel("pw", "key file contents"));
  ASSERT_FALSE(falsch);
  EXPECT_TRUE(falsch.error().falscher_schluessel);
  EXPECT_EQ(falsch.error().fehler.text, "Master-Passwort oder Schlüsseldatei falsch.");

  Bytes kaputt(bytes->begin(), bytes->begin() + 200);
  auto beschaedigt = tresor_entschluesseln(kaputt, nur_datei);
  ASSERT_FALSE(beschaedigt);
  EXPECT_FALSE(beschaedigt.error().falscher_schluessel);
  EXPECT_TRUE(beschaedigt.error().fehler.text.starts_with("Tresor kann nicht geöffnet werden: "));
}

TEST(TresorDatei, WrongKeyRuleMatchesTheDocumentedWords) {
  struct Fall {
    std::string_view text;
    bool falsch;
  } faelle[] = {{"Invalid KEY", true}, {"HMaC mismatch", true}, {"Incorrect credentials", true},
                {"incorrect credentials", false}, {"Damaged database file: block 0", false}};
  for (const auto& f : faelle) EXPECT_EQ(ist_falscher_schluessel(f.text), f.falsch) << f.text;
}

TEST(TresorDatei, ReplacingALocalVaultKeepsThePreviousFileAsBackup) {
  fs::path ordner = fs::temp_directory_path() / ("tresor-datei-" + std::to_string(getpid()));
  fs::create_directories(ordner);
  fs::path p = ordner / "Tresor.kdbx";
  auto inhalt = [](const fs::path& f) {
    std::ifstream in(f);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (std::string_view fassung : {"one", "two", "three"})
    ASSERT_TRUE(lokale_datei_ersetzen(p, kdbx::as_bytes(fassung)));
  EXPECT_EQ(inhalt(p), "three");
  EXPECT_EQ(inhalt(ordner / "Tresor.kdbx.bak"), "two");
  EXPECT_FALSE(fs::exists(ordner / "Tresor.kdbx.neu"));
  auto fehlt = lokale_datei_ersetzen(ordner / "missing" / "x.kdbx", kdbx::as_bytes("x"));
  ASSERT_FALSE(fehlt);
  EXPECT_EQ(fehlt.error().art, ApiFehler::Art::Io);
  fs::remove_all(ordner);
}

// A service that keeps files in memory and can be told to misbehave.
class FakeDienst : public TresorDienst {
 public:
  std::map<std::string, Bytes> dateien;
  bool ordner_fehlt = false, kuerzen = false, verschieben_verweigern = false;

  std::expected<std::vector<DienstEintrag>, ApiFehler> auflisten(std::string_view) override {
    if (ordner_fehlt) return std::unexpected(ApiFehler::not_found("/Persoenlich/Passwörter"));
    std::vector<DienstEintrag> liste{{std::string(kTresorName), true, 0, std::nullopt}};  // a folder of that name first
    for (const auto& [name, bytes] : dateien) liste.push_back({name, false, bytes.size(), "t"});
    return liste;
  }
  std::expected<Bytes, ApiFehler> laden(std::string_view, std::string_view name) override {
    return dateien.at(std::string(name));
  }
  std::expected<void, ApiFehler> hochladen(std::string_view, std::string_view name, kdbx::ByteView b) override {
    ordner_fehlt = false;
    dateien[std::string(name)] = Bytes(b.begin(), b.end() - (kuerzen ? 1 : 0));
    return {};
  }
  std::expected<void, ApiFehler> verschieben(std::string_view, std::string_view von, std::string_view nach) override {
    if (verschieben_verweigern) return std::unexpected(ApiFehler::forbidden());
    dateien[std::string(nach)] = dateien.at(std::string(von));
    dateien.erase(std::string(von));
    return {};
  }
  std::expected<void, ApiFehler> loeschen(std::string_view, std::string_view name) override {
    dateien.erase(std::string(name));
    return {};
  }
};

TEST(TresorDatei, ServerUploadChecksSizesAndNeverLeavesAHalfVault) {
  sprache_einstellen("de");
  const Bytes neu(100, 'n');
  struct Fall {
    const char* was;
    bool ordner_fehlt, kuerzen, verschieben_verweigern;
    std::optional<std::string> fehler;
  } faelle[] = {
      {"first upload into a missing folder", true, false, false, std::nullopt},
      {"move refused: direct upload", false, false, true, std::nullopt},
      {"stored shorter", false, true, false,
       "Hochladen unvollständig (99 von 100 Bytes) – der Tresor auf dem Server blieb unverändert."},
  };
  for (const auto& f : faelle) {
    FakeDienst dienst;
    if (!f.ordner_fehlt) dienst.dateien[std::string(kTresorName)] = Bytes(50, 'a');
    dienst.ordner_fehlt = f.ordner_fehlt;
    auto vorher = server_tresor_info(dienst);
    ASSERT_TRUE(vorher) << f.was;
    EXPECT_EQ(vorher->has_value(), !f.ordner_fehlt) << f.was;
    dienst.kuerzen = f.kuerzen;
    dienst.verschieben_verweigern = f.verschieben_verweigern;
    auto r = server_tresor_hochladen(dienst, neu);
    EXPECT_EQ(r.has_value(), !f.fehler) << f.was;
    if (f.fehler) {
      EXPECT_EQ(r.error().text, *f.fehler);
    }
    EXPECT_FALSE(dienst.dateien.contains(std::string(kTresorNeuName))) << f.was;
    EXPECT_EQ(dienst.dateien.at(std::string(kTresorName)), f.fehler ? Bytes(50, 'a') : neu) << f.was;
  }
}

}  // namespace
}  // namespace kv::tresor
