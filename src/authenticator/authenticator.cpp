/*
 * Lists the vault's authenticator entries with their current codes, stores their order, adds a
 * key, hands out a single code and produces an emergency list with the keys in plain form. The
 * vault is reached through the shared TresorHalter; code here that touches the open state directly
 * holds `h.mutex`. Codes are computed for a time the caller passes in, and code_zeit supplies one
 * corrected by the measured clock offset. Reordering works on the open database itself and keeps a
 * copy, which it puts back when the key check or the save fails.
 */
#include "authenticator/authenticator.hpp"

#include <chrono>
#include <mutex>

#include <openssl/crypto.h>

#include "api/sitzung.hpp"
#include "basis/sprache.hpp"
#include "totp/totp_schluessel.hpp"
#include "tresor/dienste.hpp"
#include "tresor/dienste_auth.hpp"
#include "tresor/eintraege.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/sicherheitsstopp.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/speichern.hpp"
#include "util/ascii.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace kv::authenticator {

namespace kdbx = tresor::kdbx;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::size_t MAX_REIHE = 2000;

// The trimmed issuer must equal the name in full, ignoring ASCII case. The raw input is also
// searched, case-sensitively, with the space plain or percent-encoded, which finds the name
// outside the issuer too.
bool eigener_anmeldeschluessel(std::string_view eingabe, std::string_view issuer) {
  const std::string_view t = leerraum::unicode_trimmen(issuer);
  return ascii::klein(t) == "korvane download" || eingabe.find("Korvane%20Download") != std::string_view::npos ||
         eingabe.find("Korvane Download") != std::string_view::npos;
}

// The new modification time of a changed entry: now, or one second after a
// stored time that is not in the past.
kdbx::Time geaendert_um(kdbx::Time gespeichert) {
  const kdbx::Time jetzt = kdbx::now_utc();
  // The result is later than the stored time either way: with 12:00:05 stored and the clock at
  // 12:00:03 it is 12:00:06.
  return gespeichert >= jetzt ? gespeichert + std::chrono::seconds(1) : jetzt;
}

// The first reorder of an opened server vault backs up the local copy.
std::expected<void, ApiFehler> sortier_sicherung(tresor::TresorHalter& h, tresor::TresorOffen& z) {
  if (z.sortier_sicherung || h.ort_holen()) return {};
  KV_TRY_ASSIGN(auto pfad, tresor::lokale_tresor_datei(h.datenordner));
  auto inhalt = datei::lesen(pfad);
  // The flag is set only once a backup was made, so a failed attempt is repeated at the next
  // reorder. An unreadable file or a failed backup does not stop the reorder.
  if (inhalt && h.dienst &&
      tresor::tresor_sicherung_anlegen(*h.dienst, kdbx::as_bytes(*inhalt), "vor-sortieren", z.hinweis))
    z.sortier_sicherung = true;
  // The bytes read from the vault file are wiped before the memory is released; the compiler does
  // not drop this write as it might a plain one.
  if (inhalt) OPENSSL_cleanse(inhalt->data(), inhalt->capacity());
  return {};
}

// After a safety stop the fallback file holds the refused order: it is
// rewritten from the restored state when an earlier failed save still waits
// in it, otherwise removed.
void nach_sicherheitsstopp(tresor::TresorHalter& h, tresor::TresorOffen& z, bool war_ungespeichert) {
  if (war_ungespeichert) {
    // `z.db` must already be restored when this runs, because its content is what goes into the
    // fallback file.
    if (auto bytes = tresor::tresor_serialisieren(z.db, z.schluessel))
      (void)tresor::ungespeichert_schreiben(h, z, *bytes);
    z.ungespeichert = true;
    return;
  }
  if (auto pfad = tresor::lokale_tresor_datei(h.datenordner)) {
    std::error_code ec;
    std::filesystem::remove(tresor::ungespeichert_datei(*pfad), ec);
  }
  z.ungespeichert = false;
  z.ungespeichert_eigen = false;
}

// Puts a space between groups of four; the last may be shorter: "ABCDEFGHIJ" becomes "ABCD EFGH
// IJ".
std::string in_vierergruppen(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += 4) {
    if (i > 0) out.push_back(' ');
    out += s.substr(i, 4);
  }
  return out;
}

}  // namespace

// Takes the system clock in Unix seconds and adds the measured offset once it reaches three
// seconds either way: at 1000 an offset of -45 gives 955, one of +2 leaves 1000. Negative results
// become 0, since the return type is unsigned.
std::uint64_t code_zeit() {
  const auto sekunden = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  const std::int64_t jetzt = sekunden < 0 ? 0 : sekunden;
  std::int64_t abweichung = 0;
  if (api::uhr_abweichung.gemessen.load()) {
    const std::int64_t s = api::uhr_abweichung.sekunden.load();
    if (s >= 3 || s <= -3) abweichung = s;
  }
  const std::int64_t zeit = jetzt + abweichung;
  return zeit < 0 ? 0 : static_cast<std::uint64_t>(zeit);
}

