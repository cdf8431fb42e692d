/*
 * Builds the settings of the main window and the text of the Content-Security-Policy. The two
 * functions share no state.
 */
#include "app/konfiguration.hpp"

#include "api/dienst_basis.hpp"
#include "app/fenster_regeln.hpp"
#include "framework/nachrichtenrahmen.hpp"

namespace kv::app {

framework::FensterKonfig hauptfenster_konfig(framework::App& app) {
  framework::FensterKonfig k;
  k.label = "main";
  k.titel = PRODUKTNAME;
  k.url = "index.html";
  k.breite = 380;
  k.hoehe = 460;
  k.sichtbar = false;
  k.zentriert = true;
  k.groesse_aenderbar = false;
  k.maximierbar = false;
  // Both callbacks hold `app` by reference and run later, so the application must outlive the
  // window settings and each copy of them.
  k.navigation = [&app](const std::string& ziel) { return navigation_pruefen_text(app, ziel); };
  k.neues_fenster = [&app](const std::string& ziel) { neues_fenster_pruefen_text(app, ziel); };
  return k;
}

std::string sicherheitsrichtlinie(const std::vector<std::string>& skript_hashes) {
  std::string skripte = "'self'";
  // Hashes are appended as they are, so each must already carry the single quotes the policy
  // syntax demands: one hash 'sha256-x' gives script-src 'self' 'sha256-x'. Without hashes only
  // 'self' remains.
  for (const auto& h : skript_hashes) skripte += " " + h;
  const std::string bruecke = std::string(framework::EIGENES_SCHEMA) + ": http://" + std::string(framework::LOKALER_HOST);
  return "default-src 'self'; script-src " + skripte +
         "; worker-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data: blob: " +
         dienst_basis() + "; media-src 'self' blob: http://127.0.0.1:*; connect-src " + bruecke + " http://127.0.0.1:*; frame-src " + std::string(framework::NACHRICHT_SCHEMA) + ":";
}

}  // namespace kv::app
