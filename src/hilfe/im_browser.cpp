/*
 * Fetches a one-time code from the account service and opens the web help page with it.
 * hilfe_im_browser needs a session, posts the request, checks the reply's shape and the code's
 * form, and only then builds the address and opens it. A step that fails ends the command with an
 * error, so no page opens without a usable code.
 */
#include "hilfe/im_browser.hpp"

#include "api/dienst_basis.hpp"
#include "api/konto.hpp"
#include "api/sitzung.hpp"
#include "app/app_state.hpp"

namespace kv::hilfe {

namespace {

ApiFehler nicht_moeglich() {
  return ApiFehler::other("Remote-Hilfe im Browser nicht möglich.", "Remote help in the browser not possible.");
}

}  // namespace

bool web_code_brauchbar(std::string_view code) {
  if (code.size() < 20 || code.size() > 64) return false;
  for (char c : code) {
    const bool buchstabe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!buchstabe && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
  }
  return true;
}

std::string web_hilfe_adresse(std::string_view code) {
  // The code goes in unescaped: letters, digits, "-" and "_" have no special meaning in a URL. A
  // browser keeps the part after "#" out of its HTTP request.
  return dienst_basis() + "/hilfe/?lang=" + api::sprach_kopf() + "#c=" + std::string(code);
}

// The request follows the service recipe (token with one forced renewal
// after a 401, language and device headers, server clock, second factor);
// the code lives only in this call.
app::BefehlErgebnis hilfe_im_browser(app::Befehlskontext& k) {
  if (!k.state.sitzung) return std::unexpected(ApiFehler::not_logged_in());
  api::DienstAnfrage a;
  a.methode = "POST";
  a.endpunkt = "konto/hilfe/web-code";
  a.json_koerper = "{}";
  KV_TRY_ASSIGN(auto antwort, api::dienst_senden(*k.state.sitzung, a));
  KV_TRY_ASSIGN(auto wert, api::konto_antwort(antwort, api::KONTO_DIENST));
  if (!wert.is_object()) return std::unexpected(nicht_moeglich());
  auto it = wert.find("code");
  // The order matters: the iterator is read only once it is known not to be the end, and get_ref
  // would throw on a value that isn't a string.
  if (it == wert.end() || !it->is_string() || !web_code_brauchbar(it->get_ref<const std::string&>()))
    return std::unexpected(nicht_moeglich());
  auto offen = k.app.url_oeffnen(web_hilfe_adresse(it->get_ref<const std::string&>()));
  if (!offen)
    return std::unexpected(ApiFehler::other("Browser konnte nicht geöffnet werden: " + offen.error(),
                                            "Browser couldn't be opened: " + offen.error()));
  return app::ok();
}

}  // namespace kv::hilfe
