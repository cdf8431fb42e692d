#pragma once
// The list of integrations for the page: one row per manifest with what the
// vault holds for it and whether its window is open.
#include <expected>
#include <span>

#include "api/fehler.hpp"
#include "framework/app.hpp"
#include "integrationen/manifest.hpp"
#include "integrationen/zustand.hpp"

namespace kv::integrationen {

// The rows of these manifests, in their order. Takes the vault lock alone
// first, then the registry's lock, under which a stored session is read
// (registry, then vault).
std::expected<framework::AntwortJson, ApiFehler> integ_liste_mit(framework::App& app, IntegZustand& integ,
                                                                 std::span<const Manifest> katalog);

}  // namespace kv::integrationen
