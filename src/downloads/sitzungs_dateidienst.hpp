#pragma once
// The service's file endpoints through the signed-in session: the service
// layer's folder listing, "files" for a file's bytes (with a Range header to resume
// or fetch a part).
#include <chrono>
#include <memory>

#include "api/sitzung.hpp"
#include "downloads/dateidienst.hpp"

namespace kv::downloads {

// How long a file request may deliver no data before it fails as a network
// error: 60 seconds, or the whole number of seconds (1 or more) in
// KORVANE_DOWNLOAD_STALL_SECONDS (for tests).
std::chrono::milliseconds stockungsgrenze();

class SitzungsDateidienst : public Dateidienst {
 public:
  explicit SitzungsDateidienst(std::shared_ptr<api::ApiSitzung> sitzung,
                               std::chrono::milliseconds stockung = stockungsgrenze())
      : sitzung_(std::move(sitzung)), stockung_(stockung) {}

  std::expected<std::vector<Verzeichniseintrag>, ApiFehler> verzeichnis_listen(const std::string& pfad,
                                                                              std::stop_token stop) override;
  std::expected<void, ApiFehler> datei_holen(const std::string& pfad, const std::optional<std::string>& range,
                                             const KopfFn& kopf, const DatenFn& daten, std::stop_token stop) override;

 private:
  std::shared_ptr<api::ApiSitzung> sitzung_;
  std::chrono::milliseconds stockung_;
};

}  // namespace kv::downloads
