/*
 * Lets a connect be stopped from another thread, before or during its handshake, and finds live
 * sessions by id.
 */
#include "ssh/zustand.hpp"

#include <sys/socket.h>

namespace kv::ssh {

void SshAufbau::abbrechen() {
  std::lock_guard lock(mutex_);
  abgebrochen_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool SshAufbau::abgebrochen() const {
  std::lock_guard lock(mutex_);
  return abgebrochen_;
}

void SshAufbau::socket_setzen(int fd) {
  std::lock_guard lock(mutex_);
  fd_ = fd;
  // A stop that came before the socket existed is made up for here.
  if (abgebrochen_) ::shutdown(fd_, SHUT_RDWR);
}

void SshAufbau::socket_loesen() {
  std::lock_guard lock(mutex_);
  // A later stop must not shut down a descriptor number that has since been reused.
  fd_ = -1;
}

ApiFehler sitzung_nicht_offen() {
  return ApiFehler::other("Die Verbindung ist nicht mehr offen.", "The connection is no longer open.");
}

std::expected<std::shared_ptr<SshSitzung>, ApiFehler> ssh_sitzung_holen(SshZustand& z, const std::string& id) {
  std::lock_guard lock(z.sitzungen_mutex);
  auto it = z.sitzungen.find(id);
  if (it == z.sitzungen.end()) return std::unexpected(sitzung_nicht_offen());
  // The returned pointer keeps the session alive even if it leaves the map after the lock is
  // released.
  return it->second;
}

}  // namespace kv::ssh
