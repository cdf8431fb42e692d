/*
 * Turns the embedded manifest documents into the checked catalogue and holds the origin rules used
 * on it. A document passes manifest_lesen, manifest_pruefen and the test for a repeated id; a
 * failure there adds a problem text and leaves out that document alone. The manifest checks and
 * ursprung_erlaubt meet in liegt_auf, so both compare scheme, host and port alike. The finished
 * list sits in a static vector that std::call_once fills on the first request.
 */
#include "integrationen/katalog.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::integrationen {

namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The size counts bytes. Letters of both cases pass, so "Nextcloud" is well formed and fails only
// later, in the comparison with the stored ids.
bool kennung_gueltig(std::string_view id) {
  return !id.empty() && id.size() <= 40 &&
         std::all_of(id.begin(), id.end(), [](char c) { return ascii_alnum(c) || c == '-'; });
}

// A character in U+0000 to U+001F or U+007F to U+009F.
bool hat_steuerzeichen(std::string_view text) {
  // Decodes instead of testing bytes, because "Ü" is C3 9C and its second byte would pass for a C1
  // control. The walk relies on laenge being at least 1.
  for (std::size_t i = 0; i < text.size();) {
    const auto z = utf8::lesen(text, i);
    if (z.wert < 0x20 || (z.wert >= 0x7F && z.wert <= 0x9F)) return true;
    i += z.laenge;
  }
  return false;
}

bool hat_leerraum(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto z = utf8::lesen(text, i);
    if (z.gueltig && leerraum::unicode(z.wert)) return true;
    i += z.laenge;
  }
  return false;
}

bool leer_getrimmt(std::string_view text) { return leerraum::unicode_trimmen(text).empty(); }

// Control characters are sought in the untrimmed text, so a line break at the end fails although
// trimming would drop it. Refusing ">" also rules out child combinators such as "#user>x".
bool selektor_gueltig(std::string_view s) {
  return !leer_getrimmt(s) && s.size() <= 200 && !hat_steuerzeichen(s) && s.find_first_of("<>") == std::string_view::npos;
}

// The suffixes begin with a dot, so "nas.lan" is internal and "nas.milan" is not; a bare "nas" is
// caught by the missing dot. The host must come in lower case.
bool host_intern(std::string_view host) {
  return host == "localhost" || host.ends_with(".local") || host.ends_with(".lan") || host.ends_with(".internal") ||
         host.find('.') == std::string_view::npos;
}

std::uint16_t port_von(const url::Url& u) {
  return u.port.empty() ? std::uint16_t{443} : static_cast<std::uint16_t>(std::stoul(u.port));
}

bool liegt_auf(const url::Url& u, std::span<const Ursprung> erlaubt) {
  if (u.schema != "https" || u.host_art != url::HostArt::Domain) return false;
  const Ursprung hier{u.host, port_von(u)};
  // The match is exact: a subdomain or another port of an allowed origin does not count, and an
  // empty list admits nothing.
  return std::find(erlaubt.begin(), erlaubt.end(), hier) != erlaubt.end();
}

