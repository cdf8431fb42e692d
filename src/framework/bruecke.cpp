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
  if (op == "event|emit" || op == "event|emit_to") {
    const auto* ereignis = argument(aufruf, "event");
    const auto* nutzlast = argument(aufruf, "payload");
    const auto* ziel = argument(aufruf, "target");
    if (!ereignis || !ereignis->is_string())
      return aufruf.antworten(Antwort::fehler("invalid args `event` for command `" + op.substr(6) + "`"));
    const nlohmann::json wert = nutzlast ? *nutzlast : nlohmann::json(nullptr);
    if (op == "event|emit_to" && ziel && ziel->is_string())
      app_.emit_an(ziel->get<std::string>(), ereignis->get<std::string>(), wert);
    else
      app_.emit(ereignis->get<std::string>(), wert);
    return aufruf.antworten(Antwort::erfolg(nullptr));
  }
  // Listening needs nothing here: events reach every window with a bridge,
  // and the page keeps its own listeners.
  if (op == "event|listen" || op == "event|unlisten") return aufruf.antworten(Antwort::erfolg(nullptr));
  if (op.starts_with("window|")) {
    const auto* args = std::get_if<nlohmann::json>(&aufruf.nutzlast);
    auto r = app_.fenster_operation(aufruf.fenster, std::string_view(op).substr(7),
                                    args ? *args : nlohmann::json::object());
    return aufruf.antworten(r ? Antwort::erfolg(AntwortJson(*r)) : Antwort::fehler(r.error()));
  }
  if (op == "dialog|open" || op == "dialog|save") return dialog(aufruf, op == "dialog|save");
  if (op == "notification|notify" || op == "notification|show") {
    const auto* titel = argument(aufruf, "title");
    const auto* text = argument(aufruf, "body");
    auto r = app_.benachrichtigung(titel && titel->is_string() ? titel->get<std::string>() : "",
                                   text && text->is_string() ? text->get<std::string>() : "");
    return aufruf.antworten(r ? Antwort::erfolg(nullptr) : Antwort::fehler(r.error()));
  }
  if (op == "notification|is_permission_granted") return aufruf.antworten(Antwort::erfolg(true));
  if (op == "notification|request_permission" || op == "notification|permission_state" ||
      op == "notification|check_permissions")
    return aufruf.antworten(Antwort::erfolg("granted"));
  if (op == "app|version") return aufruf.antworten(Antwort::erfolg(KV_VERSION));
  if (op == "app|name") return aufruf.antworten(Antwort::erfolg("Korvane Download"));
  if (op == "app|identifier") return aufruf.antworten(Antwort::erfolg("ch.korvane.download"));
  aufruf.antworten(Antwort::fehler("Operation " + op + " is not available in this window back end"));
}

void Bruecke::dialog(Aufruf& aufruf, bool speichern) {
  DialogOptionen o;
  const auto* args = std::get_if<nlohmann::json>(&aufruf.nutzlast);
  if (args && args->is_object()) {
    const auto& a = *args;
    if (a.contains("title") && a["title"].is_string()) o.titel = a["title"].get<std::string>();
    if (a.contains("defaultPath") && a["defaultPath"].is_string()) o.standard_pfad = a["defaultPath"].get<std::string>();
    o.mehrfach = a.value("multiple", false) == true;
    o.ordner = a.value("directory", false) == true;
    if (a.contains("filters") && a["filters"].is_array())
      for (const auto& f : a["filters"]) {
        if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
        std::vector<std::string> endungen;
        for (const auto& e : f["extensions"])
          if (e.is_string()) endungen.push_back(e.get<std::string>());
        o.filter.emplace_back(f.value("name", std::string()), std::move(endungen));
      }
  }
  auto kanal = std::make_shared<Aufruf>(std::move(aufruf));
  auto fertig = [this, kanal, speichern, mehrfach = o.mehrfach](std::expected<std::vector<std::string>, std::string> r) {
    if (!r) return kanal->antworten(Antwort::fehler(r.error()));
    if (speichern && !r->empty()) app_.speicherpfad_merken(r->front());
    // A cancelled dialog answers null, whether one or several were asked for.
    if (r->empty()) return kanal->antworten(Antwort::erfolg(AntwortJson(nullptr)));
    kanal->antworten(Antwort::erfolg(mehrfach ? AntwortJson(*r) : AntwortJson(r->front())));
  };
  if (speichern)
    app_.dialog_speichern(o, std::move(fertig));
  else
    app_.dialog_oeffnen(o, std::move(fertig));
}

}  // namespace kv::framework
