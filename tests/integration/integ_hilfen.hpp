/*
 * Gives integration tests an application whose state holds an open vault, stored in a temporary
 * directory. The constructor of IntegUmfeld puts the file path and the vault into the shared state
 * and saves once, so the file exists before a test writes its first entry. Entries go in through
 * the application's own write function, while keepassxc() and datei_bytes() look at the file on
 * disk and not at that state. Kontext works on the application and state of the same IntegUmfeld.
 */
#pragma once
// The integration commands on the application the real setup hook builds
// (headless back end), with a local vault file that keepassxc-cli reads back,
// and built manifests for the commands' cores.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "integrationen/manifest.hpp"
#include "testing/hilfen.hpp"
#include "tresor/dienste_integ.hpp"
#include "tresor/speichern.hpp"
#include "tresor_dienste_hilfen.hpp"

namespace kvtest::integ_h {

namespace integ = kv::integrationen;
namespace kdbx = kv::tresor::kdbx;

inline integ::Manifest session_manifest(std::string id = "probe", bool basis_waehlbar = false) {
  integ::Manifest m;
  m.id = std::move(id);
  m.name = "Probe";
  m.origins = {basis_waehlbar ? "{basis}" : "https://nc.localhost"};
  const std::string b = basis_waehlbar ? "{basis}" : "https://nc.localhost";
  m.auth = integ::SessionKonfig{b + "/login", integ::Fill{"#user", "#password", "button[type=submit]"}, "#otp"};
  m.webview.start_url = b + "/apps/dashboard/";
  m.basis_waehlbar = basis_waehlbar;
  return m;
}

struct IntegUmfeld {
  // Declared first, so the directory exists before the application gets its path and is removed
  // only after the application is gone.
  kv::testing::TempOrdner ordner;
  kv::testing::HeadlessAnwendung a{ordner.pfad() / "daten"};
  std::filesystem::path datei = ordner.pfad() / "tresor.kdbx";

  IntegUmfeld() {
    kv::sprache_einstellen("de");
    kv::tresor::TresorOffen z;
    z.db = kdbx::new_database("Root", kdbx::test::at(1600000000));
    z.db.settings.kdf = kdbx::test::tiny_kdf();
    // Must stay the password kx_lesen opens with, or keepassxc() cannot read the file.
    z.schluessel.master.assign("Master Passwort 1");
    {
      std::lock_guard lock(a.state->tresor->ort_mutex);
      a.state->tresor->ort = datei;
    }
    {
      std::lock_guard lock(a.state->tresor->mutex);
      a.state->tresor->zustand = std::move(z);
    }
    auto r = kv::tresor::tresor_speichern(*a.state->tresor);
    // A constructor cannot use ASSERT_TRUE, so a failed save is reported but the test runs on.
    EXPECT_TRUE(r) << r.error().text;
  }
  ~IntegUmfeld() { kv::sprache_einstellen("de"); }

  kv::tresor::TresorHalter& tresor() { return *a.state->tresor; }
  // ASSERT_TRUE needs a void function and leaves only this one; the calling test continues after a
  // failure.
  void schreiben(const kv::tresor::IntegSchreiben& s) {
    auto r = kv::tresor::integ_eintrag_schreiben(tresor(), s);
    ASSERT_TRUE(r) << r.error().text;
  }
  KxDatei keepassxc() {
    std::ifstream in(datei, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return kx_lesen(bytes, ordner.pfad());
  }
  std::string datei_bytes() {
    std::ifstream in(datei, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  int ereignisse(const std::string& name) {
    int n = 0;
    for (const auto& e : a.app.ereignisse()) n += e.name == name;
    return n;
  }
};

// The message of a failed command, "" on success.
template <class T>
std::string fehlertext_von(const std::expected<T, kv::ApiFehler>& r) {
  return r ? "" : kv::api_fehler_text(r.error());
}
inline std::string fehlertext_von(const kv::app::BefehlErgebnis& r) {
  if (r) return "";
  if (const auto* f = std::get_if<kv::ApiFehler>(&r.error().wert)) return kv::api_fehler_text(*f);
  return std::get<std::string>(r.error().wert);
}

// A call context for a command's core, as the dispatcher makes it.
struct Kontext {
  // Stands before k, because members are initialised in declaration order and k is built from it.
  kv::framework::Aufruf aufruf;
  kv::app::Befehlskontext k;
  Kontext(IntegUmfeld& u, std::string befehl)
      : aufruf{.befehl = std::move(befehl), .fenster = "main"}, k(u.a.app, *u.a.state, aufruf) {}
};

}  // namespace kvtest::integ_h