// The checks of one manifest read from its document, in their order; the
// first fault gives the problem text.
std::expected<void, std::string> manifest_pruefen(const Manifest& m) {
  const std::string& id = m.id;
  if (!kennung_gueltig(id)) return std::unexpected("Kennung ungültig: " + id);
  if (leer_getrimmt(m.name) || m.name.size() > 60 || hat_steuerzeichen(m.name))
    return std::unexpected("Name ungültig: " + id);

  if (m.origins.empty()) return std::unexpected(id + ": keine Ursprünge");
  const std::optional<std::string> ersatz =
      m.basis_waehlbar ? std::optional<std::string>(PRUEF_PLATZHALTER) : std::nullopt;
  std::vector<Ursprung> erlaubt;
  for (const auto& o : m.origins) {
    if (!m.basis_waehlbar && o.find("{basis}") != std::string::npos)
      return std::unexpected(id + ": {basis} ohne basis_waehlbar");
    auto u = ursprung_pruefen(basis_einsetzen(o, ersatz));
    if (!u) return std::unexpected(u.error());
    erlaubt.push_back(std::move(*u));
  }
  auto adresse = [&](const std::string& text, std::string_view feld) {
    return auf_ursprung_pruefen(basis_einsetzen(text, ersatz), erlaubt, feld);
  };
  if (auto r = adresse(m.webview.start_url, "start_url"); !r) return r;
  if (m.fallback_fill)
    if (auto r = fill_pruefen(*m.fallback_fill); !r) return r;

  if (const auto* s = std::get_if<SessionKonfig>(&m.auth)) {
    if (auto r = adresse(s->login_url, "login_url"); !r) return r;
    if (s->fill)
      if (auto r = fill_pruefen(*s->fill); !r) return r;
  } else if (const auto* a = std::get_if<ApikeyKonfig>(&m.auth)) {
    const auto h = leerraum::unicode_trimmen(a->header);
    if (h.empty() || h.size() > 60 || !std::all_of(h.begin(), h.end(), [](char c) { return ascii_alnum(c) || c == '-'; }))
      return std::unexpected(id + ": header ungültig");
  } else {
    // The two branches above leave OauthKonfig; std::get would throw for a further alternative of
    // the variant.
    const auto& o = std::get<OauthKonfig>(m.auth);
    if (!o.pkce) return std::unexpected(id + ": pkce muss true sein");
    // Tests presence, not value: the placeholder form gives port 0 and is accepted.
    if (!redirect_pruefen(o.redirect))
      return std::unexpected(id + ": redirect muss http://127.0.0.1:{port}/… oder http://127.0.0.1:<fester Port>/… sein");
    // A scope with a blank inside would read as two, since OAuth sends the scopes as one
    // space-separated list.
    if (o.scopes.empty() ||
        std::any_of(o.scopes.begin(), o.scopes.end(), [](const auto& s) { return leer_getrimmt(s) || hat_leerraum(s); }))
      return std::unexpected(id + ": scopes ungültig");
    if (!o.issuer && (!o.authorize || !o.token)) return std::unexpected(id + ": issuer oder authorize+token nötig");
    // *wert is the optional inside m, **wert its text. An endpoint given beside the issuer is
    // checked too.
    const std::pair<const std::optional<std::string>*, std::string_view> endpunkte[] = {
        {&o.issuer, "issuer"}, {&o.authorize, "authorize"}, {&o.token, "token"}, {&o.revoke, "revoke"}};
    for (const auto& [wert, feld] : endpunkte)
      if (*wert)
        if (auto r = adresse(**wert, feld); !r) return r;
    for (const auto& [k, v] : o.extra_params) {
      if (leer_getrimmt(k) || k.size() > 40 ||
          !std::all_of(k.begin(), k.end(), [](char c) { return ascii_alnum(c) || c == '_'; }) || v.size() > 200)
        return std::unexpected(id + ": extra_params ungültig");
    }
  }
  return {};
}

}  // namespace

Ladeergebnis manifeste_laden(std::span<const std::string_view> dokumente) {
  Ladeergebnis out;
  std::set<std::string, std::less<>> kennungen;
  for (std::size_t n = 0; n < dokumente.size(); ++n) {
    auto m = manifest_lesen(dokumente[n]);
    if (!m) {
      out.probleme.push_back("Manifest " + std::to_string(n) + ": " + m.error());
      continue;
    }
    if (auto r = manifest_pruefen(*m); !r) {
      out.probleme.push_back(std::move(r.error()));
      continue;
    }
    // The id is entered only after the checks, so a refused manifest does not block a later one
    // with the same id; of two good ones the first stays.
    if (!kennungen.insert(m->id).second) {
      out.probleme.push_back("Manifest " + m->id + ": Kennung doppelt");
      continue;
    }
    out.katalog.push_back(std::move(*m));
  }
  return out;
}

const std::vector<Manifest>& manifest_katalog() {
  static std::once_flag einmal;
  static std::vector<Manifest> katalog;
  // Concurrent first callers wait until the list is complete. After that nothing here changes it,
  // so references and pointers into it stay valid.
  std::call_once(einmal, [] {
    auto ergebnis = manifeste_laden(eingebettete_manifeste());
    for (const auto& p : ergebnis.probleme) std::fprintf(stderr, "Integrationen: %s\n", p.c_str());
    std::fflush(stderr);
    katalog = std::move(ergebnis.katalog);
  });
  return katalog;
}

std::expected<const Manifest*, ApiFehler> manifest_finden(std::string_view id) {
  if (kennung_gueltig(id))
    for (const auto& m : manifest_katalog())
      if (m.id == id) return &m;
  return std::unexpected(ApiFehler::not_found(std::string(id)));
}

