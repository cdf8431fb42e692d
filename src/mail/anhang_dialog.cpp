/*
 * Runs the framework's open or save dialog to its end and turns a failure into the API's error
 * type, passing the chosen paths through unchanged.
 */
#include "mail/anhang_dialog.hpp"

#include "framework/dialog_warten.hpp"

namespace kv::mail {

std::expected<std::vector<std::string>, ApiFehler> anhang_dialog(framework::App& app, const framework::DialogOptionen& o,
                                                                 bool speichern) {
  auto r = framework::dialog_abwarten(app, o, speichern ? framework::DialogArt::speichern : framework::DialogArt::oeffnen);
  if (!r) return std::unexpected(ApiFehler::other(r.error()));
  return std::move(*r);
}

}  // namespace kv::mail
