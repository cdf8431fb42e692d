#include "tresor/schluessel_suche.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>

#include "app/sprache.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/status.hpp"
#include "tresor/suche_abbruch.hpp"
#include "util/datei.hpp"
#include "util/utf8.hpp"

namespace kv::tresor {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHoechstens = 200;

bool passende_groesse(std::uint64_t n) { return n >= 1 && n <= kSchluesseldateiMax; }

std::string text(const fs::path& p) { return utf8::ersetzen(p.native()); }

std::optional<kdbx::SecureBytes> ganz_lesen(const fs::path& p) {
  auto inhalt = datei::lesen(p);
  if (!inhalt) return std::nullopt;
  kdbx::SecureBytes out(inhalt->begin(), inhalt->end());
  OPENSSL_cleanse(inhalt->data(), inhalt->size());
  return out;
}

std::optional<SchluesselKandidat> kandidat(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec) || !p.has_filename()) return std::nullopt;
  const auto groesse = fs::file_size(p, ec);
  if (ec || !passende_groesse(groesse)) return std::nullopt;
  auto inhalt = ganz_lesen(p);
  if (!inhalt || !passende_groesse(inhalt->size())) return std::nullopt;
  return SchluesselKandidat{text(p.filename()), p.has_parent_path() ? text(p.parent_path()) : "", std::move(*inhalt)};
}

void server_kandidaten(TresorDienst& dienst, std::string_view ordner, const std::string& herkunft,
                       std::vector<SchluesselKandidat>& out) {
  auto liste = dienst.auflisten(ordner);
  if (!liste) return;
  for (const auto& e : *liste) {
    if (e.ordner || !passende_groesse(e.size)) continue;
    auto bytes = dienst.laden(ordner, e.name);
    if (!bytes || !passende_groesse(bytes->size())) continue;
    out.push_back({e.name, herkunft, kdbx::SecureBytes(bytes->begin(), bytes->end())});
    OPENSSL_cleanse(bytes->data(), bytes->size());
  }
}

void geraet_kandidaten(TresorHalter& h, std::vector<SchluesselKandidat>& out) {
  std::vector<fs::path> pfade;
  if (auto lokal = lokale_tresor_datei(h.datenordner)) {
    pfade.push_back(*lokal);
    pfade.push_back(ungespeichert_datei(*lokal));
  }
  if (auto ort = h.ort_holen()) {
    fs::path bak = *ort;
    bak.replace_extension("kdbx.bak");
    pfade.push_back(bak);
    pfade.push_back(*ort);
  }
  const std::string herkunft = text_nach_sprache("auf diesem Gerät", "on this device");
  for (const auto& p : pfade)
    if (auto inhalt = ganz_lesen(p)) out.push_back({text(p.filename()), herkunft, std::move(*inhalt)});
}

std::array<unsigned char, 32> sha256(kdbx::ByteView b) {
  std::array<unsigned char, 32> d{};
  unsigned int n = 0;
  EVP_Digest(b.data(), b.size(), d.data(), &n, EVP_sha256(), nullptr);
  return d;
}

void entdoppeln(std::vector<SchluesselKandidat>& liste) {
  std::set<std::array<unsigned char, 32>> gesehen;
  std::vector<SchluesselKandidat> out;
  for (auto& k : liste) {
    if (!passende_groesse(k.inhalt.size()) || !gesehen.insert(sha256(k.inhalt)).second) continue;
    out.push_back(std::move(k));
    if (out.size() == kHoechstens) break;
  }
  liste = std::move(out);
}

struct Ziel {
  std::optional<std::string> sicherung;  // none: the current vault
};

std::expected<kdbx::Bytes, ApiFehler> ziel_laden(TresorHalter& h, const Ziel& z) {
  if (z.sicherung) return sicherung_finden(*h.dienst, *z.sicherung);
  if (auto ort = h.ort_holen()) {
    auto inhalt = datei::lesen(*ort);
    if (!inhalt) return std::unexpected(ApiFehler::io(inhalt.error()));
    return kdbx::Bytes(inhalt->begin(), inhalt->end());
  }
  return server_tresor_laden(*h.dienst);
}

// A hit on the current vault opens it.
std::expected<void, ApiFehler> oeffnen(TresorHalter& h, kdbx::Database db, TresorSchluessel schluessel,
                                       kdbx::ByteView bytes) {
  TresorOffen neu;
  neu.db = std::move(db);
  neu.schluessel = std::move(schluessel);
  if (!h.ort_holen()) {
    auto pfad = lokale_tresor_datei(h.datenordner);
    if (!pfad) return std::unexpected(pfad.error());
    (void)datei_atomar_ersetzen(*pfad, bytes);
    auto info = server_tresor_info(*h.dienst);
    if (!info) return std::unexpected(info.error());
    neu.server_info = *info;
  }
  h.beruehren();
  std::lock_guard lock(h.mutex);
  h.zustand = std::move(neu);
  return {};
}

}  // namespace

