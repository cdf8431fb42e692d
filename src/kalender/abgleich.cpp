#include "kalender/abgleich.hpp"

#include <filesystem>
#include <set>

#include <openssl/crypto.h>

#include "framework/app.hpp"
#include "kalender/cache_datei.hpp"
#include "kalender/caldav.hpp"
#include "kalender/datensaetze.hpp"
#include "kalender/erinnerungen.hpp"
#include "kalender/holen.hpp"
#include "kalender/zeitzone.hpp"
#include "kalender/zustand.hpp"
#include "tresor/dienste_mail.hpp"
#include "util/utf8.hpp"

namespace kv::kalender {

namespace {

using namespace std::chrono;

constexpr std::string_view KONTOFARBEN[] = {"#2563eb", "#16a34a", "#d97706", "#dc2626",
                                            "#7c3aed", "#0891b2", "#be185d", "#4b5563"};
constexpr std::size_t FEHLER_MAX = 300;

bool pausiert(KalenderZustand& z, const std::string& id) {
  std::lock_guard lock(z.pausiert_mutex);
  return z.pausiert.contains(id);
}

// An account's calendars and events as the cache holds them.
void alte_daten_behalten(KalenderZustand& z, KalenderKonto& konto, std::vector<Termin>& termine) {
  std::shared_lock lock(z.daten_lock);
  for (const auto& k : z.daten.konten)
    if (k.kontoId == konto.kontoId) {
      konto.kalender = kalender_liste_kopieren(k.kalender);
      break;
    }
  for (const auto& t : z.daten.termine)
    if (t.kontoId == konto.kontoId) termine.push_back(termin_kopieren(t));
}

// The UTC clock in the form of zeit_text with "Z".
std::string utc_stand(system_clock::time_point jetzt) {
  return zeit_text(LokaleZeit{floor<seconds>(jetzt).time_since_epoch()}) + "Z";
}

}  // namespace

void kalender_pause_aufheben(KalenderZustand& z, std::string_view kontoId) {
  std::lock_guard lock(z.pausiert_mutex);
  z.pausiert.erase(std::string(kontoId));
}

bool tresor_offen(KalenderZustand& z) {
  if (!z.tresor) return false;
  std::lock_guard lock(z.tresor->mutex);
  return tresor::offen(z.tresor->zustand) != nullptr;
}

SyncFenster abgleich_fenster(year_month_day heute) {
  const year_month erster{heute.year(), heute.month()};
  const year_month von = erster - months(1);
  const year_month bis = erster + months(4);
  return {LokaleZeit(local_days(von / 1)), LokaleZeit(local_days(bis / 1))};
}

year_month_day lokales_datum(system_clock::time_point jetzt) {
  const LokaleZeit lokal = utc_nach_lokal(floor<seconds>(jetzt), lokale_zone());
  return year_month_day{floor<days>(lokal)};
}

std::string kontofarbe(std::size_t position) { return std::string(KONTOFARBEN[position % std::size(KONTOFARBEN)]); }

std::expected<void, ApiFehler> kalender_abgleichen(KalenderZustand& z) {
  std::lock_guard sync_lock(z.abgleich_lock);
  const std::uint64_t generation = z.abmeldungen.load();
  auto liste = tresor::mail_eintraege_auflisten(*z.tresor);
  if (!liste) return std::unexpected(liste.error());
  const std::string zeitzone = zeitzone_ermitteln();
  const SyncFenster fenster = abgleich_fenster(lokales_datum(z.uhr()));

  std::vector<KalenderKonto> konten;
  std::vector<Termin> termine;
  for (std::size_t i = 0; i < liste->size(); ++i) {
    const auto& e = (*liste)[i];
    KalenderKonto konto;
    konto.kontoId = e.id;
    konto.anzeigename = e.anzeigename;
    konto.adresse = e.adresse;
    konto.anbieterId = e.anbieterId;
    konto.farbe = kontofarbe(i);
    konto.unterstuetzt = konto_ist_graph(e.anbieterId) || (caldav_basis(e.anbieterId) && (e.hatPasswort || e.hatOauth));
    if (!konto.unterstuetzt) {
      konten.push_back(std::move(konto));
      continue;
    }
    if (pausiert(z, e.id)) {
      konto.fehler = api_fehler_text(anmeldung_abgelehnt_fehler());
      alte_daten_behalten(z, konto, termine);
      konten.push_back(std::move(konto));
      continue;
    }
    auto daten = kalender_konto_holen(z, e.id, e.anbieterId, e.adresse, zeitzone, fenster.von, fenster.bis);
    if (daten) {
      konto.kalender = std::move(daten->kalender);
      for (auto& t : daten->termine) termine.push_back(std::move(t));
    } else {
      if (kalender_anmeldung_abgelehnt(daten.error())) {
        std::lock_guard lock(z.pausiert_mutex);
        z.pausiert.insert(e.id);
      }
      konto.fehler = std::string(utf8::kuerzen(api_fehler_text(daten.error()), FEHLER_MAX));
      alte_daten_behalten(z, konto, termine);
    }
    konten.push_back(std::move(konto));
  }

  {
    std::unique_lock lock(z.daten_lock);
    // A sign-out while the servers were asked: what was fetched belongs to
    // the previous user and goes.
    if (z.abmeldungen.load() != generation) return {};
    // Accounts removed from the vault meanwhile stay out; when the accounts
    // cannot be listed now (the vault locked meanwhile), nothing is replaced.
    auto jetzt = tresor::mail_eintraege_auflisten(*z.tresor);
    if (!jetzt) return std::unexpected(jetzt.error());
    {
      std::set<std::string> noch;
      for (const auto& e : *jetzt) noch.insert(e.id);
      std::erase_if(konten, [&](const KalenderKonto& k) { return !noch.contains(k.kontoId); });
      std::erase_if(termine, [&](const Termin& t) { return !noch.contains(t.kontoId); });
    }
    std::set<std::string> schluessel;
    for (const auto& t : termine) schluessel.insert(erinnerung_schluessel(t));
    Cache& c = z.daten;
    c.version = 1;
    c.stand = utc_stand(z.uhr());
    c.zeitzone = zeitzone;
    c.fensterVon = zeit_text(fenster.von);
    c.fensterBis = zeit_text(fenster.bis);
    c.konten = std::move(konten);
    c.termine = std::move(termine);
    std::erase_if(c.gemeldet, [&](const std::string& k) { return !schluessel.contains(k); });
    if (z.app) kalender_cache_schreiben(z.app->datenordner(), c);
    erinnerungen_planen(z, c);
  }
  if (z.app) z.app->emit("kalender-aktualisiert", nullptr);
  return {};
}

}  // namespace kv::kalender

namespace kv::kalender {

void kalender_abmelden(KalenderZustand& z) {
  // First the generation, so that a sync still asking the servers drops its
  // result; its check and replacement run under the same lock as the emptying.
  ++z.abmeldungen;
  graph_tokens_wischen(z);
  Cache leer;
  leer.version = 1;
  std::unique_lock lock(z.daten_lock);
  erinnerungen_planen(z, leer);
  z.daten = std::move(leer);
  if (z.app)
    if (auto pfad = kalender_cache_pfad(z.app->datenordner())) {
      std::error_code ec;
      std::filesystem::remove(*pfad, ec);
    }
}

void graph_tokens_wischen(KalenderZustand& z) {
  std::lock_guard lock(z.mutex);
  for (auto& [konto, eintrag] : z.cache.items())
    if (auto it = eintrag.find("token"); it != eintrag.end() && it->is_string()) {
      auto& text = it->get_ref<std::string&>();
      OPENSSL_cleanse(text.data(), text.capacity());
    }
  z.cache = nlohmann::json::object();
}

}  // namespace kv::kalender
