#include "mail/anhang_dialog.hpp"

#include <future>
#include <memory>

namespace kv::mail {

std::expected<std::vector<std::string>, ApiFehler> anhang_dialog(framework::App& app, const framework::DialogOptionen& o,
                                                                 bool speichern) {
  using Antwort = std::expected<std::vector<std::string>, std::string>;
  auto versprechen = std::make_shared<std::promise<Antwort>>();
  auto antwort = versprechen->get_future();
  auto fertig = [versprechen](Antwort r) { versprechen->set_value(std::move(r)); };
  if (speichern)
    app.dialog_speichern(o, std::move(fertig));
  else
    app.dialog_oeffnen(o, std::move(fertig));
  auto r = antwort.get();
  if (!r) return std::unexpected(ApiFehler::other(r.error()));
  return std::move(*r);
}

}  // namespace kv::mail
