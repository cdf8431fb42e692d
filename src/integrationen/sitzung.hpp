#pragma once
// Capturing an integration window's session (its cookies and the current
// page's storage) into the vault, and discarding it from the window.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/fehler.hpp"
#include "framework/app.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/manifest.hpp"
#include "integrationen/zustand.hpp"

namespace kv::integrationen {

// Captures the session of the window with this label into the integration's
// vault entry; the number of cookies stored. Never on the main thread: it
// waits for the main loop's answers (and for the page's at most 3 s); a stop
// request ends the waits.
std::expected<std::size_t, ApiFehler> integ_sitzung_sichern(framework::App& app, IntegZustand& integ,
                                                                const std::string& label, std::stop_token stop = {});

// The record the vault gets from what the window gave: the cookies as the
// engine listed them, the page's script answer (none: it gave none), the
// stored record text and the instance address, at the unix time `jetzt`.
// The JSON text (a secret: the caller wipes it) and the number of cookies kept.
std::expected<std::pair<std::string, std::size_t>, ApiFehler> sitzung_bilden(
    const Manifest& m, const std::vector<framework::WebCookie>& cookies, const std::optional<std::string>& skriptantwort,
    const std::optional<std::string_view>& gespeichert, const std::optional<std::string>& basis, std::uint64_t jetzt);

// The capture for a manifest given by the caller (the id step skipped).
std::expected<std::size_t, ApiFehler> integ_sitzung_sichern_mit(framework::App& app, IntegZustand& integ,
                                                                    const Manifest& m, const std::string& label,
                                                                    std::stop_token stop = {});

// The script that returns the current page's storage as JSON text ("" off
// https, above 1048576 characters or on any error).
std::string_view speicher_skript();

// Deletes the window's cookies of the allowed hosts and, when no other
// integration window is open, all its browsing data; failures are ignored.
void integ_sitzung_verwerfen(framework::App& app, const std::string& label, std::span<const Ursprung> erlaubt,
                             std::stop_token stop = {});

// Whether a cookie's domain belongs to an allowed host (or a parent domain of one).
bool domain_passt(const std::optional<std::string>& domain, std::span<const Ursprung> erlaubt);
// Whether an origin text is an https origin on the allowed list.
bool https_ursprung_erlaubt(std::span<const Ursprung> erlaubt, std::string_view origin);

}  // namespace kv::integrationen
