#pragma once
// The vault against the fake service: a holder whose server copy goes
// through a signed-in session, checked after every request, and the checks
// the vault tests share (keepassxc-cli opens a file, the backups on the server).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/sitzung.hpp"
#include "fake_dienst.hpp"
#include "programm_lauf.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/tresor_dienst_sitzung.hpp"
#include "tresor/zustand.hpp"

namespace kvtest {

namespace fs = std::filesystem;
using namespace kv::tresor;

inline TresorSchluessel schluessel(std::string_view master = "Master Passwort 1") {
  TresorSchluessel s;
  s.master.assign(master);
  return s;
}

// Forwards to the session. After every request it checks that the vault
// folder holds a whole vault that opens (once one was there); it counts
// requests and downloads of the vault, and can cut the line after a number
// of requests, as if the program had been killed there.
class PruefDienst : public TresorDienst {
 public:
  PruefDienst(std::shared_ptr<kv::api::ApiSitzung> sitzung, kvfake::FakeDienst& fake)
      : innen_(std::move(sitzung)), fake_(fake) {}

  TresorSchluessel schluessel = kvtest::schluessel();
  bool pruefen = true;
  int anfragen = 0, ladungen = 0;
  std::optional<int> abbruch_nach;
  // The listing of the vault folder right after the new vault was moved in
  // fails once, or shows the vault one byte short once.
  enum class NachEinsetzen { Nichts, Lesefehler, FalscheGroesse };
  NachEinsetzen nach_einsetzen = NachEinsetzen::Nichts;
  int einsetzen_auslassen = 0;  // moves-in that pass before that
  // Runs once before the next request, as something another thread does meanwhile.
  std::function<void()> dazwischen;

  std::expected<std::vector<DienstEintrag>, kv::ApiFehler> auflisten(std::string_view o) override {
    if (o == kServerOrdner && eingesetzt_ && nach_einsetzen != NachEinsetzen::Nichts) {
      eingesetzt_ = false;
      const auto art = std::exchange(nach_einsetzen, NachEinsetzen::Nichts);
      if (art == NachEinsetzen::Lesefehler) return std::unexpected(kv::ApiFehler::network("Leitung gestört"));
      auto liste = weiter([&] { return innen_.auflisten(o); });
      if (liste)
        for (auto& e : *liste)
          if (e.name == kTresorName && e.size > 0) --e.size;
      return liste;
    }
    return weiter([&] { return innen_.auflisten(o); });
  }
  std::expected<kv::tresor::kdbx::Bytes, kv::ApiFehler> laden(std::string_view o, std::string_view n) override {
    if (o == kServerOrdner) ++ladungen;
    return weiter([&] { return innen_.laden(o, n); });
  }
  std::expected<void, kv::ApiFehler> hochladen(std::string_view o, std::string_view n,
                                               kv::tresor::kdbx::ByteView b) override {
    return weiter([&] { return innen_.hochladen(o, n, b); });
  }
  std::expected<void, kv::ApiFehler> verschieben(std::string_view o, std::string_view v, std::string_view n) override {
    auto r = weiter([&] { return innen_.verschieben(o, v, n); });
    if (r && nach_einsetzen != NachEinsetzen::Nichts && o == kServerOrdner && v == kTresorNeuName && n == kTresorName)
      eingesetzt_ = einsetzen_auslassen-- <= 0;
    return r;
  }
  std::expected<void, kv::ApiFehler> loeschen(std::string_view o, std::string_view n) override {
    return weiter([&] { return innen_.loeschen(o, n); });
  }

  std::optional<std::string> server_datei(std::string_view name) const {
    return fake_.baum().inhalt(std::string(kServerOrdner) + "/" + std::string(name), "anna");
  }

 private:
  template <class F>
  auto weiter(F f) -> decltype(f()) {
    if (auto d = std::exchange(dazwischen, nullptr)) d();
    if (abbruch_nach && anfragen >= *abbruch_nach) return std::unexpected(kv::ApiFehler::network("Leitung getrennt"));
    ++anfragen;
    auto r = f();
    vault_pruefen();
    return r;
  }
  void vault_pruefen() {
    if (!pruefen) return;
    auto v = server_datei(kTresorName);
    if (!v) v = server_datei(kTresorAltName);
    if (!v) {
      if (vault_gesehen_) ADD_FAILURE() << "no whole vault on the server after request " << anfragen;
      return;
    }
    vault_gesehen_ = true;
    auto db = tresor_entschluesseln(kv::tresor::kdbx::as_bytes(*v), schluessel);
    if (!db) ADD_FAILURE() << "the server vault does not open after request " << anfragen << ": " << db.error().fehler.text;
  }

