#pragma once
// The framework's open or save dialog for the attachment commands, waited for
// on the calling task's thread (the dialog itself runs on the UI thread).
#include <expected>
#include <string>
#include <vector>

#include "api/fehler.hpp"
#include "framework/app.hpp"

namespace kv::mail {

// The chosen paths (empty when cancelled); a failed dialog is Other with the
// framework's text.
std::expected<std::vector<std::string>, ApiFehler> anhang_dialog(framework::App& app, const framework::DialogOptionen& o,
                                                                 bool speichern);

}  // namespace kv::mail
