#pragma once
// Saving the printout the page made: a PDF body written where the user
// chooses in a save dialog, always with the extension ".pdf". A name the
// extension changed is shown again when a file of that name exists, so no
// file is replaced without the dialog's own question; the file is written
// through a temporary sibling and a rename.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "framework/app.hpp"

namespace kv::notfall {

// The header name cleaned: no "/", ":", "\" or U+0000, at most 120
// characters; "Notfallblatt.pdf" for an empty one.
std::string vorschlag_bilden(std::string_view name);
// The chosen path with the extension "pdf" (kept when it is one, in any case).
std::string mit_pdf_endung(std::string_view pfad);

// The written path, nothing when the user cancelled.
std::expected<std::optional<std::string>, ApiFehler> notfall_pdf_speichern(framework::App& app,
                                                                           std::span<const std::uint8_t> pdf,
                                                                           std::string_view name);

}  // namespace kv::notfall