  SitzungsTresorDienst innen_;
  kvfake::FakeDienst& fake_;
  bool vault_gesehen_ = false;
  bool eingesetzt_ = false;
};

// The error text of a failed step, empty on success.
inline std::string fehler(const std::expected<void, kv::ApiFehler>& r) { return r ? "" : r.error().text; }

struct TresorUmgebung {
  kv::testing::TempOrdner ordner;
  kvfake::FakeDienst fake{ordner.pfad() / "fake"};
  std::shared_ptr<kv::api::ApiSitzung> sitzung;
  std::shared_ptr<PruefDienst> dienst;
  TresorHalter h;

  explicit TresorUmgebung(kvfake::Nutzer nutzer = {"Passwort 1", false, "", ""}) {
    fake.nutzer_anlegen("anna", nutzer);
    // The base address is read once per process; each test runs in its own process.
    ::setenv("KORVANE_DIENST_BASIS", fake.basis().c_str(), 1);
    ::setenv("KORVANE_DIENST_CA", fake.zertifikate().ca.c_str(), 1);
    auto s = kv::api::sitzung_bauen();
    if (!s) throw std::runtime_error(s.error());
    sitzung = *s;
    anmelden();
    dienst = std::make_shared<PruefDienst>(sitzung, fake);
    h.datenordner = ordner.pfad() / "daten";
    h.dienst = dienst;
  }
  void anmelden() { sitzung->daten = kv::api::SitzungsDaten{"anna", kv::Geheim("Passwort 1"), {}, {}, false}; }
  void abmelden() { sitzung->daten.reset(); }

  // An open vault with the sample database (tiny key derivation).
  TresorOffen& oeffnen(kv::tresor::kdbx::Database db = kv::tresor::kdbx::test::sample_database()) {
    TresorOffen z;
    z.db = std::move(db);
    z.schluessel = schluessel();
    h.zustand = std::move(z);
    return std::get<TresorOffen>(h.zustand);
  }
  TresorOffen& z() { return std::get<TresorOffen>(h.zustand); }

  fs::path lokal() const { return h.datenordner / "tresor" / "Korvane-Tresor.kdbx"; }
  fs::path ungespeichert() const { return h.datenordner / "tresor" / "ungespeichert.kdbx"; }
  std::optional<std::string> server(std::string_view name = kTresorName) const { return dienst->server_datei(name); }
  // Names in the backup folder, sorted.
  std::vector<std::string> sicherungen() {
    std::vector<std::string> out;
    for (auto& p : fake.baum().unter(std::string(kSicherungsOrdner), "anna"))
      out.push_back(p.substr(p.rfind('/') + 1));
    return out;
  }
  std::optional<std::string> sicherung(std::string_view name) {
    return fake.baum().inhalt(std::string(kSicherungsOrdner) + "/" + std::string(name), "anna");
  }
};

inline std::string titel_von(const kv::tresor::kdbx::Database& db) {
  std::string out;
  kv::tresor::kdbx::for_each_entry(db.root, [&](const auto&, const auto& e) { out += std::string(e.value("Title")) + ";"; });
  return out;
}

inline kv::tresor::kdbx::Uuid eintrag_anlegen(kv::tresor::kdbx::Database& db, std::string_view titel,
                                              std::string_view otp = "") {
  auto& e = kv::tresor::kdbx::create_entry(db.root, kv::tresor::kdbx::test::at(1700000000));
  kv::tresor::kdbx::set_field(e, "Title", titel, false);
  if (!otp.empty()) kv::tresor::kdbx::set_field(e, "otp", otp, true);
  return e.uuid;
}

// keepassxc-cli lists the file's entries with the password.
inline void keepassxc_oeffnet(const fs::path& datei, const fs::path& arbeit, std::string_view master = "Master Passwort 1") {
  auto r = kv::testing::run({"keepassxc-cli", "ls", "-q", "-R", datei.string()}, std::string(master) + "\n", arbeit);
  ASSERT_EQ(r.status, 0) << "keepassxc-cli (install: apt-get install keepassxc) on " << datei << ": " << r.err;
}

inline void keepassxc_oeffnet_bytes(std::string_view bytes, const fs::path& arbeit, std::string_view master = "Master Passwort 1") {
  const fs::path datei = arbeit / "pruefen.kdbx";
  std::ofstream(datei, std::ios::binary) << bytes;
  keepassxc_oeffnet(datei, arbeit, master);
}

}  // namespace kvtest
