/*
 * Keeps message documents in one map under random ids, with a mutex around each access. An id is
 * entered without a document, filled later and then read back, the last two only for the window it
 * was made for. Discarding a window removes its entries, so its old ids stop working.
 */
#include "framework/nachrichtenrahmen.hpp"

#include <openssl/rand.h>

#include <array>

#include "util/hex.hpp"

namespace kv::framework {

std::string Nachrichtenrahmen::anmelden(std::string_view fenster) {
  std::array<std::uint8_t, 16> zufall{};
  // Without random bytes no entry is made and the caller gets an empty id.
  if (RAND_bytes(zufall.data(), static_cast<int>(zufall.size())) != 1) return {};
  std::string id = hex::kodieren(zufall);
  std::lock_guard lock(mutex_);
  std::size_t eigene = 0;
  auto aeltester = eintraege_.end();
  for (auto it = eintraege_.begin(); it != eintraege_.end(); ++it) {
    if (it->second.fenster != fenster) continue;
    ++eigene;
    if (aeltester == eintraege_.end() || it->second.nummer < aeltester->second.nummer) aeltester = it;
  }
  // Random ids give the map no order by age, so the lowest nummer marks the oldest entry. Removing
  // it before the insert keeps a window at 32 at most.
  if (eigene >= MAX_JE_FENSTER) eintraege_.erase(aeltester);
  eintraege_[id] = Eintrag{std::string(fenster), ++zaehler_, std::nullopt};
  return id;
}

bool Nachrichtenrahmen::ablegen(std::string_view fenster, std::string_view id, std::string dokument) {
  if (dokument.size() > MAX_DOKUMENT) return false;
  std::lock_guard lock(mutex_);
  auto it = eintraege_.find(id);
  if (it == eintraege_.end() || it->second.fenster != fenster) return false;
  it->second.dokument = std::move(dokument);
  return true;
}

std::optional<std::string> Nachrichtenrahmen::dokument(std::string_view fenster, std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = eintraege_.find(id);
  if (it == eintraege_.end() || it->second.fenster != fenster) return std::nullopt;
  return it->second.dokument;
}

void Nachrichtenrahmen::verwerfen(std::string_view fenster) {
  std::lock_guard lock(mutex_);
  std::erase_if(eintraege_, [&](const auto& e) { return e.second.fenster == fenster; });
}

}  // namespace kv::framework
