/*
 * Carries out folder listings and file requests through the shared session. A file request passes
 * the reply head to the caller's kopf, then each piece of data to daten, and either of them can
 * end the transfer. The stall limit is passed along with every file request.
 */
#include "downloads/sitzungs_dateidienst.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "api/dateien.hpp"

namespace kv::downloads {

namespace {

Antwortkopf umsetzen(const http::Kopf& k) {
  Antwortkopf a;
  a.status = static_cast<std::uint16_t>(k.status);
  a.felder = k.kopf;
  a.laenge = k.laenge();
  return a;
}

}  // namespace

std::chrono::milliseconds stockungsgrenze() {
  constexpr std::chrono::seconds VORGABE{60};
  const char* wert = std::getenv("KORVANE_DOWNLOAD_STALL_SECONDS");
  if (!wert) return VORGABE;
  std::string_view text(wert);
  std::uint32_t sekunden = 0;
  // The whole text must be one number: "15s" stops before its end, 4294967296 overflows 32 bits,
  // and both give the default, as do an empty text and 0.
  auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), sekunden);
  if (fehler != std::errc() || ende != text.data() + text.size() || sekunden == 0) return VORGABE;
  return std::chrono::seconds(sekunden);
}

std::expected<std::vector<Verzeichniseintrag>, ApiFehler> SitzungsDateidienst::verzeichnis_listen(const std::string& pfad,
                                                                                                 std::stop_token stop) {
  return api::verzeichnis_listen(*sitzung_, pfad, stop);
}

std::expected<void, ApiFehler> SitzungsDateidienst::datei_holen(const std::string& pfad,
                                                                const std::optional<std::string>& range,
                                                                const KopfFn& kopf, const DatenFn& daten,
                                                                std::stop_token stop) {
  // The stream callback can only answer true or false, so the error from daten is kept here until
  // the request returns.
  std::optional<ApiFehler> fehler;
  http::Strom strom{[&](const http::Kopf& k) { return kopf(umsetzen(k)) == Koerper::Lesen; },
                    [&](std::span<const char> s) {
                      auto r = daten(s);
                      if (!r) fehler = std::move(r).error();
                      return r.has_value();
                    }};
  auto r = api::api_get_pfad(*sitzung_, "files", pfad, range, strom, stop, stockung_);
  // Checked before r, because a refusal by daten is the cause, whatever the ended request reports.
  if (fehler) return std::unexpected(std::move(*fehler));
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace kv::downloads
