#pragma once
// For the tests of the integration windows: the headless back end with a
// web content the test sets (cookies, the page script's answer, a cookie
// listing error) and records of what the code asked of it.
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/headless.hpp"
#include "integrationen/zustand.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "tresor/zustand.hpp"

namespace kv::integrationen::test {

class WebApp : public framework::HeadlessApp {
 public:
  using HeadlessApp::HeadlessApp;

  mutable std::mutex m;
  std::vector<framework::WebCookie> cookies;  // what listing answers
  std::optional<std::string> cookie_fehler;
  bool cookies_stumm = false;  // listing never answers
  bool cookie_setzen_fehlt = false;
  // The page's answer as JSON text; none: the page never answers.
  std::optional<std::string> antwort = "\"\"";
  std::chrono::milliseconds antwort_verzug{0};
  std::vector<framework::WebCookie> gesetzt, geloescht;
  std::vector<std::pair<std::string, std::string>> navigiert, titel;
  std::vector<std::string> skripte_mit_antwort;
  int geleert = 0;

  std::expected<void, std::string> fenster_navigieren(std::string_view l, std::string_view url) override {
    std::lock_guard lock(m);
    navigiert.emplace_back(l, url);
    return {};
  }
  std::expected<void, std::string> fenster_titel_setzen(std::string_view l, std::string_view t) override {
    std::lock_guard lock(m);
    titel.emplace_back(l, t);
    return {};
  }
  void seitenskript_antwort(std::string_view, std::string_view skript, framework::SkriptAntwort a) override {
    std::optional<std::string> text;
    std::chrono::milliseconds verzug;
    {
      std::lock_guard lock(m);
      skripte_mit_antwort.emplace_back(skript);
      text = antwort;
      verzug = antwort_verzug;
    }
    if (!text) return;
    if (verzug.count() == 0) return a(*text);
    std::thread([a = std::move(a), t = *text, verzug] {
      std::this_thread::sleep_for(verzug);
      a(t);
    }).detach();
  }
  void cookies_lesen(std::string_view, framework::CookieAntwort a) override {
    std::unique_lock lock(m);
    if (cookies_stumm) return;
    if (cookie_fehler) {
      auto f = *cookie_fehler;
      lock.unlock();
      return a(std::unexpected(f));
    }
    auto c = cookies;
    lock.unlock();
    a(std::move(c));
  }
  void cookie_setzen(std::string_view, const framework::WebCookie& c, framework::Erledigt fertig) override {
    std::unique_lock lock(m);
    if (cookie_setzen_fehlt) {
      lock.unlock();
      return fertig(std::unexpected("abgelehnt"));
    }
    gesetzt.push_back(c);
    lock.unlock();
    fertig({});
  }
  void cookie_loeschen(std::string_view, const framework::WebCookie& c) override {
    std::lock_guard lock(m);
    geloescht.push_back(c);
  }
  void browsingdaten_loeschen(std::string_view) override {
    std::lock_guard lock(m);
    ++geleert;
  }
};

// An open vault kept in a local file (tiny key derivation), with an
// integration state around it.
inline std::shared_ptr<IntegZustand> integ_mit_tresor(const std::filesystem::path& ordner) {
  auto integ = std::make_shared<IntegZustand>();
  integ->tresor = std::make_shared<tresor::TresorHalter>();
  auto& h = *integ->tresor;
  h.datenordner = ordner / "daten";
  h.ort = ordner / "tresor.kdbx";
  tresor::TresorOffen z;
  z.db = tresor::kdbx::new_database("Root", tresor::kdbx::test::at(1600000000));
  z.db.settings.kdf = tresor::kdbx::test::tiny_kdf();
  z.schluessel.master.assign("Master Passwort 1");
  h.zustand = std::move(z);
  return integ;
}

}  // namespace kv::integrationen::test
