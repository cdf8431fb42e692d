#pragma once
// The service's file endpoints through the signed-in session: "dirs" for a
// folder's rows, "files" for a file's bytes (with a Range header to resume
// or fetch a part).
#include <memory>

#include "api/sitzung.hpp"
#include "downloads/dateidienst.hpp"

namespace kv::downloads {

class SitzungsDateidienst : public Dateidienst {
 public:
  explicit SitzungsDateidienst(std::shared_ptr<api::ApiSitzung> sitzung) : sitzung_(std::move(sitzung)) {}

  std::expected<std::vector<Verzeichniseintrag>, ApiFehler> verzeichnis_listen(const std::string& pfad,
                                                                              std::stop_token stop) override;
  std::expected<void, ApiFehler> datei_holen(const std::string& pfad, const std::optional<std::string>& range,
                                             const KopfFn& kopf, const DatenFn& daten, std::stop_token stop) override;

 private:
  std::shared_ptr<api::ApiSitzung> sitzung_;
};

// The rows of a listing reply: objects {name, size, mode, last_modified} or
// arrays in that order; symbolic links (mode bit 27 without bit 31) are left
// out, folders (bit 31) get size 0.
std::expected<std::vector<Verzeichniseintrag>, std::string> verzeichnis_lesen(std::string_view text);

}  // namespace kv::downloads
