/*
 * Searches the open vault and then its backups for a piece of text, reporting after each source
 * and returning all hits together. The vault is searched under its lock, where the key is also
 * copied; the backups are then opened one at a time with that copy and no lock held. A shared flag
 * can end the run between two backups.
 */
#include "tresor/pruefen.hpp"

#include <malloc.h>

#include <cstdio>

#include "basis/sprache.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/speichern.hpp"
#include "tresor/suche_abbruch.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::tresor {
namespace {

// An "otp" field of blanks alone counts as absent.
bool hat_otp(const kdbx::Entry& e) { return !leerraum::unicode_trimmen(e.value("otp")).empty(); }

std::string zeit_text(kdbx::Time t) {
  if (t == kdbx::Time{}) return "";
  // Rounding down, not towards zero, keeps the time of day positive for dates before 1970. The
  // result looks like "05.03.2024 09:07", with no time zone applied.
  const auto tage = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{tage};
  const std::chrono::hh_mm_ss hms{t - tage};
  char puffer[32];
  std::snprintf(puffer, sizeof puffer, "%02u.%02u.%04d %02d:%02d", static_cast<unsigned>(ymd.day()),
                static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()));
  return puffer;
}

nlohmann::ordered_json meldung(std::size_t geprueft, std::size_t gesamt, const std::vector<PruefTreffer>& treffer) {
  nlohmann::ordered_json liste = nlohmann::ordered_json::array();
  for (const auto& t : treffer) liste.push_back(pruef_treffer_json(t));
  return {{"geprueft", geprueft}, {"gesamt", gesamt}, {"treffer", std::move(liste)}};
}

PruefTreffer marke(const SicherungEintrag& s) {
  PruefTreffer t;
  t.quelle = s.name;
  t.quelle_zeit = s.zeit;
  t.titel = text_nach_sprache("(Sicherung lässt sich nicht öffnen – älteres Master-Passwort?)",
                              "(backup can't be opened – older master password?)");
  return t;
}

}  // namespace

nlohmann::ordered_json pruef_treffer_json(const PruefTreffer& t) {
  return {{"quelle", t.quelle},       {"quelleZeit", t.quelle_zeit}, {"id", t.id},
          {"titel", t.titel},         {"gruppe", t.gruppe},          {"otpDa", t.otp_da},
          {"verlaufOtp", t.verlauf_otp}, {"geaendert", t.geaendert}};
}

std::vector<PruefTreffer> datenbank_durchsuchen(const kdbx::Database& db, std::string_view nadel,
                                                std::string_view quelle, std::string_view quelle_zeit) {
  std::vector<PruefTreffer> treffer;
  kdbx::for_each_entry(db.root, [&](const kdbx::Group& g, const kdbx::Entry& e) {
    // The needle must arrive in lower case, since only the entry's side is folded here. An empty
    // needle would match every entry.
    if (utf8::klein(e.value("Title")).find(nadel) == std::string::npos &&
        utf8::klein(e.value("UserName")).find(nadel) == std::string::npos)
      return;
    PruefTreffer t;
    t.quelle = quelle;
    t.quelle_zeit = quelle_zeit;
    t.id = kdbx::uuid_to_text(e.uuid);
    t.titel = e.value("Title");
    t.gruppe = g.name;
    t.otp_da = hat_otp(e);
    // Counts older versions with a code: each true adds 1, so three versions of which two have one
    // give 2.
    for (const auto& alt : e.history) t.verlauf_otp += hat_otp(alt);
    t.geaendert = zeit_text(e.times.last_modification);
    treffer.push_back(std::move(t));
  });
  return treffer;
}

std::expected<std::vector<PruefTreffer>, ApiFehler> tresor_pruefen(TresorHalter& h, std::string_view suche,
                                                                  const PruefungMelden& melden) {
  const std::string_view getrimmt = leerraum::unicode_trimmen(suche);
  // Counts characters, not bytes: a lone "ä" is two bytes long but still too short.
  if (utf8::zeichen_zaehlen(getrimmt) < 2)
    return std::unexpected(
        ApiFehler::other("Bitte mindestens 2 Zeichen eingeben.", "Please enter at least 2 characters."));
  const std::string nadel = utf8::klein(getrimmt);
  std::vector<PruefTreffer> alle;
  TresorSchluessel schluessel;
  {
    std::lock_guard lock(h.mutex);
    TresorOffen* z = offen(h.zustand);
    if (!z) return std::unexpected(tresor_gesperrt_fehler());
    alle = datenbank_durchsuchen(z->db, nadel, "", "");
    // Copied so that the backups can be decrypted after the lock is released, even if the vault is
    // locked meanwhile.
    schluessel = z->schluessel;
  }
  // Cleared for each run, so a cancel left over from an earlier search does not stop this one.
  suche_abbruch.store(false);
  auto liste = sicherungen_auflisten(h);
  if (!liste) return std::unexpected(liste.error());
  const std::size_t gesamt = liste->size();
  // The open vault reports as number 0, even without hits: three backups give the events 0/3 to
  // 3/3.
  melden(meldung(0, gesamt, alle));
  for (std::size_t k = 1; k <= gesamt; ++k) {
    // A cancelled search is no error; the hits gathered so far are returned.
    if (suche_abbruch.load()) break;
    const SicherungEintrag& s = (*liste)[k - 1];
    std::vector<PruefTreffer> hier;
    // A backup that cannot be fetched adds no hit, yet its event is still sent, so the progress
    // reaches the total.
    if (auto bytes = sicherung_finden(*h.dienst, s.name)) {
      if (auto db = tresor_entschluesseln(*bytes, schluessel))
        hier = datenbank_durchsuchen(*db, nadel, s.name, s.zeit);
      else
        hier.push_back(marke(s));
    }
    // Each backup's database is gone here; give its memory back, so that
    // the search needs the same memory for any number of backups.
    ::malloc_trim(0);
    melden(meldung(k, gesamt, hier));
    alle.insert(alle.end(), hier.begin(), hier.end());
  }
  return alle;
}

}  // namespace kv::tresor
