/*
 * Opens the windows of integrations and keeps their sessions. integ_fenster_bauen checks the start
 * address, creates the window on a blank page, sets the saved cookies, registers the window and
 * only then navigates, so the first real request can already carry the session. Saved web storage
 * returns through a start script instead. The window's callbacks hold navigation to the allowed
 * origins, hand other links to the system's opener and spawn a save of the session after each
 * finished load.
 */
#include "integrationen/fenster.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>

#include "integrationen/ansicht_warten.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/sitzung.hpp"
#include "integrationen/texte.hpp"
#include "runtime/laufzeit.hpp"
#include "util/json_text.hpp"
#include "util/url.hpp"
#include "util/wischen.hpp"

namespace kv::integrationen {
namespace {

// The private web context every integration window shares.
constexpr std::string_view PRIVAT_GRUPPE = "integrationen";

// Unix seconds of -9999-01-01T00:00:00Z and of 9999-12-31T23:59:59Z.
constexpr std::int64_t FRUEHESTE_ZEIT = -377705203200;
// An expiry outside these two bounds is left out by cookie_fuer_fenster; the bounds themselves
// still pass.
constexpr std::int64_t SPAETESTE_ZEIT = 253402300799;

// When each window label last had an address opened outside. One instance serves all windows, so
// access goes through its mutex.
struct ExternZuletzt {
  std::mutex mutex;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> zuletzt;
};

ExternZuletzt& extern_zuletzt() {
  static ExternZuletzt z;
  return z;
}

// Only a whole host counts, so the parent domain of an allowed host does not match. Just the
// cookie's side is lowered; the origins are compared as they stand.
bool ist_erlaubter_host(std::string_view domain, std::span<const Ursprung> erlaubt) {
  std::string k(domain);
  for (char& z : k)
    if (z >= 'A' && z <= 'Z') z = static_cast<char>(z - 'A' + 'a');
  return std::ranges::any_of(erlaubt, [&](const Ursprung& u) { return u.host == k; });
}

bool erlaubt_url(std::string_view adresse, std::span<const Ursprung> erlaubt) {
  auto u = url::parsen(adresse);
  return u && ursprung_erlaubt(*u, erlaubt);
}

}  // namespace

// A missing vault counts as closed. The lock ends with the call, so the answer can be out of date
// by the time it is used.
bool tresor_ist_offen(IntegZustand& integ) {
  if (!integ.tresor) return false;
  std::lock_guard lock(integ.tresor->mutex);
  return tresor::offen(integ.tresor->zustand) != nullptr;
}

void extern_oeffnen(framework::App& app, const std::string& label, const std::string& adresse) {
  const std::string_view schema = std::string_view(adresse).substr(0, adresse.find(':'));
  if (adresse.find(':') == std::string::npos || (schema != "https" && schema != "mailto")) return;
  {
    auto& z = extern_zuletzt();
    std::lock_guard lock(z.mutex);
    const auto jetzt = std::chrono::steady_clock::now();
    auto it = z.zuletzt.find(label);
    // For calls at 0, 1.5 and 2.5 seconds the second is dropped and the third goes through, since
    // a dropped call does not move the stored time. Labels are counted separately.
    if (it != z.zuletzt.end() && jetzt - it->second < std::chrono::seconds(2)) return;
    z.zuletzt.insert_or_assign(label, jetzt);
  }
  (void)app.url_oeffnen(adresse);
}

std::string wiederherstell_skript(std::span<const SpeicherEintrag> speicher) {
  if (speicher.empty()) return {};
  std::map<std::string, std::string> je_ursprung;  // byte order; the later entry wins
  bool fehler = false;
  for (const auto& e : speicher) {
    auto t = speicher_eintrag_schreiben(e);
    if (!t) {
      // One entry that cannot be written gives up the whole restore: the object stays "{}" and the
      // script finds nothing for its origin.
      fehler = true;
      break;
    }
    // The text about to be replaced holds session data, so it is wiped before the map lets go of
    // it.
    if (auto it = je_ursprung.find(e.origin); it != je_ursprung.end()) text_wischen(it->second);
    je_ursprung.insert_or_assign(e.origin, std::move(*t));
  }
  std::string objekt = "{";
  if (!fehler) {
    bool erste = true;
    for (const auto& [origin, text] : je_ursprung) {
      if (!erste) objekt += ',';
      erste = false;
      json::zeichenkette_anhaengen(objekt, origin);
      objekt += ':';
      objekt += text;
    }
  }
  objekt += '}';
  // The pieces are wiped once they are joined, and the joined object once it is in the script. The
  // script itself still holds the data, and wiping it is left to the caller.
  for (auto& [_, text] : je_ursprung) text_wischen(text);

  // The map goes in as a JSON string read with JSON.parse, so any key (even
  // "__proto__") becomes an own property.
  std::string skript =
      "(function(){try{var m=JSON.parse(";
  json::zeichenkette_anhaengen(skript, objekt);
  text_wischen(objekt);
  // Does nothing on an origin without an entry. The __kv_wh mark in sessionStorage lets the
  // restore run once per page session, so later loads do not put saved values over newer ones. A
  // value the storage refuses is skipped without stopping the rest.
  skript +=
      ");var o=location.origin;if(!Object.prototype.hasOwnProperty.call(m,o))return;var e=m[o];"
      "if(sessionStorage.getItem(\"__kv_wh\")!==null)return;var k;"
      "for(k in e.local){try{localStorage.setItem(k,e.local[k]);}catch(x){}}"
      "for(k in e.session){try{sessionStorage.setItem(k,e.session[k]);}catch(x){}}"
      "sessionStorage.setItem(\"__kv_wh\",\"1\");}catch(x){}})();";
  return skript;
}

framework::WebCookie cookie_fuer_fenster(const CookieEintrag& c, std::string_view start_host,
                                         std::span<const Ursprung> erlaubt) {
  framework::WebCookie w;
  w.name = c.name;
  w.value = c.value;
  if (!c.domain) {
    w.domain = std::string(start_host);
  } else {
    // A domain cookie goes back with the engine's leading dot, so it reaches
    // the sub-domains again and replaces the one the shared context may still
    // hold. A record without the kind is of a host-only cookie when its
    // domain is an allowed host; only a domain cookie can name a parent.
    const bool host_only = c.host_only.value_or(ist_erlaubter_host(*c.domain, erlaubt));
    // With "a.example.org" as an allowed host and no recorded kind, that domain stays as it is,
    // while "example.org" becomes ".example.org".
    w.domain = (host_only || c.domain->starts_with('.') ? "" : ".") + *c.domain;
  }
  w.path = c.path.value_or("/");
  w.secure = c.secure;
  w.http_only = c.http_only;
  if (c.expires && *c.expires >= FRUEHESTE_ZEIT && *c.expires <= SPAETESTE_ZEIT) w.expires = c.expires;
  // A missing value stays unset; one that is neither "none" nor "strict" becomes "lax".
  if (c.same_site) {
    if (*c.same_site == "none")
      w.same_site = "none";
    else if (*c.same_site == "strict")
      w.same_site = "strict";
    else
      w.same_site = "lax";
  }
  return w;
}

std::string fenster_titel(std::string_view name, std::string_view adresse) {
  std::string titel(name);
  auto u = url::parsen(adresse);
  // A blob address carries the address of the page that made it in its path, so the host is read
  // from there.
  if (u && u->schema == "blob") u = url::parsen(u->pfad);
  // Other schemes show the name alone. A port appears only when it is not the default.
  if (u && u->schema == "https" && !u->host.empty()) {
    titel += " \u2013 https://";
    titel += u->host;
    if (!u->port.empty()) titel += ":" + u->port;
  }
  return titel;
}

void integ_nach_laden_sichern(framework::App& app, IntegZustand& integ, const Manifest& m, const std::string& label,
                              std::chrono::steady_clock::time_point jetzt) {
  auto eintrag = fenster_eintrag(integ, label);
  if (!eintrag) return;
  // A load at 14 seconds after opening is not saved, one at 15 is.
  if (jetzt - eintrag->geoeffnet < std::chrono::seconds(15)) return;
  if (!tresor_ist_offen(integ)) return;
  (void)integ_sitzung_sichern_mit(app, integ, m, label);
}

std::expected<void, ApiFehler> integ_fenster_bauen(framework::App& app, std::shared_ptr<IntegZustand> integ,
                                                       const FensterAnfrage& anfrage) {
  const Manifest& m = *anfrage.manifest;
  const std::string label = integ_label(m.id);
  auto start = url::parsen(anfrage.adresse);
  if (!start) return std::unexpected(texte::kStartadresseUngueltig.fehler());
  const auto erlaubt = erlaubte_urspruenge(m.origins, anfrage.basis);
  // Checked ahead of the lookup, so an open window is not sent to a foreign origin either.
  if (!ursprung_erlaubt(*start, erlaubt)) return std::unexpected(texte::kStartadresseNichtErlaubt.fehler());

  // An open window only gets the new address; the cookies and storage of the request are applied
  // to a new window alone.
  if (app.fenster_existiert(label)) {
    (void)app.fenster_navigieren(label, anfrage.adresse);
    app.fenster_zeigen(label);
    return {};
  }

  // The callbacks outlive this call and need a manifest of their own. The state is held weakly, so
  // an open window does not keep it alive, and a save that comes too late finds it gone and does
  // nothing.
  auto manifest = std::make_shared<const Manifest>(m);
  std::weak_ptr<IntegZustand> schwach = integ;
  framework::FensterKonfig k;
  k.label = label;
  k.titel = m.name;
  k.url = "about:blank";
  k.lokal = false;
  k.breite = 1100;
  k.hoehe = 780;
  k.min_breite = 480;
  k.min_hoehe = 400;
  k.privat_gruppe = std::string(PRIVAT_GRUPPE);
  k.nur_hauptrahmen = true;
  if (!anfrage.speicher.empty()) k.startskript = wiederherstell_skript(anfrage.speicher);
  k.navigation = [&app, label, erlaubt](const std::string& adresse) {
    if (erlaubt_url(adresse, erlaubt)) return true;
    extern_oeffnen(app, label, adresse);
    return false;
  };
  // No second window is made: an allowed address loads in this one.
  k.neues_fenster = [&app, label, erlaubt](const std::string& adresse) {
    if (erlaubt_url(adresse, erlaubt))
      (void)app.fenster_navigieren(label, adresse);
    else
      extern_oeffnen(app, label, adresse);
  };
  k.laden = [&app, label, manifest, schwach](framework::Ladeereignis ereignis, const std::string& adresse) {
    if (ereignis != framework::Ladeereignis::Fertig) return;
    (void)app.fenster_titel_setzen(label, fenster_titel(manifest->name, adresse));
    runtime::Laufzeit::global().spawn([&app, label, manifest, schwach](std::stop_token) {
      if (auto integ = schwach.lock()) integ_nach_laden_sichern(app, *integ, *manifest, label);
    });
  };
  if (auto r = app.fenster_oeffnen(k); !r)
    return std::unexpected(fehler_mit_ursache(texte::kFensterFehler.de, texte::kFensterFehler.en, r.error()));
  text_wischen(k.startskript);

  std::size_t fehlgeschlagen = 0;
  for (const auto& c : anfrage.cookies) {
    auto w = cookie_fuer_fenster(c, start->host, erlaubt);
    // Waited for, because the navigation below must not start before the cookies are in. Single
    // failures are only counted; a message appears when not one could be set, and the window opens
    // all the same.
    if (!cookie_setzen_abwarten(app, label, w, {})) ++fehlgeschlagen;
    text_wischen(w.value);
  }
  if (!anfrage.cookies.empty() && fehlgeschlagen == anfrage.cookies.size())
    std::cerr << "Integrationen: Sitzung konnte nicht übernommen werden (" << anfrage.cookies.size() << " Cookies)\n";

  // Has to come before the navigation: integ_nach_laden_sichern looks the entry up by label and
  // saves nothing without it.
  fenster_registrieren(*integ, label, m.id);
  if (auto r = app.fenster_navigieren(label, anfrage.adresse); !r)
    return std::unexpected(fehler_mit_ursache(texte::kLadenFehler.de, texte::kLadenFehler.en, r.error()));
  return {};
}

}  // namespace kv::integrationen
