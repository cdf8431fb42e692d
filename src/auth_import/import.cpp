#include "auth_import/import.hpp"

#include <fstream>
#include <mutex>
#include <set>

#include <openssl/crypto.h>

#include "app/sprache.hpp"
#include "tresor/dienste_auth.hpp"
#include "util/ergebnis.hpp"

namespace kv::auth_import {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The one pending import of the process.
std::mutex offener_import_mutex;
std::optional<ImportErgebnis> offener_import;

// The file whole, at most MAX_EXPORT_GROESSE + 1 bytes (more: too large).
std::expected<totp::SecureBytes, ApiFehler> export_datei_lesen(const fs::path& pfad) {
  std::ifstream ein(pfad, std::ios::binary);
  if (!ein) return std::unexpected(ApiFehler::io(std::error_code(errno, std::generic_category()).message()));
  totp::SecureBytes bytes;
  bytes.reserve(64 * 1024);
  char puffer[64 * 1024];
  while (bytes.size() <= MAX_EXPORT_GROESSE) {
    ein.read(puffer, static_cast<std::streamsize>(std::min<std::size_t>(sizeof puffer, MAX_EXPORT_GROESSE + 1 - bytes.size())));
    const auto n = ein.gcount();
    bytes.insert(bytes.end(), puffer, puffer + n);
    if (n == 0 || !ein) break;
  }
  const bool fehler = ein.bad();
  OPENSSL_cleanse(puffer, sizeof puffer);
  if (fehler) return std::unexpected(ApiFehler::io(std::error_code(errno, std::generic_category()).message()));
  return bytes;
}

ApiFehler zu_gross() {
  return ApiFehler::other("Die Datei ist zu gross für einen 2FA-Export.", "The file is too large for a 2FA export.");
}

}  // namespace

std::expected<ImportQuelle, std::string> import_quelle_lesen(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected("invalid type: expected struct ImportQuelle");
  ImportQuelle q;
  for (auto [name, ziel] : {std::pair{"pfad", &q.pfad}, std::pair{"text", &q.text}}) {
    const auto it = v.find(name);
    if (it == v.end()) continue;
    auto w = json::optional_lesen<std::string>(*it);
    if (!w) return std::unexpected(std::move(w).error());
    *ziel = std::move(*w);
  }
  return q;
}

void import_upload_loeschen(const fs::path& pfad, const fs::path& datenordner) {
  std::error_code ec;
  const fs::path wurzel = fs::weakly_canonical(datenordner / "cache" / "upload", ec);
  if (ec) return;
  const fs::path echt = fs::canonical(pfad, ec);
  if (ec) return;
  const auto [w, e] = std::mismatch(wurzel.begin(), wurzel.end(), echt.begin(), echt.end());
  if (w != wurzel.end() || e == echt.end()) return;  // not strictly inside the upload folder
  if (!fs::is_regular_file(echt, ec)) return;
  fs::remove(echt, ec);
  if (ec) return;
  const fs::path ordner = echt.parent_path();
  if (fs::is_empty(ordner, ec) && !ec) fs::remove(ordner, ec);
}

Json import_vorschau_bauen(const ImportErgebnis& e, const std::vector<totp::TotpSchluessel>& vorhanden) {
  std::vector<totp::SecureBytes> gesehen;
  Json zeilen = Json::array();
  for (std::size_t nr = 0; nr < e.eintraege.size(); ++nr) {
    const auto& eintrag = e.eintraege[nr];
    bool doppelt = false;
    if (auto k = totp::totp_schluessel_lesen(eintrag.uri.view())) {
      for (const auto& v : vorhanden) doppelt = doppelt || v.secret == k->secret;
      for (const auto& s : gesehen) doppelt = doppelt || s == k->secret;
      gesehen.push_back(std::move(k->secret));
    }
    Json z;
    z["nr"] = nr;
    z["titel"] = eintrag.titel;
    z["konto"] = eintrag.konto;
    z["doppelt"] = doppelt;
    zeilen.push_back(std::move(z));
  }
  Json antwort;
  antwort["format"] = e.format;
  antwort["passwortNoetig"] = false;
  antwort["eintraege"] = std::move(zeilen);
  antwort["uebersprungen"] = e.uebersprungen;
  antwort["teil"] = e.stapel ? Json(e.stapel->first) : Json(nullptr);
  antwort["von"] = e.stapel ? Json(e.stapel->second) : Json(nullptr);
  return antwort;
}

