/*
 * Builds the rows that tell a page which integrations are connected, by matching manifests against
 * the entries of one vault group. A snapshot of flags is taken under the vault's mutex; the rows
 * are then built under the registry's mutex, where the stored secret is fetched for an entry that
 * has one. Small helpers turn manifest, snapshot and secret into the status and the origin. A
 * locked vault or a failed secret read ends the call with an error, not with a partial list.
 */
#include "integrationen/liste.hpp"

#include <algorithm>
#include <mutex>

#include "app/app_state.hpp"
#include "integrationen/befehle.hpp"
#include "integrationen/geheimnis.hpp"
#include "integrationen/katalog.hpp"
#include "tresor/dienste.hpp"
#include "tresor/dienste_integ.hpp"
#include "tresor/feste_gruppen.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"
#include "util/url.hpp"
#include "util/wischen.hpp"

namespace kv::integrationen {
namespace {

namespace kdbx = tresor::kdbx;

// What the list needs of one vault entry; no secret.
struct ListenEintrag {
  std::string id;  // "Integ-Id", trimmed
  std::optional<std::string> basis;
  bool benutzer = false;
  bool passwort = false;
  bool geheimnis = false;
  bool otp = false;
};

bool liste_gefuellt(const kdbx::Entry& e, std::string_view name) {
  auto v = tresor::feld(e, name);
  return v && !leerraum::unicode_trimmen(*v).empty();
}

// First phase: the vault lock alone, released before the registry is locked.
std::expected<std::vector<ListenEintrag>, ApiFehler> liste_tresor_lesen(tresor::TresorHalter& h) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(const tresor::TresorOffen* z, tresor::zum_lesen(h, tresor::kPasswortTresorGesperrt));
  std::vector<ListenEintrag> out;
  const kdbx::Group* g = tresor::feste_gruppe(z->db.root, tresor::kIntegGruppe);
  // A vault without the group is no error: with an empty list, manifests simply find no entry.
  if (!g) return out;
  for (const auto& e : g->entries) {
    auto id = tresor::feld(e, "Integ-Id");
    if (!id || leerraum::unicode_trimmen(*id).empty()) continue;
    ListenEintrag l{.id = std::string(leerraum::unicode_trimmen(*id))};
    if (auto b = tresor::feld(e, "Integ-Basis"); b && !leerraum::unicode_trimmen(*b).empty())
      l.basis = std::string(leerraum::unicode_trimmen(*b));
    l.benutzer = liste_gefuellt(e, "UserName");
    auto pw = tresor::feld(e, "Password");
    // Tested untrimmed, unlike the other fields: a password of one blank counts as present.
    l.passwort = pw && !pw->empty();
    l.geheimnis = liste_gefuellt(e, "Integ-Geheimnis");
    l.otp = liste_gefuellt(e, "otp");
    // Entries with the same id all stay in the list; the lookup in integ_liste_mit takes the
    // first.
    out.push_back(std::move(l));
  }
  return out;
}

std::string liste_origin(const Manifest& m, const std::optional<std::string>& basis) {
  if (m.basis_waehlbar && !basis) return "";
  auto u = url::parsen(basis_einsetzen(m.webview.start_url, basis));
  return u ? url::ursprung(*u) : "";
}

// Besides the explicit flag, an OAuth manifest without a usable client id counts as well. The
// marker must stand at the very start: "PLATZHALTER-1234" matches, "xPLATZHALTER" does not.
bool liste_folgt(const Manifest& m) {
  if (m.folgt) return true;
  const auto* o = std::get_if<OauthKonfig>(&m.auth);
  return o && (leerraum::unicode_trimmen(o->client_id).empty() || o->client_id.starts_with("PLATZHALTER"));
}

// One cookie that has not run out is enough, and a cookie without an expiry does not run out. The
// test for > 0 comes before the cast, because a negative expiry made unsigned would no longer
// compare as past. With no such cookie, stored page data alone still makes the session valid.
bool liste_sitzung_gueltig(const SessionGeheimnis& g, std::uint64_t jetzt) {
  for (const auto& c : g.cookies)
    if (!c.expires || (*c.expires > 0 && static_cast<std::uint64_t>(*c.expires) > jetzt)) return true;
  return !g.speicher.empty();
}

// The order decides: "folgt" wins even when an entry exists, and a missing entry is told apart
// from one that needs a login. The case numbers are positions in the Auth variant, so they must
// change together with it and with treiber_name.
std::string_view liste_status(const Manifest& m, const ListenEintrag* e, const std::optional<kdbx::SecretString>& geheimnis,
                              std::uint64_t jetzt) {
  if (liste_folgt(m)) return "folgt";
  if (!e) return "nichtVerbunden";
  switch (m.auth.index()) {
    case 2:  // apikey
      return e->passwort ? "verbunden" : "loginNoetig";
    case 0: {  // oauth2
      if (!geheimnis) return "loginNoetig";
      auto o = oauth_geheimnis_lesen(geheimnis->view());
      // An access token alone is not enough, and its expiry is not looked at:
      // {"refresh":"r","expires_at":1} still gives "verbunden".
      return o && o->refresh && !o->login_noetig ? "verbunden" : "loginNoetig";
    }
    default: {  // session
      if (!geheimnis) return "loginNoetig";
      auto s = session_geheimnis_lesen(geheimnis->view());
      return s && liste_sitzung_gueltig(*s, jetzt) ? "verbunden" : "loginNoetig";
    }
  }
}

framework::AntwortJson liste_oder_null(const std::optional<std::string>& t) {
  return t ? framework::AntwortJson(*t) : framework::AntwortJson(nullptr);
}

}  // namespace

