#pragma once
// The sheet's attached documents: PDF, JPEG or PNG, at most ten and 5 MiB
// together, kept as one protected JSON field of the sheet entry. Adding and
// removing read, check and write the list under one hold of the vault lock
// and save before letting go, so concurrent changes never drop each other.
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "notfall/blatt.hpp"
#include "tresor/zustand.hpp"

namespace kv::notfall {

// A header of a raw-body request as the page sent it (percent-encoded
// UTF-8, decoded as one form value); empty when missing or not printable ASCII.
std::string anfrage_kopf_lesen(const std::map<std::string, std::string>& kopfzeilen, std::string_view name);

std::expected<std::vector<Dokument>, ApiFehler> notfall_dokumente_lesen(tresor::TresorHalter& h);
// The summaries {id, titel, name, typ, groesse} as a JSON array text.
std::string dokument_uebersicht(const std::vector<Dokument>& liste);

// The list after the addition.
std::expected<std::vector<Dokument>, ApiFehler> notfall_dokument_hinzufuegen(tresor::TresorHalter& h,
                                                                             std::span<const std::uint8_t> inhalt,
                                                                             std::string titel, std::string name);
// The list after the removal; an unknown id removes nothing.
std::expected<std::vector<Dokument>, ApiFehler> notfall_dokument_entfernen(tresor::TresorHalter& h,
                                                                           std::string_view id);
std::expected<std::vector<std::uint8_t>, ApiFehler> notfall_dokument_lesen(tresor::TresorHalter& h,
                                                                           std::string_view id);

}  // namespace kv::notfall
