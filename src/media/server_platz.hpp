#pragma once
// The media state's slot for the local media server: the running server's
// record (its accept task and port) and the stream token.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "media/strom_marke.hpp"
#include "runtime/laufzeit.hpp"

namespace kv::media {

struct MedienServer {
  runtime::Aufgabe annahme;  // only asked whether it has finished
  std::uint16_t port = 0;
};

// The server slot of the media state, and the token every connection checks.
struct ServerPlatz {
  std::mutex mutex;
  std::optional<MedienServer> server;
  std::shared_ptr<StromMarke> marke = std::make_shared<StromMarke>();
};

}  // namespace kv::media
