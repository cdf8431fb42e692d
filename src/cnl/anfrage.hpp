#pragma once
// The receiver's HTTP/1.1 request reader: one request per connection, fed the
// bytes as they are read, with the limits of head and body. No I/O here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::cnl {

inline constexpr std::size_t KOPF_MAX = 65'536;       // the blank line must end within these bytes
inline constexpr std::uint64_t KOERPER_MAX = 3'145'728;  // announced body length (3 MiB)

struct Anfrage {
  std::string methode;  // exactly as sent
  std::string pfad;     // the target up to "?", trailing "/" removed
  std::string kopf;     // the head (request line and header lines) as UTF-8
  std::string koerper;  // the body bytes, at most the announced length

  // The value of the first header line with this name (ASCII case ignored),
  // trimmed; empty when there is none.
  std::string kopfwert(std::string_view name) const;
};

class AnfrageLeser {
 public:
  enum class Stand {
    MehrDaten,       // read on
    Schliessen,      // head too large or missing: close without a reply
    KoerperZuGross,  // reply 413 without reading the body
    Fertig,          // the request is whole
  };

  // Takes bytes read from the peer.
  Stand anhaengen(std::string_view bytes);
  // The peer ended the stream: a complete head makes a request with the body
  // bytes received so far; without one the connection closes unanswered.
  Stand ende() const;
  // The request; only after Fertig (also from ende()).
  Anfrage anfrage() const;

 private:
  Stand pruefen(std::size_t alt);

  std::string puffer_;
  std::size_t kopf_ende_ = 0;  // the position after the blank line; 0 while unknown
  std::uint64_t laenge_ = 0;   // announced body length
  Stand stand_ = Stand::MehrDaten;
};

// The announced body length of a head: the rest of the first line that starts
// with "content-length:" (ASCII case ignored), trimmed, an unsigned decimal
// number with an optional "+". Unparsable or missing: 0. Too large for 64
// bits: the largest value, so that it counts as over every limit.
std::uint64_t inhaltslaenge(std::string_view kopf);

}  // namespace kv::cnl
