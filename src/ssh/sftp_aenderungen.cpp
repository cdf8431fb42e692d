#include "ssh/sftp_aenderungen.hpp"

#include "ssh/sftp_pfad.hpp"
#include "ssh/ssh_fehler.hpp"
#include "util/ergebnis.hpp"

namespace kv::ssh {
namespace {

constexpr std::uint32_t GROESSTE_TIEFE = 32;

template <class T>
std::expected<T, ApiFehler> umwandeln(std::expected<T, SftpFehler> r) {
  if (!r) return std::unexpected(sftp_fehler(r.error()));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*r);
}

}  // namespace

ApiFehler sftp_schon_da(std::string_view name) { return ApiFehler::other("„" + std::string(name) + "“ gibt es dort schon."); }

bool sftp_existiert(SftpClient& client, std::string_view pfad) { return client.stat(pfad).has_value(); }

std::expected<void, ApiFehler> sftp_loeschen_rekursiv(SftpClient& client, std::string_view ordner, std::uint32_t tiefe) {
  if (tiefe > GROESSTE_TIEFE)
    return std::unexpected(ApiFehler::other("Ordner zu tief verschachtelt.", "Folder nested too deeply."));
  KV_TRY_ASSIGN(const auto eintraege, umwandeln(client.ordner_lesen(ordner)));
  for (const auto& e : eintraege) {
    if (e.name == "." || e.name == "..") continue;
    const std::string kind = sftp_pfad_verbinden(ordner, e.name);
    if (e.attribute.ordner())
      KV_TRY(sftp_loeschen_rekursiv(client, kind, tiefe + 1));
    else
      KV_TRY(umwandeln(client.entfernen(kind)));
  }
  return umwandeln(client.ordner_entfernen(ordner));
}

std::expected<void, ApiFehler> sftp_umbenennen(SftpClient& client, std::string_view pfad, std::string_view neu) {
  KV_TRY(sftp_name_pruefen(neu));
  const std::string ziel = sftp_pfad_verbinden(sftp_elternordner(pfad), neu);
  if (sftp_existiert(client, ziel)) return std::unexpected(sftp_schon_da(neu));
  return umwandeln(client.umbenennen(pfad, ziel));
}

std::expected<void, ApiFehler> sftp_ordner_anlegen(SftpClient& client, std::string_view ordner, std::string_view name) {
  KV_TRY(sftp_name_pruefen(name));
  return umwandeln(client.ordner_anlegen(sftp_pfad_verbinden(ordner, name)));
}

}  // namespace kv::ssh
