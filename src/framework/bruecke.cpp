/*
 * Takes a page's call through admission and the duplicate-key check, then to the built-in
 * operations or the application's dispatcher. Most built-in operations answer before they return;
 * a dialog instead moves the call into a shared holder and answers it from the completion
 * callback. Errors travel back as the answer's text. Aufruf::antworten empties its channel on
 * first use, so a second answer to the same call object does nothing.
 */
#include "framework/bruecke.hpp"

#include "framework/argumente.hpp"
#include "runtime/schranke.hpp"

namespace kv::framework {

void Bruecke::aufrufen(Aufruf aufruf) {
  auto zulassungen = liste_->zulassen(aufruf.befehl, aufruf.fenster, aufruf.lokal);
  // A name nobody registered and one closed to this window get the same text, so the page cannot
  // tell the two apart.
  if (!zulassungen) {
    aufruf.antworten(Antwort::fehler(acl_verweigert(aufruf.befehl)));
    return;
  }
  // Last-key-wins would hide what the page sent: no handler sees such arguments.
  if (aufruf.doppelter_schluessel)
    return aufruf.antworten(Antwort::fehler(argument_doppelt(*aufruf.doppelter_schluessel, aufruf.befehl)));
  // A `|` marks a framework operation, as in `store|get`; a name without one goes to the
  // dispatcher.
  if (aufruf.befehl.find('|') != std::string::npos) {
    // When the operation fails inside the shield, this answer goes out only if none was given
    // before, since the first one emptied the channel.
    if (!runtime::abschirmen(aufruf.befehl, [&] { framework_operation(aufruf, *zulassungen); }))
      aufruf.antworten(Antwort::fehler("Operation " + aufruf.befehl + " failed unexpectedly"));
    return;
  }
  // The name is admitted at this point, so this text means that the list has it but the dispatcher
  // does not.
  if (!verteiler_(aufruf)) aufruf.antworten(Antwort::fehler("Command " + aufruf.befehl + " not found"));
}

namespace {

// A raw body has no named arguments. The empty object is static because the caller keeps the
// returned reference.
const nlohmann::json& argumente(const Aufruf& a) {
  static const nlohmann::json leer = nlohmann::json::object();
  const auto* args = std::get_if<nlohmann::json>(&a.nutzlast);
  return args ? *args : leer;
}

// Answers the value, or the refusal of an argument.
template <class T, class F>
void mit(Aufruf& aufruf, std::expected<T, std::string> arg, F weiter) {
  if (!arg) return aufruf.antworten(Antwort::fehler(std::move(arg).error()));
  // weiter runs before mit returns, so the lambdas passed in may capture locals by reference.
  weiter(std::move(*arg));
}

// Reads `filters` into pairs of name and endings. Absent or null means no filters, while one
// malformed entry refuses the whole argument. `[{"name": "Text", "extensions": ["txt"]}]` gives
// one pair, "Text" with "txt"; an entry without `name` gets an empty one.
std::expected<std::vector<std::pair<std::string, std::vector<std::string>>>, std::string> dialog_filter(
    const nlohmann::json& args, std::string_view op) {
  std::vector<std::pair<std::string, std::vector<std::string>>> filter;
  const auto it = args.is_object() ? args.find("filters") : args.end();
  if (!args.is_object() || it == args.end() || it->is_null()) return filter;
  if (!it->is_array()) return std::unexpected(argument_verweigert("filters", op));
  for (const auto& f : *it) {
    auto name = arg_text_optional(f, "name", op);
    // find is called on objects only. For anything else end() stands in, and the test below
    // refuses the entry before e is read.
    const auto e = f.is_object() ? f.find("extensions") : f.end();
    if (!f.is_object() || !name || e == f.end() || !e->is_array())
      return std::unexpected(argument_verweigert("filters", op));
    std::vector<std::string> endungen;
    for (const auto& endung : *e) {
      if (!endung.is_string()) return std::unexpected(argument_verweigert("filters", op));
      endungen.push_back(endung.get<std::string>());
    }
    filter.emplace_back(name->value_or(""), std::move(endungen));
  }
  return filter;
}

// The fields are read in a fixed order and the first bad one supplies the error. Absent ones
// become an empty text or false.
std::expected<DialogOptionen, std::string> dialog_optionen(const nlohmann::json& args, std::string_view op) {
  DialogOptionen o;
  auto titel = arg_text_optional(args, "title", op);
  if (!titel) return std::unexpected(std::move(titel).error());
  auto pfad = arg_text_optional(args, "defaultPath", op);
  if (!pfad) return std::unexpected(std::move(pfad).error());
  auto mehrfach = arg_wahr_optional(args, "multiple", op);
  if (!mehrfach) return std::unexpected(std::move(mehrfach).error());
  auto ordner = arg_wahr_optional(args, "directory", op);
  if (!ordner) return std::unexpected(std::move(ordner).error());
  auto filter = dialog_filter(args, op);
  if (!filter) return std::unexpected(std::move(filter).error());
  o.titel = titel->value_or("");
  o.standard_pfad = pfad->value_or("");
  o.mehrfach = mehrfach->value_or(false);
  o.ordner = ordner->value_or(false);
  o.filter = std::move(*filter);
  return o;
}

}  // namespace

void Bruecke::framework_operation(Aufruf& aufruf, const std::vector<Zulassung>& zulassungen) {
  // op, name and args all refer into aufruf, so they must not be used once dialog() has moved it
  // away.
  const std::string& op = aufruf.befehl;
  // Argument errors name only this part: `dialog|open` reports `open`.
  const std::string_view name = std::string_view(op).substr(op.find('|') + 1);
  const nlohmann::json& args = argumente(aufruf);
  if (op == "opener|open_url") {
    return mit(aufruf, arg_text(args, "url", name), [&](std::string u) {
      // One admitting entry whose scope allows the URL is enough. An entry without a scope admits
      // the operation but contributes no URL.
      bool erlaubt = false;
      for (const auto& z : zulassungen)
        if (z.url_bereich && liste_->url_erlaubt(*z.url_bereich, u)) erlaubt = true;
      if (!erlaubt) return aufruf.antworten(Antwort::fehler(url_verweigert(u)));
      auto r = app_.url_oeffnen(u);
      aufruf.antworten(r ? Antwort::erfolg(nlohmann::json(nullptr)) : Antwort::fehler(r.error()));
    });
  }
  if (op.starts_with("store|")) return store_operation(aufruf, name, args);
  if (op == "event|emit" || op == "event|emit_to") {
    return mit(aufruf, arg_text(args, "event", name), [&](std::string ereignis) {
      // value() throws on anything but an object, hence the test before it. A missing payload is
      // sent as null.
      const nlohmann::json wert = args.is_object() ? args.value("payload", nlohmann::json(nullptr)) : nullptr;
      if (op == "event|emit") {
        app_.emit(ereignis, wert);
        return aufruf.antworten(Antwort::erfolg(nullptr));
      }
      // The target is checked before anything is sent, so a bad one leaves no event behind.
      mit(aufruf, arg_text(args, "target", name), [&](std::string ziel) {
        app_.emit_an(ziel, ereignis, wert);
        aufruf.antworten(Antwort::erfolg(nullptr));
      });
    });
  }
  // Listening needs nothing here: events reach every window with a bridge,
  // and the page keeps its own listeners.
  if (op == "event|listen" || op == "event|unlisten") return aufruf.antworten(Antwort::erfolg(nullptr));
  if (op.starts_with("window|")) {
    // The label is the calling window's own. The arguments go on as they came, and a refusal of
    // them comes back in r.
    auto r = app_.fenster_operation(aufruf.fenster, name, args);
    return aufruf.antworten(r ? Antwort::erfolg(AntwortJson(*r)) : Antwort::fehler(r.error()));
  }
  // Whether to save is worked out as an argument, before dialog() moves the call that op refers
  // to.
  if (op == "dialog|open" || op == "dialog|save")
    return mit(aufruf, dialog_optionen(args, name),
               [&](DialogOptionen o) { dialog(aufruf, std::move(o), op == "dialog|save"); });
  if (op == "notification|notify" || op == "notification|show") {
    auto titel = arg_text(args, "title", name);
    auto text = arg_text_optional(args, "body", name);
    if (!titel) return aufruf.antworten(Antwort::fehler(std::move(titel).error()));
    if (!text) return aufruf.antworten(Antwort::fehler(std::move(text).error()));
    auto r = app_.benachrichtigung(*titel, text->value_or(""));
    return aufruf.antworten(r ? Antwort::erfolg(nullptr) : Antwort::fehler(r.error()));
  }
  // Permission questions are answered as granted without asking the app.
  if (op == "notification|is_permission_granted") return aufruf.antworten(Antwort::erfolg(true));
  if (op == "notification|request_permission" || op == "notification|permission_state" ||
      op == "notification|check_permissions")
    return aufruf.antworten(Antwort::erfolg("granted"));
  if (op == "app|version") return aufruf.antworten(Antwort::erfolg(KV_VERSION));
  if (op == "app|name") return aufruf.antworten(Antwort::erfolg("Korvane Download"));
  if (op == "app|identifier") return aufruf.antworten(Antwort::erfolg("ch.korvane.download"));
  aufruf.antworten(Antwort::fehler("Operation " + op + " is not available in this window back end"));
}

void Bruecke::store_operation(Aufruf& aufruf, std::string_view op, const nlohmann::json& args) {
  // The store is fetched before op is looked at, so its failure answers any store operation, even
  // an unknown one.
  auto store = app_.store();
  if (!store) return aufruf.antworten(Antwort::fehler(store.error()));
  auto& s = **store;
  if (op == "get" || op == "set" || op == "has" || op == "delete") {
    return mit(aufruf, arg_text(args, "key", op), [&](std::string k) {
      if (op == "get") {
        auto v = s.get(k);
        // The second element tells a stored null from a missing key: [null, true] against [null,
        // false].
        return aufruf.antworten(Antwort::erfolg(nlohmann::json::array({v.value_or(nullptr), v.has_value()})));
      }
      if (op == "set") {
        s.set(k, args.value("value", nlohmann::json(nullptr)));  // args is an object: the key was there
        return aufruf.antworten(Antwort::erfolg(nullptr));
      }
      // Only `has` and `delete` get here; `get` and `set` returned above.
      aufruf.antworten(Antwort::erfolg(op == "has" ? s.has(k) : s.loeschen(k)));
    });
  }
  if (op == "keys") return aufruf.antworten(Antwort::erfolg(s.keys()));
  if (op == "length") return aufruf.antworten(Antwort::erfolg(s.laenge()));
  if (op == "clear" || op == "reset") {
    s.leeren();
    return aufruf.antworten(Antwort::erfolg(nullptr));
  }
  if (op == "save") {
    auto r = s.speichern();
    return aufruf.antworten(r ? Antwort::erfolg(nullptr) : Antwort::fehler(r.error()));
  }
  // The store was already obtained above, so these have nothing left to do.
  if (op == "load" || op == "get_store" || op == "reload") return aufruf.antworten(Antwort::erfolg(0));
  aufruf.antworten(Antwort::fehler("Operation store|" + std::string(op) + " is not available in this window back end"));
}

// The dialog may finish after aufrufen has returned and its local call is gone, so the call moves
// to the heap, shared to keep the callback copyable. The callback also holds `this`: the bridge
// must outlive an open dialog.
void Bruecke::dialog(Aufruf& aufruf, DialogOptionen o, bool speichern) {
  auto kanal = std::make_shared<Aufruf>(std::move(aufruf));
  auto fertig = [this, kanal, speichern, mehrfach = o.mehrfach](std::expected<std::vector<std::string>, std::string> r) {
    if (!r) return kanal->antworten(Antwort::fehler(r.error()));
    // The app is told the chosen paths before the page gets them, so the page cannot use one that
    // the app has not been told of.
    if (speichern && !r->empty()) app_.speicherpfad_merken(r->front());
    if (!speichern)
      for (const auto& pfad : *r) app_.oeffnungspfad_merken(pfad);
    // A cancelled dialog answers null, whether one or several were asked for.
    if (r->empty()) return kanal->antworten(Antwort::erfolg(AntwortJson(nullptr)));
    // `multiple` decides the form, not the number of paths: one chosen file is ["/a"] with it and
    // "/a" without.
    kanal->antworten(Antwort::erfolg(mehrfach ? AntwortJson(*r) : AntwortJson(r->front())));
  };
  if (speichern)
    app_.dialog_speichern(o, std::move(fertig));
  else
    app_.dialog_oeffnen(o, std::move(fertig));
}

}  // namespace kv::framework
