#pragma once
// One connection of the local media server: HTTP/1.1 requests read one after
// another (persistent connections; a client opening with the HTTP/2 preface is
// refused), each answered from the service with the player's byte range and
// streamed through piece by piece. A connection that stays idle, or a peer
// that reads nothing, for five minutes is closed. A request whose player hangs
// up is cancelled at the service at once.
#include <memory>
#include <stop_token>

#include "api/sitzung.hpp"
#include "media/strom_marke.hpp"
#include "util/fd.hpp"

namespace kv::app {
struct MediaZustand;
}

namespace kv::media {

void media_verbindung(Fd verbindung, std::shared_ptr<StromMarke> marke, std::shared_ptr<api::ApiSitzung> sitzung,
                      std::shared_ptr<app::MediaZustand> media, std::stop_token stop);

}  // namespace kv::media
