/*
 * Reports whether the files for background removal are present and downloads those that are not. A
 * table of name, size and SHA-256 drives both: the status compares sizes only, while the download
 * step reads each file in full and fetches those that fail. A download goes into a ".teil" file,
 * is hashed as it arrives and takes its final name only after size and digest match. Progress is
 * sent to the app as one running total over all files of the call.
 */
#include "freistellen/dateien.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <openssl/evp.h>

#include "api/dienst_basis.hpp"
#include "basis/sprache.hpp"
#include "http/http.hpp"
#include "util/hex.hpp"
#include "util/test_umgebung.hpp"

namespace kv::freistellen {

namespace {

constexpr std::uint64_t MIB = 1048576;

// Lower case only, since the digest is later compared with the computed one as plain text.
bool sha256_gueltig(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Owns the OpenSSL context and frees it, so copying is ruled out: two owners would free it twice.
class Pruefsumme {
 public:
  Pruefsumme() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Pruefsumme() { EVP_MD_CTX_free(ctx_); }
  Pruefsumme(const Pruefsumme&) = delete;
  Pruefsumme& operator=(const Pruefsumme&) = delete;
  void dazu(const void* d, std::size_t n) { EVP_DigestUpdate(ctx_, d, n); }
  // Finishes the digest, so it can be called once, after the last dazu.
  std::string hex() {
    unsigned char wert[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, wert, &n);
    return hex::kodieren(std::span<const std::uint8_t>(wert, n));
  }

 private:
  EVP_MD_CTX* ctx_;
};

ApiFehler beschaedigt() {
  return ApiFehler::other(
      "Die geladene Datei ist beschädigt oder verändert (Prüfwert stimmt nicht) – bitte später nochmals versuchen.",
      "The downloaded file is damaged or altered (checksum mismatch) – please try again later.");
}

// A missing file sets ec and counts as not present; nothing is thrown.
bool vorhanden(const std::filesystem::path& p, std::uint64_t groesse) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(p, ec);
  return !ec && n == groesse;
}

}  // namespace

// All or nothing: one bad entry empties the whole table, because users of it rely on positions,
// the library first and the model last.
std::vector<FreistellDatei> freistell_dateien() {
  auto text = test_einstellung("KORVANE_FREISTELLEN_DATEIEN");
  if (!text) return {};
  auto j = nlohmann::json::parse(*text, nullptr, false);
  std::vector<FreistellDatei> out;
  if (!j.is_array()) return {};
  for (const auto& e : j) {
    // The null default makes a missing member fail the type test instead of throwing. A size of -1
    // or 5.0 is refused too, as neither parses as an unsigned number.
    if (!e.is_object() || !e.value("name", nlohmann::json()).is_string() || !e.value("sha256", nlohmann::json()).is_string() ||
        !e.value("groesse", nlohmann::json()).is_number_unsigned())
      return {};
    FreistellDatei d{e["name"].get<std::string>(), e["sha256"].get<std::string>(), e["groesse"].get<std::uint64_t>()};
    // The name becomes the last part of both a local path and a URL, so it has to be a single
    // plain component; ".." falls to the leading-dot test.
    if (d.name.empty() || d.name.find('/') != std::string::npos || d.name.starts_with('.') || !sha256_gueltig(d.sha256)) return {};
    out.push_back(std::move(d));
  }
  return out;
}

std::filesystem::path freistellen_ordner(const framework::App& app) { return app.datenordner() / "freistellen"; }

bool freistell_datei_pruefen(const std::filesystem::path& pfad, const FreistellDatei& d) {
  // The cheap size test comes first and spares hashing a file that can't match.
  if (!vorhanden(pfad, d.groesse)) return false;
  std::ifstream in(pfad, std::ios::binary);
  if (!in) return false;
  Pruefsumme summe;
  std::vector<char> puffer(MIB);
  while (in) {
    in.read(puffer.data(), static_cast<std::streamsize>(puffer.size()));
    if (in.bad()) return false;
    // The last read usually ends short and sets the stream's fail state, yet its bytes count:
    // gcount gives their number, and 0 adds nothing.
    summe.dazu(puffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  return summe.hex() == d.sha256;
}

nlohmann::ordered_json freistellen_stand(const std::filesystem::path& ordner, const std::vector<FreistellDatei>& tabelle) {
  std::uint64_t fehlend = 0;
  bool bereit = true;
  for (const auto& d : tabelle)
    if (!vorhanden(ordner / d.name, d.groesse)) {
      bereit = false;
      fehlend += d.groesse;
    }
  nlohmann::ordered_json j;
  j["moeglich"] = !tabelle.empty();
  j["bereit"] = !tabelle.empty() && bereit;
  // Rounded up to whole MiB: 1 missing byte gives 1, 1048576 give 1, 1048577 give 2, and 0 stays
  // 0.
  j["mb"] = (fehlend + MIB - 1) / MIB;
  return j;
}

app::BefehlErgebnis freistellen_status(app::Befehlskontext& k) {
  return app::ok(freistellen_stand(freistellen_ordner(k.app), freistell_dateien()));
}

app::BefehlErgebnis freistellen_vorbereiten(app::Befehlskontext& k) {
  const auto tabelle = freistell_dateien();
  if (tabelle.empty())
    return std::unexpected(ApiFehler::other("Hintergrund entfernen gibt es auf diesem Gerät nicht.",
                                            "Background removal isn't available on this device."));
  const auto ordner = freistellen_ordner(k.app);
  std::error_code ec;
  std::filesystem::create_directories(ordner, ec);
  if (ec) return std::unexpected(ApiFehler::other(ec.message()));

  std::vector<FreistellDatei> holen;
  std::uint64_t gesamt = 0, geladen = 0;
  for (const auto& d : tabelle)
    if (!freistell_datei_pruefen(ordner / d.name, d)) {
      holen.push_back(d);
      // Both totals span all files to fetch: with 3 and 5 MiB the second download continues at 3
      // of 8.
      gesamt += d.groesse;
    }
  if (holen.empty()) return app::ok();

  http::ClientKonfig konfig;
  konfig.ca_datei = dienst_ca();
  auto client = http::Client::bauen(konfig);
  if (!client) return std::unexpected(ApiFehler::other(client.error()));

  for (const auto& d : holen) {
    const auto teil = ordner / (d.name + ".teil");
    std::FILE* f = nullptr;
    std::optional<ApiFehler> fehler;
    std::uint64_t empfangen = 0;
    bool zu_lang = false;
    Pruefsumme summe;
    http::Anfrage a;
    a.url = dienst_basis() + "/client/freistellen/" + d.name;
    http::Strom strom{
        [&](const http::Kopf& kopf) {
          // Refused before the file is opened, so an error page never lands in the ".teil" file.
          if (kopf.status < 200 || kopf.status > 299) {
            fehler = ApiFehler::other("Freistell-Dateien nicht verfügbar (Server " + std::to_string(kopf.status) + ").",
                                      "Background-removal files not available (server " + std::to_string(kopf.status) + ").");
            return false;
          }
          f = std::fopen(teil.c_str(), "wb");
          if (!f) fehler = ApiFehler::other(std::string(std::strerror(errno)));
          return f != nullptr;
        },
        [&](std::span<const char> stueck) {
          empfangen += stueck.size();
          // Tested before hashing and writing, so the file never grows past the expected size:
          // with 10 bytes expected, two pieces of 6 stop at the second.
          if (empfangen > d.groesse) {
            zu_lang = true;
            return false;
          }
          summe.dazu(stueck.data(), stueck.size());
          if (std::fwrite(stueck.data(), 1, stueck.size(), f) != stueck.size()) {
            fehler = ApiFehler::other(std::string(std::strerror(errno)));
            return false;
          }
          geladen += stueck.size();
          nlohmann::ordered_json fortschritt;
          fortschritt["geladen"] = geladen;
          fortschritt["gesamt"] = gesamt;
          k.app.emit("freistellen-fortschritt", fortschritt);
          return true;
        }};
    auto r = client->streamen(a, strom, k.stop);
    const bool geschlossen = !f || ((std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0) & (std::fclose(f) == 0));
    // A callback that stops the stream leaves its reason in fehler or zu_lang, and that reason is
    // reported in place of the stream's own error.
    if (fehler) return std::unexpected(*fehler);
    if (!r && !zu_lang) return std::unexpected(ApiFehler::other(r.error()));
    if (!geschlossen) return std::unexpected(ApiFehler::other(std::string(std::strerror(errno))));
    // The size test also catches a body that ended early.
    if (zu_lang || empfangen != d.groesse || summe.hex() != d.sha256) {
      std::filesystem::remove(teil, ec);
      return std::unexpected(beschaedigt());
    }
    // Files renamed before a later one fails stay in place, and the next call passes over them
    // because they pass the check.
    std::filesystem::rename(teil, ordner / d.name, ec);
    if (ec) return std::unexpected(ApiFehler::other(ec.message()));
  }
  return app::ok();
}

}  // namespace kv::freistellen
