/*
 * Turns what a window holds, its cookies and the storage of its current page, into one secret text
 * in the vault. The capture reads the stored entry, waits for the cookies and then for the page's
 * script, and hands everything to sitzung_bilden, which filters, merges with the stored record and
 * serializes. Unreadable cookies end the capture, while a missing page answer just leaves the
 * stored storage as it was. Cookie values are wiped once they have been copied onward. Discarding
 * uses the same domain test to pick the cookies to delete.
 */
#include "integrationen/sitzung.hpp"

#include <nlohmann/json.hpp>

#include "integrationen/ansicht_warten.hpp"
#include "integrationen/geheimnis.hpp"
#include "integrationen/texte.hpp"
#include "tresor/dienste_integ.hpp"
#include "util/ergebnis.hpp"
#include "util/wischen.hpp"

namespace kv::integrationen {
namespace {

constexpr std::size_t MAX_COOKIES = 200;
constexpr std::size_t MAX_COOKIE_BYTES = 262144;
constexpr std::size_t MAX_SPEICHER_BYTES = 1048576;

// Lowers ASCII letters only, so the result does not depend on the locale.
char klein(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ohne_punkt(std::string_view d) {
  if (d.starts_with('.')) d.remove_prefix(1);
  return std::string(d);
}

// The cookies the vault keeps, in the engine's order.
std::expected<std::vector<CookieEintrag>, ApiFehler> cookies_filtern(const std::vector<framework::WebCookie>& roh,
                                                                     std::span<const Ursprung> erlaubt,
                                                                     std::uint64_t jetzt) {
  std::vector<CookieEintrag> aus;
  std::size_t summe = 0;
  for (const auto& w : roh) {
    CookieEintrag c;
    c.name = w.name;
    c.value = w.value;
    if (!w.domain.empty()) {
      // The engine writes a domain cookie's domain with a leading dot; the
      // record keeps the name without it and tells the kind apart.
      c.domain = ohne_punkt(w.domain);
      // A cookie without a domain skips this block, keeps its domain unset and is then dropped by
      // domain_passt.
      c.host_only = !w.domain.starts_with('.');
    }
    if (!w.path.empty()) c.path = w.path;
    c.secure = w.secure;
    c.http_only = w.http_only;
    c.expires = w.expires;
    c.same_site = w.same_site;
    // An expiry equal to now already counts as expired; a cookie without one stays. The three
    // skips come before the sum, so dropped cookies use up none of the limits.
    if (c.expires && *c.expires <= static_cast<std::int64_t>(jetzt)) continue;
    if (c.name.empty()) continue;
    if (!domain_passt(c.domain, erlaubt)) continue;
    // The domain counts without its dot. Name "a", an empty value, domain "nc.example.org" and
    // path "/" make 1 + 0 + 14 + 1 + 40 = 56.
    summe += c.name.size() + c.value.size() + (c.domain ? c.domain->size() : 0) + (c.path ? c.path->size() : 0) + 40;
    aus.push_back(std::move(c));
    // Tested after the push, so 200 cookies pass and the 201st refuses the whole list instead of
    // cutting it short. The cookie that broke the limit is already in aus and gets wiped with the
    // others.
    if (aus.size() > MAX_COOKIES || summe > MAX_COOKIE_BYTES) {
      for (auto& k : aus) text_wischen(k.value);
      return std::unexpected(ApiFehler::other(std::string(texte::kZuVieleCookies)));
    }
  }
  return aus;
}

// The page's storage from the script's answer: a JSON string holding the
// entry; none for anything else or an origin off https.
std::optional<SpeicherEintrag> speicher_aus_antwort(const std::optional<std::string>& antwort) {
  if (!antwort) return std::nullopt;
  // With exceptions off, a broken answer parses to a discarded value, which fails is_string below.
  // A good answer is JSON twice over: a string whose content is itself the entry's JSON.
  auto j = nlohmann::json::parse(*antwort, nullptr, false);
  std::optional<SpeicherEintrag> aus;
  if (j.is_string() && !j.get_ref<const std::string&>().empty()) {
    if (auto e = speicher_eintrag_lesen(j.get_ref<const std::string&>()); e && e->origin.starts_with("https://"))
      aus = std::move(*e);
  }
  json_wischen(j);
  return aus;
}

}  // namespace

std::string_view speicher_skript() {
  // Objects without a prototype keep a storage key such as __proto__ as an ordinary entry. The
  // length test counts UTF-16 units while MAX_SPEICHER_BYTES counts bytes, so a text with
  // non-ASCII characters can pass here and still be refused in sitzung_bilden.
  return R"JS((function(){try{if(location.protocol!=="https:")return "";var l=Object.create(null),s=Object.create(null),i,k;for(i=0;i<localStorage.length;i++){k=localStorage.key(i);l[k]=localStorage.getItem(k);}for(i=0;i<sessionStorage.length;i++){k=sessionStorage.key(i);if(k!=="__kv_wh")s[k]=sessionStorage.getItem(k);}var t=JSON.stringify({origin:location.origin,local:l,session:s});return t.length>1048576?"":t;}catch(e){return "";}})())JS";
}

// The cookie's domain is lowered but the hosts are compared as they stand, so the list must hold
// lower-case hosts.
bool domain_passt(const std::optional<std::string>& domain, std::span<const Ursprung> erlaubt) {
  if (!domain) return false;
  std::string_view d = *domain;
  while (d.starts_with('.')) d.remove_prefix(1);
  std::string k(d);
  for (char& c : k) c = klein(c);
  for (const auto& u : erlaubt) {
    if (u.host == k) return true;
    // The character before the match must be a dot. For host "nc.example.org" (14) and
    // "example.org" (11), index 2 is the dot and it matches; for "ample.org" (9), index 4 is "x"
    // and it does not.
    if (u.host.size() > k.size() && u.host.ends_with(k) && u.host[u.host.size() - k.size() - 1] == '.') return true;
  }
  return false;
}

bool https_ursprung_erlaubt(std::span<const Ursprung> erlaubt, std::string_view origin) {
  auto u = url::parsen(origin);
  return u && u->schema == "https" && ursprung_erlaubt(*u, erlaubt);
}

std::expected<std::pair<std::string, std::size_t>, ApiFehler> sitzung_bilden(
    const Manifest& m, const std::vector<framework::WebCookie>& roh, const std::optional<std::string>& skriptantwort,
    const std::optional<std::string_view>& gespeichert, const std::optional<std::string>& basis, std::uint64_t jetzt) {
  const auto erlaubt = erlaubte_urspruenge(m.origins, basis);
  KV_TRY_ASSIGN(std::vector<CookieEintrag> cookies, cookies_filtern(roh, erlaubt, jetzt));
  const std::size_t anzahl = cookies.size();
  const std::string_view treiber = treiber_name(m.auth);
  const std::optional<std::string> alt = gespeichert ? std::optional<std::string>(std::string(*gespeichert)) : std::nullopt;

  std::vector<SpeicherEintrag> speicher = gespeicherter_speicher(treiber, alt);
  if (auto neu = speicher_aus_antwort(skriptantwort)) {
    // The page's answer replaces the entry of its own origin alone. With both maps empty nothing
    // is pushed back, so storage the page has cleared also leaves the record.
    std::erase_if(speicher, [&](const SpeicherEintrag& e) { return e.origin == neu->origin; });
    if (!neu->local.empty() || !neu->session.empty()) speicher.push_back(std::move(*neu));
  }
  // Runs after the merge, so stored and new entries meet the same test, and an origin no longer
  // allowed drops out at the next capture.
  std::erase_if(speicher, [&](const SpeicherEintrag& e) { return !https_ursprung_erlaubt(erlaubt, e.origin); });
  std::size_t speicher_bytes = 0;
  for (const auto& e : speicher)
    if (auto t = speicher_eintrag_schreiben(e)) {
      speicher_bytes += t->size();
      text_wischen(*t);
    }
  if (speicher_bytes > MAX_SPEICHER_BYTES) return std::unexpected(ApiFehler::other(std::string(texte::kSpeicherZuGross)));

  std::expected<std::string, std::string> text;
  if (treiber == "oauth2") {
    OauthGeheimnis g;
    // The old record is read first so that its tokens and login state survive a capture. If it
    // can't be read, the new record starts without them.
    if (alt)
      if (auto o = oauth_geheimnis_lesen(*alt)) g = std::move(*o);
    g.cookies = std::move(cookies);
    g.speicher = std::move(speicher);
    text = oauth_geheimnis_schreiben(g);
    if (g.refresh) text_wischen(*g.refresh);
    if (g.access) text_wischen(*g.access);
    for (auto& c : g.cookies) text_wischen(c.value);
  } else {
    SessionGeheimnis g{std::move(cookies), std::move(speicher)};
    text = session_geheimnis_schreiben(g);
    for (auto& c : g.cookies) text_wischen(c.value);
  }
  if (!text)
    return std::unexpected(
        fehler_mit_ursache(texte::kSitzungSchreibenFehler.de, texte::kSitzungSchreibenFehler.en, text.error()));
  return std::pair{std::move(*text), anzahl};
}

std::expected<std::size_t, ApiFehler> integ_sitzung_sichern(framework::App& app, IntegZustand& integ,
                                                                const std::string& label, std::stop_token stop) {
  std::string id;
  // The registry knows the id of an open window. Without an entry the id comes from the label, and
  // failing that the label itself is tried as the id.
  if (auto e = fenster_eintrag(integ, label))
    id = e->id;
  else
    id = id_aus_label(label).value_or(label);
  KV_TRY_ASSIGN(const Manifest* m, manifest_finden(id));
  return integ_sitzung_sichern_mit(app, integ, *m, label, stop);
}

std::expected<std::size_t, ApiFehler> integ_sitzung_sichern_mit(framework::App& app, IntegZustand& integ,
                                                                    const Manifest& m, const std::string& label,
                                                                    std::stop_token stop) {
  if (!app.fenster_existiert(label)) return std::unexpected(texte::kFensterNichtOffen.fehler());
  if (!integ.tresor) return std::unexpected(tresor::kPasswortTresorGesperrt.fehler());
  KV_TRY_ASSIGN(auto zugang, tresor::integ_eintrag_lesen(*integ.tresor, m.id));
  std::optional<std::string> basis;
  std::optional<tresor::kdbx::SecretString> gespeichert;
  if (zugang) {
    basis = zugang->basis;
    gespeichert = std::move(zugang->geheimnis);
  }

  auto cookies = cookies_abwarten(app, label, stop);
  // There are two ways to fail: no answer at all, or an answer carrying the engine's error text,
  // which goes into the message.
  if (!cookies || !*cookies)
    return std::unexpected(fehler_mit_ursache(texte::kSitzungLesenFehler.de, texte::kSitzungLesenFehler.en,
                                              cookies ? cookies->error() : std::string("keine Antwort")));
  const std::uint64_t jetzt = unix_zeit_jetzt();
  // The limits first: a refused cookie list needs no page storage.
  {
    // sitzung_bilden filters again with the same list, hosts and time and so reaches the same
    // verdict; these copies serve the check alone and are wiped.
    auto probe = cookies_filtern(**cookies, erlaubte_urspruenge(m.origins, basis), jetzt);
    if (!probe) return std::unexpected(std::move(probe).error());
    for (auto& c : *probe) text_wischen(c.value);
  }
  std::optional<std::string> antwort;
  if (auto a = skript_abwarten(app, label, std::string(speicher_skript()), stop); a && *a) antwort = std::move(**a);

  auto gebaut = sitzung_bilden(m, **cookies, antwort,
                               gespeichert ? std::optional<std::string_view>(gespeichert->view()) : std::nullopt, basis,
                               jetzt);
  for (auto& c : **cookies) text_wischen(c.value);
  if (antwort) text_wischen(*antwort);
  if (!gebaut) return std::unexpected(std::move(gebaut).error());
  auto [json, anzahl] = std::move(*gebaut);

  tresor::IntegSchreiben s{.id = m.id,
                           .treiber = std::string(treiber_name(m.auth)),
                           .titel = m.name,
                           .basis = basis,
                           .geheimnis = tresor::kdbx::SecretString(std::move(json)),
                           .zuletzt = jetzt};
  auto geschrieben = tresor::integ_eintrag_schreiben(*integ.tresor, s);
  text_wischen(json);
  if (!geschrieben) return std::unexpected(std::move(geschrieben).error());
  {
    std::lock_guard lock(integ.fenster_mutex);
    // Uses find because indexing would create an entry for a window that was never registered or
    // has been closed meanwhile.
    if (auto it = integ.fenster.find(label); it != integ.fenster.end())
      it->second.geoeffnet = std::chrono::steady_clock::now();
  }
  return anzahl;
}

void integ_sitzung_verwerfen(framework::App& app, const std::string& label, std::span<const Ursprung> erlaubt,
                             std::stop_token stop) {
  if (auto cookies = cookies_abwarten(app, label, stop); cookies && *cookies) {
    std::vector<framework::WebCookie> weg;
    for (auto& c : **cookies) {
      // Pushes a copy, since the original's value is wiped on the next line while the deletion
      // still needs the cookie.
      if (domain_passt(ohne_punkt(c.domain), erlaubt)) weg.push_back(c);
      text_wischen(c.value);
    }
    // The task owns its label and cookies, as this function may return before it runs; app is held
    // by reference and must outlive it.
    app.auf_hauptthread([&app, label, weg = std::move(weg)]() mutable {
      for (auto& c : weg) {
        app.cookie_loeschen(label, c);
        text_wischen(c.value);
      }
    });
  }
  // Reached even when the cookies couldn't be read, so the last window's data is still cleared.
  for (const auto& l : app.fenster_labels())
    if (l != label && ist_integ_label(l)) return;
  app.auf_hauptthread([&app, label] { app.browsingdaten_loeschen(label); });
}

}  // namespace kv::integrationen
