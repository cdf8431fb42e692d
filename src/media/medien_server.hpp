#pragma once
// The local media server: an HTTP/1.1 server on 127.0.0.1 at a port the
// system picks, started on first use and kept for the process (started again
// only after its accept task has ended). Stream addresses have the form
// http://127.0.0.1:PORT/m/TOKEN/AREA/ENCODED-PATH; every request is answered
// by medien_verbindung.hpp with the file fetched from the service.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "basis/befehl.hpp"
#include "media/server_platz.hpp"

namespace kv::app {
struct MediaZustand;
}

namespace kv::media {

// "http://127.0.0.1:" PORT "/m/" TOKEN "/" AREA and the encoded path.
std::string strom_adresse(std::uint16_t port, std::string_view token, std::string_view bereich, std::string_view pfad);

// The stream address of a file: area and path checked first (nothing starts
// on a refusal), then the running server or a new one.
std::expected<std::string, ApiFehler> media_server_starten(const std::shared_ptr<app::MediaZustand>& m,
                                                           const std::shared_ptr<api::ApiSitzung>& s,
                                                           std::string_view bereich, std::string_view pfad);

app::BefehlErgebnis media_url(app::Befehlskontext& k);

}  // namespace kv::media
