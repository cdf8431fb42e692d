#pragma once
// The download-queue commands of the page, and the item list they read.
#include <cstdint>
#include <expected>
#include <string>

#include "basis/befehl.hpp"

namespace kv::downloads {

// One selected service entry.
struct EnqueueItem {
  std::string path;
  bool isDir = false;
  std::uint64_t size = 0;
  bool operator==(const EnqueueItem&) const = default;
};

// path and isDir required, size optional (0); other keys are ignored.
std::expected<EnqueueItem, std::string> enqueue_item_lesen(const nlohmann::json& v);

app::BefehlErgebnis target_dir(app::Befehlskontext& k);
app::BefehlErgebnis enqueue(app::Befehlskontext& k);
app::BefehlErgebnis queue(app::Befehlskontext& k);
app::BefehlErgebnis pause_download(app::Befehlskontext& k);
app::BefehlErgebnis resume_download(app::Befehlskontext& k);
app::BefehlErgebnis cancel_download(app::Befehlskontext& k);
app::BefehlErgebnis clear_finished(app::Befehlskontext& k);

}  // namespace kv::downloads

namespace kv::json {
template <>
inline std::expected<downloads::EnqueueItem, std::string> lesen<downloads::EnqueueItem>(const Json& v) {
  return downloads::enqueue_item_lesen(v);
}
}  // namespace kv::json
