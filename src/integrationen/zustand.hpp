#pragma once
// The state the integrations share in the process: the open integration
// windows ("integ-" + id), the labels whose close is under way, the OAuth
// discovery results found so far and the OAuth sign-in waiting for the
// browser.
//
// Lock order: the registry's mutex may be held while the vault's lock is
// awaited, never the other way round.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/zustaende.hpp"
#include "integrationen/endpunkte.hpp"
#include "integrationen/rueckruf.hpp"

namespace kv::integrationen {

struct OffenesFenster {
  std::string id;
  // When the window was registered, moved forward by each successful capture.
  std::chrono::steady_clock::time_point geoeffnet;
};

struct IntegZustand {
  std::shared_ptr<app::TresorHalter> tresor;
  std::mutex fenster_mutex;  // the registry; held for one map operation only
  std::map<std::string, OffenesFenster> fenster;
  std::mutex schliessen_mutex;  // taken on the main thread too
  std::set<std::string, std::less<>> schliessen_laeuft;
  std::mutex entdeckung_mutex;  // held for one look-up or insert, never across a request
  std::map<std::string, OauthEndpunkte> entdeckung;  // issuer as the manifest gives it -> endpoints
  std::mutex oauth_mutex;  // held only to swap in or take out the handle
  std::optional<AbbruchGriff> oauth_wartet;  // the cancel handle of the sign-in that waits for the browser
};

inline constexpr std::string_view LABEL_PRAEFIX = "integ-";

// "integ-" + id.
std::string integ_label(std::string_view id);
// True for labels of integration windows: at least 6 characters, the first 6 "integ-".
bool ist_integ_label(std::string_view label);
// The id in an integration window's label; none for other labels.
std::optional<std::string> id_aus_label(std::string_view label);

// Registers (or replaces) the window of an integration, opened now.
void fenster_registrieren(IntegZustand& integ, const std::string& label, const std::string& id);
// The registry entry of a label, copied; none when it is not registered.
std::optional<OffenesFenster> fenster_eintrag(IntegZustand& integ, std::string_view label);

}  // namespace kv::integrationen
