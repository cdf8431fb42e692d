#pragma once
// The vault's server copy through the signed-in service session: listing,
// loading, uploading, renaming and deleting in one folder of the personal area.
#include <memory>

#include "api/sitzung.hpp"
#include "tresor/tresor_datei.hpp"

namespace kv::tresor {

class SitzungsTresorDienst : public TresorDienst {
 public:
  explicit SitzungsTresorDienst(std::shared_ptr<api::ApiSitzung> sitzung) : sitzung_(std::move(sitzung)) {}

  std::expected<std::vector<DienstEintrag>, ApiFehler> auflisten(std::string_view ordner) override;
  std::expected<kdbx::Bytes, ApiFehler> laden(std::string_view ordner, std::string_view name) override;
  std::expected<void, ApiFehler> hochladen(std::string_view ordner, std::string_view name, kdbx::ByteView bytes) override;
  std::expected<void, ApiFehler> hochladen_strom(std::string_view ordner, std::string_view name,
                                                 http::KoerperQuelle koerper) override;
  std::expected<void, ApiFehler> verschieben(std::string_view ordner, std::string_view von, std::string_view nach) override;
  std::expected<void, ApiFehler> loeschen(std::string_view ordner, std::string_view name) override;

 private:
  std::shared_ptr<api::ApiSitzung> sitzung_;
};

}  // namespace kv::tresor
