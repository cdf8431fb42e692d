/*
 * Lists inputs and expected results for three origin checks as constant tables: parsing an origin,
 * testing an address against the allowed origins, and validating a configured address field. The
 * tables hold data only, so more than one test can loop over the same rows. In the two tables with
 * a fehler column, nullptr means accepted and a text means refused; the third uses a bool.
 */
#pragma once
// Tables of the origin rules, shared by the catalogue's unit tests and the
// test that holds the URL parser against Node's URL class.
#include <cstdint>

namespace kv::integrationen::faelle {

// Rows that expect a problem leave out host and port. Their defaults, an empty host and 443, are
// then fillers and not expected results.
struct UrsprungFall {
  const char* text;
  const char* fehler;  // the problem's beginning; nullptr: accepted
  const char* host = "";
  std::uint16_t port = 443;
};

inline constexpr UrsprungFall URSPRUNG_PRUEFEN[] = {
    {"https://cloud.example.org", nullptr, "cloud.example.org", 443},
    {"https://cloud.example.org/", nullptr, "cloud.example.org", 443},
    {" https://Cloud.Example.ORG:443 ", nullptr, "cloud.example.org", 443},
    {"https://cloud.example.org:8443", nullptr, "cloud.example.org", 8443},
    {"\u00a0https://cloud.example.org\u2003", nullptr, "cloud.example.org", 443},
    {"https://nc.localhost:8443", nullptr, "nc.localhost", 8443},
    {"https://basis.invalid", nullptr, "basis.invalid", 443},
    {"https://bücher.example", nullptr, "xn--bcher-kva.example", 443},
    {"https://", "Ungültiger Ursprung: "},
    {"cloud.example.org", "Ungültiger Ursprung: "},
    {"{basis}", "Ungültiger Ursprung: "},
    {"https://cloud.example.org:99999", "Ungültiger Ursprung: "},
    {"http://cloud.example.org", "Ursprung muss https sein: "},
    {"wss://cloud.example.org", "Ursprung muss https sein: "},
    {"https://192.168.1.10", "Ursprung braucht einen Domain-Namen: "},
    {"https://0x7f.1", "Ursprung braucht einen Domain-Namen: "},
    {"https://[::1]:8443", "Ursprung braucht einen Domain-Namen: "},
    {"https://localhost", "Interner Host nicht erlaubt: "},
    {"https://LocalHost:8443", "Interner Host nicht erlaubt: "},
    {"https://nas", "Interner Host nicht erlaubt: "},
    {"https://nas.local", "Interner Host nicht erlaubt: "},
    {"https://router.lan", "Interner Host nicht erlaubt: "},
    {"https://git.corp.internal", "Interner Host nicht erlaubt: "},
    {"https://cloud.example.org/nextcloud", "Ursprung darf keinen Pfad/Query haben: "},
    {"https://cloud.example.org/a/", "Ursprung darf keinen Pfad/Query haben: "},
    {"https://cloud.example.org?", "Ursprung darf keinen Pfad/Query haben: "},
    {"https://cloud.example.org/?x=1", "Ursprung darf keinen Pfad/Query haben: "},
    {"https://cloud.example.org#", "Ursprung darf keinen Pfad/Query haben: "},
    {"https://cloud.example.org/#top", "Ursprung darf keinen Pfad/Query haben: "},
};

// ursprung_erlaubt against the origins cloud.example.org:443 and
// git.example.org:8443.
struct ErlaubtFall {
  const char* adresse;
  bool erlaubt;
};

// Scheme, host and port must all match one origin together. The git host without a port means 443
// and is refused, as is the cloud host with 8443, which belongs to the other origin. A blob
// address is judged by the origin inside it, and the two about: pages pass without one. The host
// must match as a whole, so an allowed name followed by another domain is refused.
inline constexpr ErlaubtFall URSPRUNG_ERLAUBT[] = {
    {"about:blank", true},
    {"about:srcdoc", true},
    {"https://cloud.example.org/apps/files/?dir=/", true},
    {"https://CLOUD.example.org:443/", true},
    {"https://git.example.org:8443/user/login", true},
    {"https://git.example.org/", false},
    {"https://cloud.example.org:8443/", false},
    {"https://evil.example.org/", false},
    {"https://cloud.example.org.evil.example/", false},
    {"http://cloud.example.org/", false},
    {"wss://cloud.example.org/", false},
    {"https://93.184.216.34/", false},
    {"https://[2001:db8::1]/", false},
    {"blob:https://cloud.example.org/0b1c-44", true},
    {"blob:https://git.example.org:8443/0b1c-44", true},
    {"blob:https://git.example.org/0b1c-44", false},
    {"blob:http://cloud.example.org/0b1c-44", false},
    {"blob:nichts", false},
    {"data:text/html,hallo", false},
    {"mailto:info@cloud.example.org", false},
};

// auf_ursprung_pruefen against the same origins, with the field "login_url".
struct AdresseFall {
  // The address as configured, before any placeholder is replaced: "{basis}/login" stands here
  // literally and is expected to fail.
  const char* adresse;
  const char* fehler;  // nullptr: accepted
};

// Path, query and fragment are allowed here, unlike in the first table. The two messages separate
// the causes: port 444 parses but matches no origin, while port 70000 is out of range and "/login"
// has no host, so neither is an address at all. "about:blank" is refused here although the table
// above accepts it.
inline constexpr AdresseFall AUF_URSPRUNG[] = {
    {"https://cloud.example.org/login", nullptr},
    {"https://Cloud.Example.org:443/login?redirect_url=/apps#x", nullptr},
    {"https://git.example.org:8443/", nullptr},
    {"https://git.example.org/", "login_url: liegt nicht auf einem erlaubten Ursprung"},
    {"https://cloud.example.org:444/login", "login_url: liegt nicht auf einem erlaubten Ursprung"},
    {"http://cloud.example.org/login", "login_url: liegt nicht auf einem erlaubten Ursprung"},
    {"https://127.0.0.1/login", "login_url: liegt nicht auf einem erlaubten Ursprung"},
    {"about:blank", "login_url: liegt nicht auf einem erlaubten Ursprung"},
    {"{basis}/login", "login_url: ungültige Adresse"},
    {"/login", "login_url: ungültige Adresse"},
    {"https://cloud.example.org:70000/", "login_url: ungültige Adresse"},
};

}  // namespace kv::integrationen::faelle