std::expected<Json, ApiFehler> auth_import_pruefen(tresor::TresorHalter& h, const fs::path& datenordner,
                                                   const ImportQuelle& quelle, std::optional<std::string> passwort,
                                                   bool anhaengen) {
  struct Wischen {
    std::optional<std::string>& p;
    ~Wischen() {
      if (p) OPENSSL_cleanse(p->data(), p->capacity());
    }
  } wischen{passwort};
  if (!quelle.pfad && !quelle.text)
    return std::unexpected(ApiFehler::other("Keine Datei gewählt.", "No file chosen."));
  totp::SecureBytes bytes;
  if (quelle.pfad) {
    const fs::path pfad = *quelle.pfad;
    std::error_code ec;
    const auto groesse = fs::file_size(pfad, ec);
    if (!ec && groesse > MAX_EXPORT_GROESSE) {
      import_upload_loeschen(pfad, datenordner);
      return std::unexpected(zu_gross());
    }
    KV_TRY_ASSIGN(bytes, export_datei_lesen(pfad));
    if (bytes.size() > MAX_EXPORT_GROESSE) {
      import_upload_loeschen(pfad, datenordner);
      return std::unexpected(zu_gross());
    }
  } else {
    bytes.assign(quelle.text->begin(), quelle.text->end());
  }
  auto lesung = auth_export_lesen(bytes, passwort ? std::optional<std::string_view>(*passwort) : std::nullopt);
  bytes.clear();
  bytes.shrink_to_fit();
  if (quelle.pfad && !(lesung && lesung->ausgang == Ausgang::passwort_noetig))
    import_upload_loeschen(*quelle.pfad, datenordner);
  if (!lesung) return std::unexpected(std::move(lesung).error());

  KV_TRY_ASSIGN(auto eintraege, tresor::auth_eintraege_auflisten(h));
  std::vector<totp::TotpSchluessel> vorhanden;
  for (const auto& e : eintraege)
    if (auto k = totp::totp_schluessel_lesen(e.otp.view())) vorhanden.push_back(std::move(*k));

  std::lock_guard lock(offener_import_mutex);
  if (lesung->ausgang == Ausgang::passwort_noetig) {
    offener_import.reset();
    Json antwort;
    antwort["format"] = lesung->ergebnis.format;
    antwort["passwortNoetig"] = true;
    antwort["eintraege"] = Json::array();
    antwort["uebersprungen"] = Json::array();
    antwort["teil"] = nullptr;
    antwort["von"] = nullptr;
    return antwort;
  }
  ImportErgebnis neu = std::move(lesung->ergebnis);
  std::optional<ImportErgebnis> bisher = std::move(offener_import);
  offener_import.reset();
  if (bisher && anhaengen && bisher->format == "google" && neu.format == "google") {
    for (auto& e : neu.eintraege) bisher->eintraege.push_back(std::move(e));
    for (auto& s : neu.uebersprungen) bisher->uebersprungen.push_back(std::move(s));
    bisher->stapel = neu.stapel;
    neu = std::move(*bisher);
  }
  if (neu.eintraege.empty() && neu.uebersprungen.empty())
    return std::unexpected(ApiFehler::other(
        "In dieser Datei wurden keine 2FA-Schlüssel gefunden. Unterstützt: Google Authenticator (Export-QR-Code), "
        "Aegis, 2FAS, andOTP, FreeOTP+, Bitwarden (.json) und Listen mit otpauth://-Adressen.",
        "No 2FA keys were found in this file. Supported: Google Authenticator (export QR code), Aegis, 2FAS, "
        "andOTP, FreeOTP+, Bitwarden (.json) and lists of otpauth:// addresses."));
  Json vorschau = import_vorschau_bauen(neu, vorhanden);
  offener_import = std::move(neu);
  return vorschau;
}

std::expected<std::size_t, ApiFehler> auth_import_uebernehmen(tresor::TresorHalter& h,
                                                              const std::vector<std::uint64_t>& auswahl) {
  std::optional<ImportErgebnis> genommen;
  {
    std::lock_guard lock(offener_import_mutex);
    genommen = std::move(offener_import);
    offener_import.reset();
  }
  if (!genommen)
    return std::unexpected(ApiFehler::other("Kein Import vorbereitet – bitte die Datei nochmals wählen.",
                                            "No import prepared – please choose the file again."));
  const std::set<std::uint64_t> gewaehlt(auswahl.begin(), auswahl.end());
  std::vector<tresor::AuthEintragNeu> zeilen;
  for (std::size_t nr = 0; nr < genommen->eintraege.size(); ++nr) {
    if (!gewaehlt.contains(nr)) continue;
    auto& e = genommen->eintraege[nr];
    zeilen.push_back({std::move(e.titel), std::move(e.konto), std::move(e.uri)});
  }
  genommen.reset();
  if (zeilen.empty()) return 0;
  KV_TRY_ASSIGN(auto ids, tresor::auth_eintraege_hinzufuegen(h, zeilen));
  return ids.size();
}

void auth_import_verwerfen() {
  std::lock_guard lock(offener_import_mutex);
  offener_import.reset();
}

bool offener_import_vorhanden() {
  std::lock_guard lock(offener_import_mutex);
  return offener_import.has_value();
}

}  // namespace kv::auth_import