std::expected<Ursprung, std::string> ursprung_pruefen(std::string_view text) {
  const auto u = url::parsen(leerraum::unicode_trimmen(text));
  if (!u) return std::unexpected("Ungültiger Ursprung: " + std::string(text));
  if (u->schema != "https") return std::unexpected("Ursprung muss https sein: " + std::string(text));
  if (u->host_art != url::HostArt::Domain)
    return std::unexpected("Ursprung braucht einen Domain-Namen: " + std::string(text));
  if (host_intern(u->host)) return std::unexpected("Interner Host nicht erlaubt: " + std::string(text));
  if ((!u->pfad.empty() && u->pfad != "/") || u->abfrage || u->fragment)
    return std::unexpected("Ursprung darf keinen Pfad/Query haben: " + std::string(text));
  return Ursprung{u->host, port_von(*u)};
}

std::string text_ersetzen(std::string_view text, std::string_view alt, std::string_view neu) {
  std::string out;
  // The search goes on behind each match in the source, so a replacement that contains alt is not
  // replaced again. An empty alt would match at i without moving it, and the loop would not end.
  for (std::size_t i = 0;;) {
    const auto p = text.find(alt, i);
    out.append(text.substr(i, p == std::string_view::npos ? std::string_view::npos : p - i));
    if (p == std::string_view::npos) return out;
    out += neu;
    i = p + alt.size();
  }
}

std::string basis_einsetzen(std::string_view text, const std::optional<std::string>& ersatz) {
  return ersatz ? text_ersetzen(text, "{basis}", *ersatz) : std::string(text);
}

std::expected<void, std::string> auf_ursprung_pruefen(std::string_view adresse, std::span<const Ursprung> erlaubt,
                                                     std::string_view feld) {
  const auto u = url::parsen(adresse);
  if (!u) return std::unexpected(std::string(feld) + ": ungültige Adresse");
  if (!liegt_auf(*u, erlaubt)) return std::unexpected(std::string(feld) + ": liegt nicht auf einem erlaubten Ursprung");
  return {};
}

std::expected<void, std::string> fill_pruefen(const Fill& fill) {
  if (!selektor_gueltig(fill.user) || !selektor_gueltig(fill.pass) || (fill.submit && !selektor_gueltig(*fill.submit)))
    return std::unexpected("fill: Selektor ungültig");
  return {};
}

std::optional<std::uint16_t> redirect_pruefen(std::string_view redirect) {
  if (redirect.starts_with("http://127.0.0.1:{port}/")) return std::uint16_t{0};
  constexpr std::string_view vorn = "http://127.0.0.1:";
  if (!redirect.starts_with(vorn)) return std::nullopt;
  const std::string_view rest = redirect.substr(vorn.size());
  const auto strich = rest.find('/');
  if (strich == std::string_view::npos) return std::nullopt;
  std::string_view zahl = rest.substr(0, strich);
  if (zahl.starts_with('+')) zahl.remove_prefix(1);
  if (zahl.empty() || !std::all_of(zahl.begin(), zahl.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // The limit is tested after each digit, so port never exceeds 655359 and cannot overflow;
  // "99999999999" stops at its fifth digit. Leading zeros add nothing: "008080" gives 8080.
  std::uint32_t port = 0;
  for (char c : zahl)
    if ((port = port * 10 + static_cast<std::uint32_t>(c - '0')) > 65535) return std::nullopt;
  // This also refuses a written port 0, which leaves 0 free to mean any free port.
  if (port < 1024) return std::nullopt;
  if (rest.substr(strich + 1).find_first_of("?#") != std::string_view::npos) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::vector<Ursprung> erlaubte_urspruenge(std::span<const std::string> origins, const std::optional<std::string>& basis) {
  std::vector<Ursprung> out;
  // Without an instance address "{basis}" stays in the text, fails the origin rule and drops out.
  // Repeated origins are kept.
  for (const auto& o : origins)
    if (auto u = ursprung_pruefen(basis_einsetzen(o, basis))) out.push_back(std::move(*u));
  return out;
}

bool ursprung_erlaubt(const url::Url& adresse, std::span<const Ursprung> erlaubt) {
  if (adresse.schema == "about") return true;
  if (adresse.schema == "blob") {
    const auto innen = url::parsen(adresse.pfad);
    // Demanding https inside keeps "blob:about:blank" from passing by the about rule and ends the
    // recursion after one step.
    return innen && innen->schema == "https" && ursprung_erlaubt(*innen, erlaubt);
  }
  return liegt_auf(adresse, erlaubt);
}

}  // namespace kv::integrationen
