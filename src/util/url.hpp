#pragma once
// A small absolute-URL parser after the WHATWG URL Standard, enough for the
// program's link rules: scheme (lower-cased), optional authority with host
// (by the standard's host rules, util/url_host.hpp) and port, path, query and
// fragment, and the normalised serialisation; and the
// application/x-www-form-urlencoded pairs and serialiser.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/url_host.hpp"

namespace kv::url {

struct Url {
  std::string schema;          // lower case, without ':'
  bool hat_autoritaet = false;  // "//" form (always for special schemes)
  std::string benutzer;        // user info before '@' (percent-encoded)
  std::string host;            // serialised: domain in ASCII lower case, "1.2.3.4", "[::1]"
  HostArt host_art = HostArt::Keiner;
  std::string port;            // empty when absent or the scheme's default
  std::string pfad;            // percent-encoded; "/" at least for special schemes
  std::optional<std::string> abfrage;
  std::optional<std::string> fragment;

  bool speziell() const;
  std::string text() const;  // the serialisation
};

// Parses an absolute URL; leading and trailing blanks and control characters
// are trimmed. Nothing when it cannot be parsed.
std::optional<Url> parsen(std::string_view eingabe);

// The serialisation of the address's origin: "scheme://host" with the port
// unless it is the scheme's default, for http(s), ws(s) and ftp; for blob:
// the origin of the inner http(s) address; "null" (an opaque origin) for
// everything else.
std::string ursprung(const Url& u);

// The port written in the address, else the scheme's default port; none for
// a scheme without one.
std::optional<std::uint16_t> wirksamer_port(const Url& u);

// The name-value pairs of an application/x-www-form-urlencoded text, in
// order ("+" is a blank, "%XY" a byte, a pair without "=" has an empty
// value). The decoded texts handed to `fn` are wiped after each call, so a
// secret parameter leaves no copy behind.
void formular_paare(std::string_view abfrage, const std::function<void(std::string_view name, std::string_view wert)>& fn);

// One form-encoded text decoded: "+" a blank, "%XY" a byte, anything else as
// it stands.
std::string formular_text(std::string_view text);

// The application/x-www-form-urlencoded byte serialiser, appending to out:
// ASCII letters, digits and "*-._" stay, a blank becomes "+", every other
// byte "%XY" (upper-case hex).
void formular_kodieren(std::string& out, std::string_view text);

}  // namespace kv::url