// Every entry yields a row, even when its key cannot be read: the code is then empty, rest and
// period get fixed values, and "fehler" carries the reason. All codes are computed for the same
// `zeit`, so they belong to one moment.
std::expected<Json, ApiFehler> auth_liste(tresor::TresorHalter& h, std::uint64_t zeit) {
  KV_TRY_ASSIGN(auto eintraege, tresor::auth_eintraege_auflisten(h));
  Json zeilen = Json::array();
  auto& reihen = zeilen.get_ref<Json::array_t&>();
  reihen.reserve(eintraege.size());
  for (auto& e : eintraege) {
    // The members in their order, placed directly: no look-up per name and no
    // regrowth, which would copy the names.
    Json::object_t z;
    // Nine is the number of members a row gets, whichever branch below fills the code; a member
    // added here should raise it.
    z.reserve(9);
    const auto feld = [&](const char* name, Json wert) { z.emplace_back(name, std::move(wert)); };
    feld("id", std::move(e.id));
    feld("titel", std::move(e.titel));
    feld("konto", std::move(e.konto));
    feld("gruppe", std::move(e.gruppe));
    const auto k = totp::totp_schluessel_lesen(e.otp.view());
    if (k) {
      auto code = totp::totp_code_berechnen(*k, zeit);
      feld("code", std::move(code.code));
      feld("rest", code.rest);
      feld("periode", k->periode);
    } else {
      feld("code", "");
      feld("rest", 0);
      feld("periode", 30);
    }
    feld("reihe", e.reihe ? Json(*e.reihe) : Json(nullptr));
    feld("fehler", k ? Json(nullptr) : Json(api_fehler_text(k.error())));
    reihen.emplace_back(std::move(z));
  }
  return zeilen;
}

std::expected<std::size_t, ApiFehler> auth_reihenfolge(tresor::TresorHalter& h, const std::vector<std::string>& ids) {
  if (ids.size() > MAX_REIHE) return std::unexpected(ApiFehler::other("Zu viele Einträge.", "Too many entries."));
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(tresor::TresorOffen * z,
                tresor::zum_schreiben(h, tresor::kPasswortTresorGesperrt, tresor::kTresorOfflineGeoeffnet));
  kdbx::Database vorher = z->db;
  // Collected before any entry is changed, as the reference for both the check below and the save.
  const tresor::OtpStand schluessel = tresor::otp_schluessel_sammeln(vorher);
  std::size_t geaendert = 0;
  std::uint32_t position = 0;
  for (const auto& id : ids) {
    const auto uuid = kdbx::uuid_from_text(id);
    // An id that does not parse uses up no position, whereas a well-formed but unknown one does:
    // for (malformed, unknown, known) the known entry gets "1".
    if (!uuid) continue;
    const std::string text = std::to_string(position++);
    kdbx::Entry* e = kdbx::find_entry(z->db.root, *uuid);
    // Entries already in place keep their modification time; if that holds for all, the function
    // returns 0 without a backup or a save.
    if (!e || e->value("Auth-Reihe") == text) continue;
    kdbx::set_field(*e, "Auth-Reihe", text, false);
    e->times.last_modification = geaendert_um(e->times.last_modification);
    ++geaendert;
  }
  if (geaendert == 0) return 0;
  // Comes before the backup and the save, so an order that fails the check never reaches the disk.
  if (auto stopp = tresor::sicherheitsstopp_pruefen(schluessel, z->db); !stopp) {
    z->db = std::move(vorher);
    return std::unexpected(stopp.error());
  }
  KV_TRY(sortier_sicherung(h, *z));
  // Noted before the save, because nach_sicherheitsstopp must know whether an earlier save was
  // already waiting.
  const bool war_ungespeichert = z->ungespeichert;
  // The save keeps every key this order started from, also through a merge
  // with a server copy another device wrote.
  z->otp_grundstand = schluessel;
  auto gespeichert = tresor::tresor_speichern_kern(h, *z);
  // Cleared on success and failure alike, so the reference applies to this save alone.
  z->otp_grundstand.reset();
  if (gespeichert) return geaendert;
  // Has to precede nach_sicherheitsstopp, which may serialize `z->db` into the fallback file.
  z->db = std::move(vorher);
  if (tresor::ist_sicherheitsstopp(gespeichert.error())) nach_sicherheitsstopp(h, *z, war_ungespeichert);
  return std::unexpected(gespeichert.error());
}

