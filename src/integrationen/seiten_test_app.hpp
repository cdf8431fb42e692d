#pragma once
// For the tests of the commands that act on an integration window's page:
// the test web content with an address the test sets and a record of the
// scripts handed to the page, and the application state around a local vault.
#include "app/app_state.hpp"
#include "integrationen/test_webapp.hpp"
#include "testing/hilfen.hpp"

namespace kv::integrationen::test {

class SeitenApp : public WebApp {
 public:
  using WebApp::WebApp;

  std::expected<std::string, std::string> adresse = "about:blank";
  std::optional<std::string> skript_fehler;
  std::vector<std::pair<std::string, std::string>> seitenskripte;

  std::expected<std::string, std::string> fenster_adresse(std::string_view) override {
    std::lock_guard lock(m);
    return adresse;
  }
  std::expected<void, std::string> seitenskript(std::string_view label, std::string_view skript) override {
    std::lock_guard lock(m);
    if (skript_fehler) return std::unexpected(*skript_fehler);
    seitenskripte.emplace_back(label, skript);
    return {};
  }
};

struct SeitenUmfeld {
  kv::testing::TempOrdner ordner;
  SeitenApp app{ordner.pfad() / "daten"};
  std::shared_ptr<IntegZustand> integ = integ_mit_tresor(ordner.pfad());
  app::AppState state;

  SeitenUmfeld() {
    state.tresor = integ->tresor;
    state.integ = integ;
  }
  void fenster(const std::string& label) {
    app.auf_hauptthread_warten([&] {
      framework::FensterKonfig k;
      k.label = label;
      k.url = "about:blank";
      k.lokal = false;
      (void)app.fenster_oeffnen(k);
    });
  }
  bool offen(const std::string& label) {
    bool ja = false;
    app.auf_hauptthread_warten([&] { ja = app.fenster_existiert(label); });
    return ja;
  }
};

// The message of a failed step, "" on success.
template <class T>
std::string meldung(const std::expected<T, ApiFehler>& r) {
  return r ? "" : api_fehler_text(r.error());
}
inline std::string meldung(const app::BefehlErgebnis& r) {
  if (r) return "";
  if (const auto* f = std::get_if<ApiFehler>(&r.error().wert)) return api_fehler_text(*f);
  return std::get<std::string>(r.error().wert);
}

}  // namespace kv::integrationen::test
