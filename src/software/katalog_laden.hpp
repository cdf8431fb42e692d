#pragma once
// The catalogue of the software state: fetched on demand, reused for an hour,
// and the lookup of a program in the cached copy.
#include <expected>
#include <memory>
#include <string>

#include "api/fehler.hpp"
#include "software/zustand.hpp"

namespace kv::software {

// The cached catalogue younger than an hour unless neu; otherwise fetched,
// read and cached. A failed fetch leaves the cache as it was.
std::expected<std::shared_ptr<const SoftwareKatalog>, ApiFehler> katalog_laden(SoftwareZustand& z, bool neu);

// A copy of the first program of the cached catalogue (any age) whose id is
// byte for byte the given one; NotFound with the id otherwise. Never fetches.
std::expected<Programm, ApiFehler> programm_finden(SoftwareZustand& z, const std::string& id);

}  // namespace kv::software
