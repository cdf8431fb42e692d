/*
 * Checks sign-in data sent by the page and writes it into the integration's vault entry. Each
 * command reads its arguments, wraps secrets in SecretString, finds the manifest and calls the
 * matching function ending in "_mit", which tests the driver and prepares a write request holding
 * only its own fields. All three requests then pass through zugang_schreiben, which adds id,
 * driver, title and the stored instance address.
 */
#include "integrationen/zugang.hpp"

#include "app/app_state.hpp"
#include "integrationen/befehle.hpp"
#include "integrationen/geheimnis.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/texte.hpp"
#include "totp/totp_schluessel.hpp"
#include "tresor/dienste_integ.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"
#include "util/wischen.hpp"

namespace kv::integrationen {
namespace {

using tresor::kdbx::SecretString;

// The caller passes the refusal text, so each kind of sign-in data gets its own message for a
// manifest with another driver.
std::expected<void, ApiFehler> zugang_treiber(const Manifest& m, std::string_view treiber, const texte::DienstText& text) {
  if (treiber_name(m.auth) != treiber) return std::unexpected(text.fehler());
  return {};
}

// Reads the entry for its instance address, then writes the request with it.
std::expected<void, ApiFehler> zugang_schreiben(tresor::TresorHalter& h, const Manifest& m, tresor::IntegSchreiben s) {
  KV_TRY_ASSIGN(auto gelesen, tresor::integ_eintrag_lesen(h, m.id));
  s.id = m.id;
  s.treiber = std::string(treiber_name(m.auth));
  s.titel = m.name;
  // Without an entry the address stays unset and the write still goes ahead. A user name set by
  // the caller is left alone; only the copy that came with the read is wiped, since nothing here
  // uses it.
  if (gelesen) {
    s.basis = std::move(gelesen->basis);
    if (gelesen->benutzer) text_wischen(*gelesen->benutzer);
  }
  return tresor::integ_eintrag_schreiben(h, s);
}

// 1 to 4096 bytes, no code point below U+0020 nor from U+007F to U+009F.
bool apikey_gueltig(std::string_view key) {
  if (key.empty() || key.size() > 4096) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    // The cast matters where char is signed: bytes from 0x80 up would turn negative, fall below
    // 0x20 and refuse every key with a non-ASCII character.
    const auto c = static_cast<unsigned char>(key[i]);
    if (c < 0x20 || c == 0x7f) return false;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xc2 && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) <= 0x9f) return false;
  }
  // Bytes such as C2 A0 get this far, because A0 lies above 9F; a tab inside the key does not.
  return true;
}

// The manifest of the call's id, looked up as the page sent it.
std::expected<const Manifest*, app::BefehlFehler> zugang_manifest(const std::string& id) {
  auto m = manifest_finden(id);
  if (!m) return std::unexpected(app::BefehlFehler(std::move(m).error()));
  return *m;
}

// Turns the outcome of a store into the command's answer: an empty success or the wrapped error.
app::BefehlErgebnis zugang_antwort(std::expected<void, ApiFehler> r) {
  if (!r) return std::unexpected(app::BefehlFehler(std::move(r).error()));
  return app::ok();
}

}  // namespace

std::expected<void, ApiFehler> zugang_speichern_mit(tresor::TresorHalter& h, const Manifest& m, std::string_view benutzer,
                                                    const std::optional<SecretString>& passwort) {
  KV_TRY(zugang_treiber(m, "session", texte::kNurFensterZugang));
  tresor::IntegSchreiben s;
  s.benutzer = std::string(leerraum::unicode_trimmen(benutzer));
  // Passed on untrimmed, since blanks can be part of a password; an unset value stays unset in the
  // request.
  s.passwort = passwort;
  return zugang_schreiben(h, m, std::move(s));
}

