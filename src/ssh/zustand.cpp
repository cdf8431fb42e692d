#include "ssh/zustand.hpp"

namespace kv::ssh {

std::expected<std::shared_ptr<SshSitzung>, ApiFehler> ssh_sitzung_holen(SshZustand& z, const std::string& id) {
  std::lock_guard lock(z.sitzungen_mutex);
  auto it = z.sitzungen.find(id);
  if (it == z.sitzungen.end())
    return std::unexpected(ApiFehler::other("Die Verbindung ist nicht mehr offen.", "The connection is no longer open."));
  return it->second;
}

}  // namespace kv::ssh