std::expected<framework::AntwortJson, ApiFehler> integ_liste_mit(framework::App& app, IntegZustand& integ,
                                                                 std::span<const Manifest> katalog) {
  KV_TRY_ASSIGN(const auto eintraege, liste_tresor_lesen(*integ.tresor));

  framework::AntwortJson zeilen = framework::AntwortJson::array();
  std::lock_guard registry(integ.fenster_mutex);
  // Read once, so that all rows judge expiry against the same moment.
  const std::uint64_t jetzt = unix_zeit_jetzt();
  for (const Manifest& m : katalog) {
    auto it = std::find_if(eintraege.begin(), eintraege.end(), [&](const ListenEintrag& e) { return e.id == m.id; });
    const ListenEintrag* e = it == eintraege.end() ? nullptr : &*it;
    // The stored session is read under the registry's lock; of that read only
    // it is kept (the other secrets wipe themselves on release).
    std::optional<kdbx::SecretString> geheimnis;
    if (e && e->geheimnis) {
      auto zugang = tresor::integ_eintrag_lesen(*integ.tresor, m.id);
      // One failed read gives up the whole list, including the rows already built.
      if (!zugang) return std::unexpected(std::move(zugang).error());
      if (*zugang) {
        geheimnis = std::move((*zugang)->geheimnis);
        if ((*zugang)->benutzer) text_wischen(*(*zugang)->benutzer);
      }
    }
    const std::string_view treiber = treiber_name(m.auth);
    const std::string label = integ_label(m.id);
    const bool offen = !integ.fenster.empty() && integ.fenster.contains(label) && app.fenster_existiert(label);
    const auto* session = std::get_if<SessionKonfig>(&m.auth);
    const auto* apikey = std::get_if<ApikeyKonfig>(&m.auth);

    // The keys appear in the output in the order of these assignments, and a test compares the
    // dumped text.
    framework::AntwortJson z;
    z["id"] = m.id;
    z["name"] = m.name;
    z["treiber"] = treiber;
    z["status"] = liste_status(m, e, geheimnis, jetzt);
    z["basisWaehlbar"] = m.basis_waehlbar;
    z["basis"] = liste_oder_null(e ? e->basis : std::nullopt);
    z["origin"] = liste_origin(m, e ? e->basis : std::nullopt);
    z["hatBenutzer"] = e && e->benutzer;
    z["hatZugang"] = e && e->benutzer && e->passwort;
    z["fuellenMoeglich"] = (session && session->fill) || m.fallback_fill.has_value();
    z["offen"] = offen;
    z["hinweis"] = liste_oder_null(m.hinweis);
    z["kategorie"] = liste_oder_null(m.kategorie);
    z["apikeyHeader"] = apikey ? framework::AntwortJson(apikey->header + ": " + apikey->prefix + "\u2026")
                               : framework::AntwortJson(nullptr);
    // This tells whether the manifest names a totp field, even an empty one; "hatTotp" below tells
    // whether the vault entry holds a value.
    z["totp"] = session && session->totp.has_value();
    z["hatTotp"] = e && e->otp;
    zeilen.push_back(std::move(z));
  }
  return zeilen;
}

app::BefehlErgebnis integ_liste(app::Befehlskontext& k) {
  auto r = integ_liste_mit(k.app, *k.state.integ, manifest_katalog());
  if (!r) return std::unexpected(app::BefehlFehler(std::move(r).error()));
  return app::ok(std::move(*r));
}

}  // namespace kv::integrationen
