#include "framework/app.hpp"

namespace kv::framework {

std::expected<std::shared_ptr<KvStore>, std::string> App::store() {
  std::lock_guard lock(store_mutex_);
  if (store_) return store_;
  auto s = KvStore::oeffnen(datenordner_ / "settings.json");
  if (!s) return std::unexpected(s.error());
  store_ = *s;
  return store_;
}

}  // namespace kv::framework
