/*
 * Keeps pictures, descriptions and capture groups in three containers that are linked only by the
 * shot id. ablegen creates the id, and callers then use it for info_setzen and in the group they
 * append. Because only pictures and groups are trimmed, an id can still have a description after
 * its picture is gone.
 */
#include "bildschirmfoto/ablage.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "util/hex.hpp"

namespace kv::bildschirmfoto {

std::string neue_foto_id() {
  std::array<std::uint8_t, 8> b{};
  // Without random bytes the process ends rather than hand out a predictable id.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) std::abort();
  return hex::kodieren(b);
}

ApiFehler foto_fehlt() {
  return ApiFehler::other("Bildschirmfoto nicht mehr vorhanden.", "Screenshot no longer available.");
}

std::string FotoAblage::ablegen(std::vector<std::uint8_t> png) {
  // Made before the lock is taken, so the lock covers only the insertion.
  std::string id = neue_foto_id();
  std::lock_guard lock(speicher_mutex_);
  speicher_.emplace_back(id, std::move(png));
  while (speicher_.size() > SPEICHER_MAX) speicher_.pop_front();
  return id;
}

std::expected<std::vector<std::uint8_t>, ApiFehler> FotoAblage::holen(const std::string& id) const {
  std::lock_guard lock(speicher_mutex_);
  auto it = std::ranges::find(speicher_, id, &std::pair<std::string, std::vector<std::uint8_t>>::first);
  if (it == speicher_.end()) return std::unexpected(foto_fehlt());
  // The copy is made while the lock is held, so a later removal cannot touch what the caller got.
  return it->second;
}

void FotoAblage::info_setzen(const std::string& id, FotoInfo info) {
  std::lock_guard lock(info_mutex_);
  infos_[id] = std::move(info);
}

std::optional<FotoInfo> FotoAblage::info(const std::string& id) const {
  std::lock_guard lock(info_mutex_);
  auto it = infos_.find(id);
  if (it == infos_.end()) return std::nullopt;
  return it->second;
}

void FotoAblage::gruppe_anhaengen(Aufnahmegruppe gruppe) {
  std::lock_guard lock(gruppen_mutex_);
  gruppen_.push_back(std::move(gruppe));
  while (gruppen_.size() > GRUPPEN_MAX) gruppen_.pop_front();
}

std::optional<Aufnahmegruppe> FotoAblage::gruppe_mit(const std::string& id) const {
  std::lock_guard lock(gruppen_mutex_);
  for (const auto& g : gruppen_)
    if (std::ranges::any_of(g, [&](const GruppenGlied& m) { return m.id == id; })) return g;
  return std::nullopt;
}

FotoAblage& fotoablage() {
  // Built on the first call; C++ makes this initialisation safe across threads.
  static FotoAblage ablage;
  return ablage;
}

}  // namespace kv::bildschirmfoto