std::expected<void, ApiFehler> totp_speichern_mit(tresor::TresorHalter& h, const Manifest& m, std::string_view schluessel) {
  KV_TRY(zugang_treiber(m, "session", texte::kNurFensterTotp));
  tresor::IntegSchreiben s;
  if (leerraum::unicode_trimmen(schluessel).empty()) {
    // Removal is asked for with a value that is set but empty. The other two requests leave this
    // field unset, which is a different thing.
    s.otp = SecretString("");
  } else {
    // The parsed key wipes its secret when it goes out of scope here; the
    // request's address wipes itself once the write is done.
    KV_TRY_ASSIGN(const totp::TotpSchluessel k, totp::totp_schluessel_lesen(schluessel));
    // A bare key and a full address are both parsed and then rebuilt with the manifest's name, so
    // the entry holds one form whichever was typed.
    s.otp = totp::totp_uri_bauen(k, m.name);
  }
  return zugang_schreiben(h, m, std::move(s));
}

std::expected<void, ApiFehler> apikey_speichern_mit(framework::App& app, tresor::TresorHalter& h, const Manifest& m,
                                                    std::string_view key) {
  KV_TRY(zugang_treiber(m, "apikey", texte::kKeinApikey));
  const std::string_view getrimmt = leerraum::unicode_trimmen(key);
  // The check runs on the trimmed key, so a line break pasted at the end is dropped, while one in
  // the middle refuses the key.
  if (!apikey_gueltig(getrimmt)) return std::unexpected(texte::kApikeyUngueltig.fehler());
  tresor::IntegSchreiben s;
  s.passwort = SecretString(getrimmt);
  s.zuletzt = unix_zeit_jetzt();
  KV_TRY(zugang_schreiben(h, m, std::move(s)));
  // Reached only after a successful write, as KV_TRY returns early on an error; the page is never
  // told of a change that did not happen.
  app.emit("integ-geaendert", nullptr);
  return {};
}

// The arguments are read first (a wrong type is the framework's answer),
// then the manifest is looked up.
app::BefehlErgebnis integ_zugang_speichern(app::Befehlskontext& k) {
  auto id = k.arg<std::string>("id");
  if (!id) return std::unexpected(std::move(id).error());
  auto benutzer = k.arg<std::string>("benutzer");
  if (!benutzer) return std::unexpected(std::move(benutzer).error());
  auto passwort = k.arg_optional<std::string>("passwort");
  if (!passwort) return std::unexpected(std::move(passwort).error());
  std::optional<SecretString> pw;
  // No password from the page leaves pw empty, which differs from an empty password: that one is
  // passed on as a value.
  if (*passwort) pw.emplace(std::move(**passwort));
  auto m = zugang_manifest(*id);
  if (!m) return std::unexpected(std::move(m).error());
  return zugang_antwort(zugang_speichern_mit(*k.state.tresor, **m, *benutzer, pw));
}

app::BefehlErgebnis integ_totp_speichern(app::Befehlskontext& k) {
  auto id = k.arg<std::string>("id");
  if (!id) return std::unexpected(std::move(id).error());
  auto schluessel = k.arg<std::string>("schluessel");
  if (!schluessel) return std::unexpected(std::move(schluessel).error());
  const SecretString text(std::move(*schluessel));
  auto m = zugang_manifest(*id);
  if (!m) return std::unexpected(std::move(m).error());
  return zugang_antwort(totp_speichern_mit(*k.state.tresor, **m, text.view()));
}

app::BefehlErgebnis integ_apikey_speichern(app::Befehlskontext& k) {
  auto id = k.arg<std::string>("id");
  if (!id) return std::unexpected(std::move(id).error());
  auto key = k.arg<std::string>("key");
  if (!key) return std::unexpected(std::move(key).error());
  const SecretString text(std::move(*key));
  auto m = zugang_manifest(*id);
  if (!m) return std::unexpected(std::move(m).error());
  return zugang_antwort(apikey_speichern_mit(k.app, *k.state.tresor, **m, text.view()));
}

}  // namespace kv::integrationen
