#pragma once
// Capturing an integration window's session (its cookies and the current
// page's storage) into the vault, and discarding it from the window.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "framework/app.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/zustand.hpp"

namespace kv::integrationen {

// Captures the session of the window with this label into the integration's
// vault entry; the number of cookies stored. Never on the main thread: it
// waits for the main loop's answers (and for the page's at most 3 s); a stop
// request ends the waits.
std::expected<std::size_t, ApiFehler> integ_sitzung_sichern(framework::App& app, IntegZustand& integ,
                                                                const std::string& label, std::stop_token stop = {});

// Deletes the window's cookies of the allowed hosts and, when no other
// integration window is open, all its browsing data; failures are ignored.
void integ_sitzung_verwerfen(framework::App& app, const std::string& label, std::span<const Ursprung> erlaubt,
                             std::stop_token stop = {});

// Whether a cookie's domain belongs to an allowed host (or a parent domain of one).
bool domain_passt(const std::optional<std::string>& domain, std::span<const Ursprung> erlaubt);
// Whether an origin text is an https origin on the allowed list.
bool https_ursprung_erlaubt(std::span<const Ursprung> erlaubt, std::string_view origin);

}  // namespace kv::integrationen
