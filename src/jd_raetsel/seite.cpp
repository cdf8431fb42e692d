#include "jd_raetsel/seite.hpp"

#include <nlohmann/json.hpp>

#include "basis/sprache.hpp"

namespace kv::jd_raetsel {

namespace {

constexpr std::string_view HCAPTCHA_HOST = "https://js.hcaptcha.com";
constexpr std::string_view RECAPTCHA_HOST = "https://www.google.com";
constexpr std::string_view SICHTBAR = "?onload=kvLos&render=explicit&hl=de";

bool ist_hcaptcha(const Details& d) { return d.art == "hcaptcha"; }

std::string recaptcha_objekt(const Details& d) { return d.enterprise ? "grecaptcha.enterprise" : "grecaptcha"; }

// The takeover, after `var P = ...;`. Runs once per top-level hoster document.
constexpr std::string_view UEBERNAHME = R"JS(
if (window.top !== window.self || window.__kvRaetsel) return;
var h = location.hostname;
if (!(h === P.host || h.endsWith('.' + P.host) || P.host.endsWith('.' + h))) return;
window.__kvRaetsel = 1;
try { window.stop(); } catch (e) {}
function fertig(t) { location.href = P.ziel + encodeURIComponent(t); }
window.kvLos = function () {
  try { WIDGET; } catch (e) { document.getElementById('kv').textContent = String(e && e.message || e); }
};
function los() {
  var d = document, r = d.documentElement;
  if (!r) { r = d.createElement('html'); d.appendChild(r); }
  while (r.firstChild) r.removeChild(r.firstChild);
  var kopf = d.createElement('head'), koerper = d.createElement('body');
  var zs = d.createElement('meta'); zs.setAttribute('charset', 'utf-8'); kopf.appendChild(zs);
  var titel = d.createElement('title'); titel.textContent = 'R\u00e4tsel'; kopf.appendChild(titel);
  var stil = d.createElement('style');
  stil.textContent = 'body{display:flex;flex-direction:column;align-items:center;justify-content:center;' +
    'font-family:system-ui,sans-serif;min-height:92vh;margin:0;background:#f5f6f8;color:#333}' +
    'p{max-width:420px;text-align:center}';
  kopf.appendChild(stil);
  var text = d.createElement('p'); text.id = 'kvt'; koerper.appendChild(text);
  var feld = d.createElement('div'); feld.id = 'kv'; koerper.appendChild(feld);
  r.appendChild(kopf); r.appendChild(koerper);
  text.textContent = P.text;
  var s = d.createElement('script'); s.src = P.quelle; s.async = true; kopf.appendChild(s);
}
if (document.readyState === 'loading' && !document.documentElement)
  document.addEventListener('readystatechange', los, {once: true});
else
  los();
)JS";

}  // namespace

std::string rueckgabe_adresse() { return "https://" + std::string(PSEUDO_HOST) + "/?t="; }

std::string provider_quelle(const Details& d) {
  if (ist_hcaptcha(d)) return std::string(HCAPTCHA_HOST) + "/1/api.js" + std::string(SICHTBAR);
  const std::string pfad = d.enterprise ? "/recaptcha/enterprise.js" : "/recaptcha/api.js";
  if (!d.v3Aktion) return std::string(RECAPTCHA_HOST) + pfad + std::string(SICHTBAR);
  return std::string(RECAPTCHA_HOST) + pfad + "?onload=kvLos&render=" + d.siteKey;
}

std::string widget_aufruf(const Details& d) {
  if (ist_hcaptcha(d)) return "hcaptcha.render('kv',{sitekey:P.key,callback:fertig})";
  const std::string g = recaptcha_objekt(d);
  if (!d.v3Aktion) return g + ".render('kv',{sitekey:P.key,callback:fertig})";
  return g + ".ready(function(){" + g + ".execute(P.key,{action:" + nlohmann::json(*d.v3Aktion).dump() +
         "}).then(fertig)})";
}

std::string raetsel_seite(const Details& d, std::string_view host) {
  const nlohmann::ordered_json p = {
      {"key", d.siteKey},
      {"host", host},
      {"quelle", provider_quelle(d)},
      {"text", tr("Löse das Rätsel – danach schliesst sich das Fenster und der Download geht weiter.",
                  "Solve the captcha – the window then closes and the download continues.")},
      {"ziel", rueckgabe_adresse()},
  };
  std::string koerper(UEBERNAHME);
  koerper.replace(koerper.find("WIDGET"), 6, widget_aufruf(d));
  return "(function () {\nvar P = " + p.dump() + ";" + koerper + "})();\n";
}

}  // namespace kv::jd_raetsel
