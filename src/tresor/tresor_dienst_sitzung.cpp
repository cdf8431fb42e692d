/*
 * Carries out the vault's file operations on the service by turning them into API calls over one
 * shared session. Loading, renaming and deleting join folder and name into a path, while the
 * uploads pass the two on separately. Loading gathers the streamed body in memory and judges the
 * HTTP status itself; the other operations pass on the result or error of the API layer. Both
 * uploads ask for the folder before they send the file.
 */
#include "tresor/tresor_dienst_sitzung.hpp"

#include "api/dateien.hpp"
#include "api/schreiben.hpp"

namespace kv::tresor {

namespace {
std::string pfad(std::string_view ordner, std::string_view name) { return std::string(ordner) + "/" + std::string(name); }
}  // namespace

std::expected<std::vector<DienstEintrag>, ApiFehler> SitzungsTresorDienst::auflisten(std::string_view ordner) {
  KV_TRY_ASSIGN(auto zeilen, api::verzeichnis_listen(*sitzung_, ordner));
  std::vector<DienstEintrag> out;
  for (auto& z : zeilen) out.push_back({std::move(z.name), z.isDir, z.size, std::move(z.lastModified)});
  return out;
}

std::expected<kdbx::Bytes, ApiFehler> SitzungsTresorDienst::laden(std::string_view ordner, std::string_view name) {
  // Checked before the request, so a path refused here is not sent to the service.
  KV_TRY(api::nur_persoenlich(pfad(ordner, name)));
  kdbx::Bytes daten;
  long status = 0;
  http::Strom strom{[&](const http::Kopf& k) {
                      status = k.status;
                      return k.status >= 200 && k.status < 300;
                    },
                    [&](std::span<const char> stueck) {
                      daten.insert(daten.end(), stueck.begin(), stueck.end());
                      return true;
                    }};
  KV_TRY(api::datei_anfrage(*sitzung_, pfad(ordner, name), 0, strom));
  // The status is judged again after the request. With a 404 header `status` is 404 and becomes an
  // HTTP error; if no header arrived it is still 0 and fails too, so an empty result is not taken
  // for a loaded file.
  if (status < 200 || status >= 300) return std::unexpected(ApiFehler::http(static_cast<std::uint16_t>(status)));
  return daten;
}

std::expected<void, ApiFehler> SitzungsTresorDienst::hochladen(std::string_view ordner, std::string_view name,
                                                               kdbx::ByteView bytes) {
  KV_TRY(api::ordner_anlegen(*sitzung_, ordner));
  // The bytes are viewed as `char` without a copy, so the caller's buffer must stay valid until
  // the upload returns.
  return api::datei_hochladen(*sitzung_, api::UploadPersoenlich{std::string(ordner)}, name,
                              std::span<const char>(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<void, ApiFehler> SitzungsTresorDienst::hochladen_strom(std::string_view ordner, std::string_view name,
                                                                     http::KoerperQuelle koerper) {
  KV_TRY(api::ordner_anlegen(*sitzung_, ordner));
  return api::datei_hochladen(*sitzung_, api::UploadPersoenlich{std::string(ordner)}, name, std::move(koerper));
}

std::expected<void, ApiFehler> SitzungsTresorDienst::verschieben(std::string_view ordner, std::string_view von,
                                                                 std::string_view nach) {
  return api::eintrag_verschieben(*sitzung_, pfad(ordner, von), pfad(ordner, nach), false);
}

std::expected<void, ApiFehler> SitzungsTresorDienst::loeschen(std::string_view ordner, std::string_view name) {
  return api::eintrag_loeschen(*sitzung_, pfad(ordner, name), false);
}

}  // namespace kv::tresor
