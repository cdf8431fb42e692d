#pragma once
// The rules of one request to the local media server, apart from any socket:
// the stream address's path encoding, the content type by extension, the
// token comparison and the decision what a request asks the service for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kv::media {

// Every "/"-separated piece percent-encoded: each byte that is not an ASCII
// letter or digit becomes "%XY"; empty pieces stay.
std::string pfad_kodieren(std::string_view pfad);

// The content type of a server path by its extension (after the last ".",
// ASCII letters lowered); "application/octet-stream" for anything unknown.
std::string_view medien_typ(std::string_view pfad);

// Equal tokens, compared over the longer length in time that does not depend
// on where they differ.
bool token_gleich(std::string_view a, std::string_view b);

// A response made of a status and a plain text.
struct FehlerAntwort {
  std::uint16_t status = 0;
  std::string text;
  bool operator==(const FehlerAntwort&) const = default;
};

// What the service is asked for: the resolved path in its area and the
// Range value to forward (HEAD always asks one byte).
struct Abruf {
  std::string bereich;  // "perso" or "archiv"
  std::string pfad;
  std::optional<std::string> range;
  bool nur_kopf = false;
  bool operator==(const Abruf&) const = default;
};

// Checks method, token, area and path of a request target (the query is
// ignored). `archiv_erlaubt` is the page's flag as read when the request began;
// the service's own archive right is asked afterwards by the caller.
std::variant<FehlerAntwort, Abruf> anfrage_pruefen(std::string_view methode, std::string_view ziel,
                                                   const std::optional<std::string>& range, std::string_view token,
                                                   bool archiv_erlaubt);

// The Content-Length of a HEAD response: the total after the last "/" of the
// service's Content-Range, else the length the service declared, else none.
std::optional<std::uint64_t> kopf_laenge(const std::optional<std::string>& content_range,
                                         std::optional<std::uint64_t> laenge);

// The 502 text for a service status other than 200, 206 and 416.
std::string status_text(long status);

}  // namespace kv::media