nlohmann::ordered_json schluessel_suche_json(const SchluesselSucheErgebnis& e) {
  auto oder_null = [](const std::optional<std::string>& s) {
    return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
  };
  return {{"gefunden", e.gefunden},   {"datei", oder_null(e.datei)},       {"herkunft", oder_null(e.herkunft)},
          {"sicherung", oder_null(e.sicherung)}, {"geprueft", e.geprueft}, {"kandidaten", e.kandidaten}};
}

std::vector<SchluesselKandidat> schluessel_kandidaten_sammeln(const std::vector<std::string>& dateien,
                                                              const std::vector<std::string>& ordner) {
  std::vector<SchluesselKandidat> out;
  for (const auto& d : dateien)
    if (auto k = kandidat(d)) out.push_back(std::move(*k));
  for (const auto& o : ordner) {
    std::vector<fs::path> eintraege;
    std::error_code ec;
    for (fs::directory_iterator it(o, ec), ende; !ec && it != ende; it.increment(ec)) eintraege.push_back(it->path());
    std::sort(eintraege.begin(), eintraege.end());
    std::size_t genommen = 0;
    for (const auto& p : eintraege) {
      if (genommen == kHoechstens) break;
      if (auto k = kandidat(p)) {
        out.push_back(std::move(*k));
        ++genommen;
      }
    }
  }
  return out;
}

std::expected<SchluesselSucheErgebnis, ApiFehler> schluessel_suche_kern(TresorHalter& h,
                                                                        std::vector<SchluesselKandidat> kandidaten,
                                                                        std::string_view master,
                                                                        const SucheMelden& melden) {
  suche_abbruch.store(false);
  if (master.empty())
    return std::unexpected(ApiFehler::other("Bitte das Master-Passwort eingeben.", "Please enter the master password."));
  {
    std::lock_guard lock(h.mutex);
    h.zustand = TresorGesperrt{};
    h.gefunden.reset();
  }
  server_kandidaten(*h.dienst, kServerOrdner, "Korvane: Passwörter", kandidaten);
  server_kandidaten(*h.dienst, kSicherungsOrdner, "Korvane: Passwörter/Sicherungen", kandidaten);
  geraet_kandidaten(h, kandidaten);
  entdoppeln(kandidaten);
  const std::size_t n = kandidaten.size();

  std::vector<Ziel> ziele{Ziel{}};
  if (!h.ort_holen())
    if (auto liste = sicherungen_auflisten(h))
      for (const auto& s : *liste) ziele.push_back(Ziel{s.name});
  SchluesselSucheErgebnis e;
  e.kandidaten = n;
  const std::uint64_t gesamt = (n + 1) * ziele.size();
  for (const auto& ziel : ziele) {
    auto bytes = ziel_laden(h, ziel);
    if (!bytes) {
      e.geprueft += n + 1;
      continue;
    }
    for (std::size_t i = 0; i <= n; ++i) {
      if (suche_abbruch.load())
        return std::unexpected(ApiFehler::other("Suche abgebrochen.", "Search cancelled."));
      TresorSchluessel schluessel;
      schluessel.master.assign(master);
      if (i > 0) schluessel.keyfile = kandidaten[i - 1].inhalt;
      ++e.geprueft;
      melden({{"geprueft", e.geprueft}, {"gesamt", gesamt}});
      auto db = tresor_entschluesseln(*bytes, schluessel);
      if (!db) {
        if (db.error().falscher_schluessel) continue;
        e.geprueft += n - i;  // a damaged file: its remaining trials count as made
        break;
      }
      e.gefunden = true;
      if (i > 0) {
        e.datei = kandidaten[i - 1].name;
        e.herkunft = kandidaten[i - 1].herkunft;
      }
      e.sicherung = ziel.sicherung;
      if (ziel.sicherung) {
        std::lock_guard lock(h.mutex);
        h.gefunden = GefundenerSchluessel{*ziel.sicherung, std::move(schluessel)};
      } else if (auto r = oeffnen(h, std::move(*db), std::move(schluessel), *bytes); !r) {
        return std::unexpected(r.error());
      }
      return e;
    }
  }
  return e;
}

}  // namespace kv::tresor
