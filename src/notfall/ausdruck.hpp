#pragma once
// Saving the printout the page made, and a copy of an attached document: the
// bytes written where the user chooses in a save dialog, always with the
// extension of their kind (".pdf" for the printout). A name the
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
#include "tresor/zustand.hpp"

namespace kv::notfall {

// The header name cleaned: no "/", ":", "\" or U+0000, at most 120
// characters; "Notfallblatt.pdf" for an empty one.
std::string vorschlag_bilden(std::string_view name);
// The chosen path with the extension `gewuenscht` (kept when it is one, or
// `auch`, in any case).
std::string mit_endung(std::string_view pfad, std::string_view gewuenscht, std::string_view auch = "");
std::string mit_pdf_endung(std::string_view pfad);

// The written path, nothing when the user cancelled.
std::expected<std::optional<std::string>, ApiFehler> notfall_pdf_speichern(framework::App& app,
                                                                           std::span<const std::uint8_t> pdf,
                                                                           std::string_view name);

// A copy of an attached document under its name, with the extension of its
// type; nothing when the user cancelled.
std::expected<std::optional<std::string>, ApiFehler> notfall_dokument_speichern(framework::App& app,
                                                                                 tresor::TresorHalter& h,
                                                                                 std::string_view id);

}  // namespace kv::notfall
