#pragma once
// The host of a URL after the WHATWG URL Standard: bracketed IPv6 addresses,
// IPv4 addresses in every form the standard accepts (decimal, octal and
// hexadecimal parts, fewer than four parts, one trailing dot), domains
// percent-decoded and mapped to ASCII by UTS #46 (ICU), and opaque hosts of
// other schemes. Hosts come back in the standard's serialisation.
#include <optional>
#include <string>
#include <string_view>

namespace kv::url {

enum class HostArt {
  Keiner,  // no authority at all (opaque path)
  Leer,    // an empty host ("file:///x")
  Domain,
  Ipv4,
  Ipv6,
  Opak,    // host of a non-special scheme, kept percent-encoded
};

struct Host {
  HostArt art = HostArt::Keiner;
  std::string text;  // serialised: "example.com", "127.0.0.1", "[::1]"
};

// Parses a non-empty host; `speziell` for http(s), ws(s), ftp and file.
// Nothing when the standard's host parser fails.
std::optional<Host> host_parsen(std::string_view eingabe, bool speziell);

}  // namespace kv::url
