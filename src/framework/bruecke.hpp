#pragma once
// The page-to-command bridge: every call is checked against the admission
// list first; admitted framework operations are answered here, own commands
// go to the application's dispatcher.
#include <functional>
#include <memory>

#include "framework/app.hpp"
#include "framework/aufruf.hpp"
#include "framework/berechtigung.hpp"

namespace kv::framework {

class Bruecke {
 public:
  // The dispatcher: takes an admitted call; false when it does not know the name.
  using Verteiler = std::function<bool(Aufruf&)>;

  Bruecke(App& app, std::shared_ptr<const Zugriffsliste> liste, Verteiler verteiler)
      : app_(app), liste_(std::move(liste)), verteiler_(std::move(verteiler)) {}

  // Runs on the main thread. Answers the call exactly once (now or from a task).
  void aufrufen(Aufruf aufruf);

  const Zugriffsliste& liste() const { return *liste_; }

 private:
  void framework_operation(Aufruf& aufruf, const std::vector<Zulassung>& zulassungen);
  void store_operation(Aufruf& aufruf, std::string_view op, const nlohmann::json& args);
  void dialog(Aufruf& aufruf, DialogOptionen o, bool speichern);

  App& app_;
  std::shared_ptr<const Zugriffsliste> liste_;
  Verteiler verteiler_;
};

}  // namespace kv::framework
