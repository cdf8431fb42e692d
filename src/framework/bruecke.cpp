#include "framework/bruecke.hpp"

namespace kv::framework {

void Bruecke::aufrufen(Aufruf aufruf) {
  auto zulassungen = liste_->zulassen(aufruf.befehl, aufruf.fenster, aufruf.lokal);
  if (!zulassungen) {
    aufruf.antworten(Antwort::fehler(acl_verweigert(aufruf.befehl)));
    return;
  }
  if (aufruf.befehl.find('|') != std::string::npos) {
    framework_operation(aufruf, *zulassungen);
    return;
  }
  if (!verteiler_(aufruf)) aufruf.antworten(Antwort::fehler("Command " + aufruf.befehl + " not found"));
}

namespace {

const nlohmann::json* argument(const Aufruf& a, const char* key) {
  const auto* args = std::get_if<nlohmann::json>(&a.nutzlast);
  if (!args || !args->is_object()) return nullptr;
  auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

}  // namespace

void Bruecke::framework_operation(Aufruf& aufruf, const std::vector<Zulassung>& zulassungen) {
  const std::string& op = aufruf.befehl;
  if (op == "opener|open_url") {
    const auto* url = argument(aufruf, "url");
    if (!url || !url->is_string()) return aufruf.antworten(Antwort::fehler("invalid args `url` for command `open_url`"));
    const std::string u = url->get<std::string>();
    bool erlaubt = false;
    for (const auto& z : zulassungen)
      if (z.url_bereich && liste_->url_erlaubt(*z.url_bereich, u)) erlaubt = true;
    if (!erlaubt) return aufruf.antworten(Antwort::fehler(url_verweigert(u)));
    auto r = app_.url_oeffnen(u);
    return aufruf.antworten(r ? Antwort::erfolg(nlohmann::json(nullptr)) : Antwort::fehler(r.error()));
  }
  if (op.starts_with("store|")) {
    auto store = app_.store();
    if (!store) return aufruf.antworten(Antwort::fehler(store.error()));
    auto& s = **store;
    const auto* key = argument(aufruf, "key");
    std::string k = key && key->is_string() ? key->get<std::string>() : "";
    if (op == "store|get") {
      auto v = s.get(k);
      return aufruf.antworten(Antwort::erfolg(nlohmann::json::array({v.value_or(nullptr), v.has_value()})));
    }
    if (op == "store|set") {
      const auto* v = argument(aufruf, "value");
      s.set(k, v ? *v : nlohmann::json(nullptr));
      return aufruf.antworten(Antwort::erfolg(nullptr));
    }
    if (op == "store|has") return aufruf.antworten(Antwort::erfolg(s.has(k)));
    if (op == "store|delete") return aufruf.antworten(Antwort::erfolg(s.loeschen(k)));
    if (op == "store|keys") return aufruf.antworten(Antwort::erfolg(s.keys()));
    if (op == "store|length") return aufruf.antworten(Antwort::erfolg(s.laenge()));
    if (op == "store|clear" || op == "store|reset") {
      s.leeren();
      return aufruf.antworten(Antwort::erfolg(nullptr));
    }
    if (op == "store|save") {
      auto r = s.speichern();
      return aufruf.antworten(r ? Antwort::erfolg(nullptr) : Antwort::fehler(r.error()));
    }
    if (op == "store|load" || op == "store|get_store" || op == "store|reload")
      return aufruf.antworten(Antwort::erfolg(0));
  }
  if (op == "event|emit") {
    const auto* ereignis = argument(aufruf, "event");
    const auto* nutzlast = argument(aufruf, "payload");
    if (ereignis && ereignis->is_string())
      app_.emit(ereignis->get<std::string>(), nutzlast ? *nutzlast : nlohmann::json(nullptr));
    return aufruf.antworten(Antwort::erfolg(nullptr));
  }
  aufruf.antworten(Antwort::fehler("Operation " + op + " is not available in this window back end"));
}

}  // namespace kv::framework
