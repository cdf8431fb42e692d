/*
 * Turns the callback form of the dialogs into a call that blocks until the result is there,
 * whether paths or an error.
 */
#include "framework/dialog_warten.hpp"

#include <future>
#include <memory>

namespace kv::framework {

std::expected<std::vector<std::string>, std::string> dialog_abwarten(App& app, const DialogOptionen& o, DialogArt art) {
  using Antwort = std::expected<std::vector<std::string>, std::string>;
  // A promise cannot be copied; sharing it keeps the callback copyable.
  auto versprechen = std::make_shared<std::promise<Antwort>>();
  auto antwort = versprechen->get_future();
  auto fertig = [versprechen](Antwort r) { versprechen->set_value(std::move(r)); };
  if (art == DialogArt::speichern)
    app.dialog_speichern(o, std::move(fertig));
  else
    app.dialog_oeffnen(o, std::move(fertig));
  return antwort.get();
}

}  // namespace kv::framework