std::expected<std::string, ApiFehler> auth_hinzufuegen(tresor::TresorHalter& h, std::string_view eingabe,
                                                       std::string_view titel, std::string_view konto) {
  KV_TRY_ASSIGN(const auto k, totp::totp_schluessel_lesen(eingabe));
  const auto label = totp::otp_label_lesen(eingabe);
  if (eigener_anmeldeschluessel(eingabe, label.issuer))
    return std::unexpected(ApiFehler::other(
        "Das ist der Schlüssel für die Korvane-Anmeldung selbst. Bitte nicht im Korvane-Tresor speichern – sonst "
        "schützt sich das Konto mit sich selbst. Nimm dafür eine Authenticator-App auf einem anderen Gerät.",
        "This is the key for signing in to Korvane itself. Please don't store it in the Korvane vault – the account "
        "would then protect itself. Use an authenticator app on another device for it."));
  const std::string_view t = leerraum::unicode_trimmen(titel), ko = leerraum::unicode_trimmen(konto);
  tresor::AuthEintragNeu neu;
  // A title given by the user wins, then the issuer from the input, then the standard name; text
  // of nothing but whitespace counts as not given. The account falls back to the label in the same
  // way, but may stay empty.
  neu.titel = !t.empty() ? std::string(utf8::kuerzen(t, 100)) : !label.issuer.empty() ? label.issuer : totp::standard_name();
  neu.konto = !ko.empty() ? std::string(utf8::kuerzen(ko, 200)) : label.konto;
  // Built after title and account are settled, so the stored URI carries the same names as the
  // entry.
  neu.otp = totp::otp_uri_normalisieren(k, neu.titel, neu.konto);
  KV_TRY_ASSIGN(auto ids, tresor::auth_eintraege_hinzufuegen(h, {std::move(neu)}));
  return ids.empty() ? std::string() : ids.front();
}

std::expected<std::string, ApiFehler> auth_code_zum_kopieren(tresor::TresorHalter& h, std::string_view id,
                                                            std::uint64_t zeit) {
  // Filled under the lock and used after it, so parsing the key and computing the code do not hold
  // up other users of the vault.
  kdbx::SecretString otp;
  {
    std::lock_guard lock(h.mutex);
    KV_TRY_ASSIGN(const tresor::TresorOffen* z, tresor::zum_lesen(h, tresor::kPasswortTresorGesperrt));
    KV_TRY_ASSIGN(const kdbx::Uuid uuid, tresor::kennung_lesen(id));
    const kdbx::Entry* e = kdbx::find_entry(z->db.root, uuid);
    if (!e) return std::unexpected(ApiFehler::not_found(std::string(id)));
    otp.assign(leerraum::unicode_trimmen(e->value("otp")));
  }
  if (otp.empty())
    return std::unexpected(ApiFehler::other("Kein 2FA-Schlüssel gespeichert.", "No 2FA key stored."));
  KV_TRY_ASSIGN(const auto k, totp::totp_schluessel_lesen(otp.view()));
  return totp::totp_code_berechnen(k, zeit).code;
}

// Null means that no offset was measured, which a plain 0 could not be told apart from.
Json auth_uhr() {
  if (!api::uhr_abweichung.gemessen.load()) return nullptr;
  return api::uhr_abweichung.sekunden.load();
}

// Asks for the master password again although the vault is open, because the rows returned contain
// the keys themselves.
std::expected<Json, ApiFehler> auth_notfall(tresor::TresorHalter& h, std::string_view master) {
  {
    std::lock_guard lock(h.mutex);
    const tresor::TresorOffen* z = tresor::offen(h.zustand);
    if (!z) return std::unexpected(tresor::tresor_gesperrt_fehler());
    const std::string_view echt = z->schluessel.master.view();
    // A difference in length sets the result at the start, and the OR in the loop can never clear
    // it. The loop has no early exit, so its length does not reveal where the first difference
    // lies.
    unsigned char unterschied = echt.size() == master.size() ? 0 : 1;
    const std::size_t n = std::min(echt.size(), master.size());
    for (std::size_t i = 0; i < n; ++i) unterschied |= static_cast<unsigned char>(echt[i] ^ master[i]);
    if (unterschied != 0) return std::unexpected(ApiFehler::other("Master-Passwort falsch.", "Wrong master password."));
  }
  KV_TRY_ASSIGN(auto eintraege, tresor::auth_eintraege_auflisten(h));
  Json zeilen = Json::array();
  for (const auto& e : eintraege) {
    const auto k = totp::totp_schluessel_lesen(e.otp.view());
    // Unreadable keys are left out here, unlike in auth_liste, which shows them with their error.
    if (!k) continue;
    const auto uri = totp::otp_uri_normalisieren(*k, e.titel, e.konto);
    std::string schluessel;
    bool gefunden = false;
    // The secret is taken from the normalized URI, so the grouped text and the URI show the same
    // key. The first "secret" parameter counts, later ones are ignored.
    url::formular_paare(uri.view().substr(uri.view().find('?') + 1), [&](std::string_view name, std::string_view wert) {
      if (gefunden || name != "secret") return;
      gefunden = true;
      schluessel = in_vierergruppen(wert);
    });
    Json z;
    z["titel"] = e.titel;
    z["konto"] = e.konto;
    z["uri"] = uri.str();
    z["schluessel"] = std::move(schluessel);
    zeilen.push_back(std::move(z));
  }
  return zeilen;
}

}  // namespace kv::authenticator
