/*
 * Runs one browser sign-in from finding the endpoints to the stored record. oauth_anmelden binds
 * the listener, opens the browser, waits in code_abwarten, exchanges the code in tokens_holen and
 * hands the tokens to tokens_speichern; the first failing step ends it with its message. The
 * shared state is the slot oauth_wartet, guarded by oauth_mutex, which holds the cancel handle of
 * the waiting sign-in. Taking that handle out and dropping it is the one way to cancel, used by a
 * newer sign-in, by oauth_abbrechen and by a stop of the command alike.
 */
#include "integrationen/oauth_anmelden.hpp"

#include <limits>
#include <mutex>
#include <stop_token>

#include "basis/sprache.hpp"
#include "integrationen/befehle.hpp"
#include "integrationen/endpunkte.hpp"
#include "integrationen/geheimnis.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/oauth_anfrage.hpp"
#include "integrationen/rueckruf.hpp"
#include "integrationen/texte.hpp"
#include "integrationen/zustand.hpp"
#include "mail/http_client.hpp"
#include "mail/oauth_anmelden.hpp"
#include "net/loopback.hpp"
#include "net/oauth_pkce.hpp"
#include "util/url.hpp"
#include "util/wischen.hpp"

namespace kv::integrationen {

namespace {

ApiFehler mit_ursache(const texte::DienstText& t, std::string_view ursache) { return fehler_mit_ursache(t.de, t.en, ursache); }
ApiFehler http_ursache(const texte::DienstText& t, std::string_view ursache) {
  return mail::http_fehler_mit_ursache(t.de, t.en, ursache);
}

// The path the callback server expects: that of the redirect address, "/cb"
// when the address cannot be parsed.
std::string rueckruf_pfad(const std::string& redirect) {
  const auto u = url::parsen(redirect);
  // An address that parses but has no authority falls back to "/cb" as well.
  return u && u->hat_autoritaet ? u->pfad : std::string("/cb");
}

// The listener on 127.0.0.1 and the port it got.
struct Lauscher {
  Fd fd;
  std::uint16_t port = 0;
};

// Port 0 lets the system choose a free port, so the real number is read back from the socket. The
// error for a fixed port names that port, since the user has to free exactly this one.
std::expected<Lauscher, ApiFehler> lauscher_binden(std::uint16_t port) {
  auto fd = net::loopback_lauschen(port, true, true);
  if (!fd) {
    if (port == 0) return std::unexpected(mit_ursache(texte::kPortNichtFrei, fd.error()));
    return std::unexpected(ApiFehler::other(text_nach_sprache(texte::kFesterPortBelegt.de, texte::kFesterPortBelegt.en) +
                                            " " + std::to_string(port) + ": " + fd.error()));
  }
  auto lokal = net::lokaler_port(fd->get());
  if (!lokal) return std::unexpected(mit_ursache(texte::kPortFehler, lokal.error()));
  return Lauscher{std::move(*fd), *lokal};
}

// Puts this sign-in's cancel handle into the slot; the handle found there is
// dropped, which ends the sign-in that waits on it.
void griff_eintragen(IntegZustand& integ, AbbruchGriff griff) {
  // Declared outside the locked block, so the old handle is destroyed after the mutex is released.
  // The sign-in this wakes needs the same mutex in griff_austragen.
  std::optional<AbbruchGriff> alt;
  {
    std::lock_guard lock(integ.oauth_mutex);
    alt = std::move(integ.oauth_wartet);
    integ.oauth_wartet.emplace(std::move(griff));
  }
}

// Takes this sign-in's handle out of the slot unless a newer one is there.
void griff_austragen(IntegZustand& integ, const std::stop_token& eigen) {
  std::optional<AbbruchGriff> weg;
  std::lock_guard lock(integ.oauth_mutex);
  // Example: A waits and B starts, so the slot holds B's handle. When A then cleans up, the tokens
  // differ and B stays cancellable.
  if (integ.oauth_wartet && integ.oauth_wartet->token() == eigen) {
    weg = std::move(integ.oauth_wartet);
    // A moved-from optional still counts as holding a value, so only the reset empties the slot.
    // The lock, declared after weg, is released before weg is destroyed.
    integ.oauth_wartet.reset();
  }
}

// Waits for the browser's redirect through the callback server; the code,
// or the message the wait ended with. Every ending closes the listener and
// leaves the slot without this sign-in's handle.
std::expected<std::string, ApiFehler> code_abwarten(IntegZustand& integ, Lauscher l, const std::string& pfad,
                                                    const std::string& state, std::stop_token befehl_stop) {
  auto [sender, empfaenger] = rueckruf_kanal(4);
  RueckrufServer server = oauth_rueckruf_server_starten(
      {std::move(l.fd), pfad, state, text_nach_sprache(texte::kAnmeldungAbgeschlossen.de, texte::kAnmeldungAbgeschlossen.en),
       text_nach_sprache(texte::kAnmeldungNichtMoeglich.de, texte::kAnmeldungNichtMoeglich.en), std::move(sender)});
  AbbruchGriff griff;
  // The token is taken before the handle moves into the slot; afterwards it is this sign-in's only
  // link to its own handle.
  const std::stop_token eigen = griff.token();
  griff_eintragen(integ, std::move(griff));
  RueckrufWarten w;
  {
    // The program ending ends the wait too, as a cancel of this sign-in.
    std::stop_callback beim_ende(befehl_stop, [&integ, eigen] { griff_austragen(integ, eigen); });
    w = empfaenger.warten(std::chrono::steady_clock::now() + oauth_warte_frist(), eigen);
  }
  // Reached after every kind of ending: the server is stopped first, then the receiver is
  // destroyed at once instead of at the end of the function. Taking the handle out again does
  // nothing if a cancel or a newer sign-in has already done so.
  server.abbrechen();
  { RueckrufEmpfaenger weg = std::move(empfaenger); }
  griff_austragen(integ, eigen);

  switch (w.art) {
    case RueckrufWarten::Art::Zeit:
      return std::unexpected(texte::kAnmeldungZeit.fehler());
    // A channel that closed without a result is reported like a cancel.
    case RueckrufWarten::Art::Abgebrochen:
    case RueckrufWarten::Art::Geschlossen:
      return std::unexpected(texte::kAnmeldungAbgebrochen.fehler());
    case RueckrufWarten::Art::Ergebnis:
      break;
  }
  // The callback can also deliver something other than a code; its text then becomes the cause in
  // the message.
  if (!w.ergebnis || w.ergebnis->art != RueckrufErgebnis::Art::Code)
    return std::unexpected(mit_ursache(texte::kAnmeldeFehler, w.ergebnis ? w.ergebnis->text : "error"));
  return std::move(w.ergebnis->text);
}

// The code exchanged at the token endpoint.
std::expected<TokenAntwort, ApiFehler> tokens_holen(const OauthKonfig& o, const std::string& token_url, std::string code,
                                                    const std::string& redirect, const std::string& verifier) {
  // The code is taken by value, so this function holds its own string and wipes it on each path.
  // The verifier is only borrowed; oauth_anmelden wipes it.
  auto c = oauth_http_client_bauen();
  if (!c) {
    text_wischen(code);
    return std::unexpected(http_ursache(texte::kNetzFehler, c.error()));
  }
  auto r = formular_posten(*c, token_url,
                           {{"client_id", o.client_id},
                            {"grant_type", "authorization_code"},
                            {"code", code},
                            {"redirect_uri", redirect},
                            {"code_verifier", verifier}},
                           true);
  // Not earlier, because the field list passed above holds views into this string.
  text_wischen(code);
  if (!r) return std::unexpected(http_ursache(texte::kTokenAbruf, r.error()));
  // A response can arrive with an error for its body; what was received is then wiped and not
  // parsed.
  if (r->koerper_fehler) {
    text_wischen(r->koerper);
    return std::unexpected(http_ursache(texte::kTokenUnlesbar, *r->koerper_fehler));
  }
  auto t = token_antwort_lesen(r->status, r->koerper);
  // The answer read above has its own copies of the tokens, so the raw body can go, whether it was
  // accepted or refused.
  text_wischen(r->koerper);
  return t;
}

std::uint64_t plus_sekunden(std::uint64_t jetzt, std::uint64_t dauer) {
  // Saturates instead of wrapping, as the provider may send any 64-bit lifetime. At 1000 a
  // lifetime of 3600 gives 4600, while the largest value exceeds the room left and gives the
  // maximum, not a time in the past.
  return dauer > std::numeric_limits<std::uint64_t>::max() - jetzt ? std::numeric_limits<std::uint64_t>::max() : jetzt + dauer;
}

void geheimnis_wischen(OauthGeheimnis& g) {
  // Covers the tokens, the cookie values and the values of both storage kinds; names and keys are
  // left as they are.
  for (auto* t : {&g.refresh, &g.access})
    if (*t) text_wischen(**t);
  for (auto& c : g.cookies) text_wischen(c.value);
  for (auto& e : g.speicher)
    for (auto* teil : {&e.local, &e.session})
      for (auto& [_, wert] : *teil) text_wischen(wert);
}

// The tokens and the previous window session as the entry's new record.
std::expected<void, ApiFehler> tokens_speichern(framework::App& app, tresor::TresorHalter& tresor, const OauthAnmeldung& a,
                                                TokenAntwort& t) {
  OauthGeheimnis g;
  g.refresh = std::move(t.refresh);
  g.access = std::move(t.access);
  g.expires_at = plus_sekunden(unix_zeit_jetzt(), t.lebensdauer);
  g.login_noetig = false;
  // The record is written anew as a whole, so the window session has to be carried over from the
  // previous one or it would be lost with this sign-in.
  g.cookies = gespeicherte_cookies("oauth2", a.geheimnis);
  g.speicher = gespeicherter_speicher("oauth2", a.geheimnis);
  auto text = oauth_geheimnis_schreiben(g);
  // Wiped before the result is checked, so that a failed serialization leaves no clear tokens in g
  // either.
  geheimnis_wischen(g);
  if (!text) return std::unexpected(mit_ursache(texte::kTokenNichtSpeicherbar, text.error()));
  auto w = tresor::integ_eintrag_schreiben(tresor, {.id = a.manifest.id,
                                                    .treiber = "oauth2",
                                                    .titel = a.manifest.name,
                                                    .basis = a.instanz,
                                                    .geheimnis = tresor::kdbx::SecretString(std::string_view(*text)),
                                                    .zuletzt = unix_zeit_jetzt()});
  text_wischen(*text);
  if (!w) return std::unexpected(std::move(w).error());
  // Sent only after the vault entry was written, so listeners that reload on it find the new
  // record.
  app.emit("integ-geaendert", nullptr);
  return {};
}

}  // namespace

std::chrono::seconds oauth_warte_frist() { return mail::oauth_anmelde_frist(); }

std::expected<void, ApiFehler> oauth_anmelden(framework::App& app, IntegZustand& integ, tresor::TresorHalter& tresor,
                                              const OauthAnmeldung& a, std::stop_token stop) {
  const OauthKonfig& o = a.oauth;
  // Looked up before anything visible happens: without endpoints no port is bound and no browser
  // opens.
  auto endpunkte = oauth_endpunkte_finden(integ, a.manifest, a.instanz);
  if (!endpunkte) return std::unexpected(std::move(endpunkte).error());

  // 32 random bytes become 43 base64url characters, the 16 bytes of state and nonce 22 each.
  std::string verifier = net::oauth_zufall(32);
  const std::string challenge = net::pkce_challenge(verifier);
  const std::string state = net::oauth_zufall(16);
  const std::string nonce = net::oauth_zufall(16);
  const bool mit_nonce = nonce_noetig(o);
  // Wipes the verifier on every return from here on, including the failures before the exchange.
  struct Wischen {
    std::string& s;
    ~Wischen() { text_wischen(s); }
  } verifier_wischen{verifier};

  // Without a fixed port in the redirect this asks for port 0. Binding comes first because the
  // address needs the actual port, and because the browser must find a listening socket when it
  // returns.
  auto l = lauscher_binden(redirect_pruefen(o.redirect).value_or(0));
  if (!l) return std::unexpected(std::move(l).error());
  const std::string redirect = text_ersetzen(o.redirect, "{port}", std::to_string(l->port));

  const std::string adresse = anmelde_url_bauen(o, endpunkte->authorize, redirect, challenge, state,
                                                mit_nonce ? std::optional<std::string>(nonce) : std::nullopt);
  if (auto r = app.url_oeffnen(adresse); !r) return std::unexpected(mit_ursache(texte::kBrowserFehler, r.error()));

  auto code = code_abwarten(integ, std::move(*l), rueckruf_pfad(redirect), state, stop);
  if (!code) return std::unexpected(std::move(code).error());

  auto t = tokens_holen(o, endpunkte->token, std::move(*code), redirect, verifier);
  if (!t) return std::unexpected(std::move(t).error());
  // Declared once the tokens exist, so a nonce mismatch and a failed save wipe them too. After a
  // save it mostly meets moved-from strings, but the ID token is still there, as it is not stored.
  struct TokensWischen {
    TokenAntwort& t;
    ~TokensWischen() {
      text_wischen(t.access);
      if (t.refresh) text_wischen(*t.refresh);
      if (t.id_token) text_wischen(*t.id_token);
    }
  } tokens_wischen{*t};
  // Compared before tokens_speichern, so a differing nonce leaves the previous record untouched.
  if (mit_nonce && t->id_token)
    if (auto gelesen = nonce_aus_id_token(*t->id_token); gelesen && *gelesen != nonce)
      return std::unexpected(texte::kNonceFalsch.fehler());
  return tokens_speichern(app, tresor, a, *t);
}

app::BefehlErgebnis integ_abbrechen(app::Befehlskontext& k) {
  // Succeeds even when nothing waits; the cancelled sign-in reports the cancel through its own
  // result.
  oauth_abbrechen(*k.state.integ);
  return app::ok();
}

void oauth_abbrechen(IntegZustand& integ) {
  // As in griff_austragen, the handle is destroyed only after the lock is released.
  std::optional<AbbruchGriff> weg;
  std::lock_guard lock(integ.oauth_mutex);
  weg = std::move(integ.oauth_wartet);
  integ.oauth_wartet.reset();
}

}  // namespace kv::integrationen
