/*
 * Carries out the page's remote-help commands: it reads their JSON arguments, checks them and
 * passes the result to the control and notice functions. An argument of the wrong shape gives an
 * argument error naming the key and the command, while a well-formed request that is refused gives
 * an error in two languages. The commands share one grant, the screen area that may be controlled:
 * hilfe_steuerung sets or ends it, and hilfe_eingabe sends nothing without it.
 */
#include "hilfe/befehle.hpp"

#include "basis/sprache.hpp"
#include "hilfe/hinweis.hpp"
#include "util/ergebnis.hpp"

namespace kv::hilfe {

namespace {

using Json = nlohmann::json;

// Reads one required key as T. C++ counts bool as an integral type, so it is excluded by hand and
// takes the general reader along with strings and doubles.
template <class T>
std::expected<T, std::string> feld(const Json& e, const char* key) {
  auto it = e.find(key);
  if (it == e.end()) return std::unexpected(std::string("missing field `") + key + "`");
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
    return json::ganzzahl_lesen<T>(*it);
  else
    return json::lesen<T>(*it);
}

// The key "t" selects the kind of event, and just the members of that kind are filled; the others
// keep their defaults. For example {"t":"k","k":"a","d":true} becomes a Taste event with name "a"
// and gedrueckt true. Further keys are ignored.
std::expected<Eingabe, std::string> eingabe_lesen(const Json& e) {
  if (!e.is_object()) return std::unexpected(json::falscher_typ(e, "an input event"));
  KV_TRY_ASSIGN(auto t, feld<std::string>(e, "t"));
  Eingabe ein;
  if (t == "m") {
    ein.art = Eingabe::Art::Zeiger;
    KV_TRY_ASSIGN(ein.x, feld<double>(e, "x"));
    KV_TRY_ASSIGN(ein.y, feld<double>(e, "y"));
  } else if (t == "b") {
    ein.art = Eingabe::Art::Knopf;
    KV_TRY_ASSIGN(auto b, feld<std::uint8_t>(e, "b"));
    ein.knopf = b;
    KV_TRY_ASSIGN(ein.gedrueckt, feld<bool>(e, "d"));
  } else if (t == "w") {
    ein.art = Eingabe::Art::Rad;
    KV_TRY_ASSIGN(ein.dx, feld<std::int32_t>(e, "dx"));
    KV_TRY_ASSIGN(ein.dy, feld<std::int32_t>(e, "dy"));
  } else if (t == "k") {
    ein.art = Eingabe::Art::Taste;
    KV_TRY_ASSIGN(ein.name, feld<std::string>(e, "k"));
    KV_TRY_ASSIGN(ein.gedrueckt, feld<bool>(e, "d"));
  } else {
    return std::unexpected("unknown variant `" + t + "`, expected one of `m`, `b`, `w`, `k`");
  }
  return ein;
}

// There are three results: an error for a malformed area, an empty optional for a missing or null
// one, and the area itself. The position is signed because a monitor can lie left of or above the
// origin. The size limits are left to hilfe_steuerung.
std::expected<std::optional<Bereich>, std::string> bereich_lesen(const Json* v) {
  if (!v || v->is_null()) return std::optional<Bereich>();
  if (!v->is_object()) return std::unexpected(json::falscher_typ(*v, "a screen area"));
  Bereich b;
  KV_TRY_ASSIGN(b.x, feld<std::int32_t>(*v, "x"));
  KV_TRY_ASSIGN(b.y, feld<std::int32_t>(*v, "y"));
  KV_TRY_ASSIGN(b.breite, feld<std::uint32_t>(*v, "breite"));
  KV_TRY_ASSIGN(b.hoehe, feld<std::uint32_t>(*v, "hoehe"));
  return std::optional<Bereich>(b);
}

app::BefehlFehler argument(app::Befehlskontext& k, std::string_view key, const std::string& grund) {
  return app::BefehlFehler::rahmen(app::argument_fehler(key, k.aufruf.befehl, grund));
}

}  // namespace

std::expected<std::vector<Eingabe>, std::string> eingaben_lesen(const Json& liste) {
  if (!liste.is_array()) return std::unexpected(json::falscher_typ(liste, "a sequence"));
  std::vector<Eingabe> out;
  out.reserve(liste.size());
  for (const auto& e : liste) {
    KV_TRY_ASSIGN(auto ein, eingabe_lesen(e));
    out.push_back(std::move(ein));
  }
  return out;
}

// Whether input can be sent, without making a device: a device's calls on the
// connection the devices share would race the input thread's.
std::expected<void, std::string> steuerung_pruefen() { return platform::x11_eingabe_vorbereiten(); }

// Unavailable control is an answer here and not a failed command: the page gets "moeglich" false
// with the reason in "grund".
app::BefehlErgebnis hilfe_steuerung_moeglich(app::Befehlskontext&) {
  auto r = steuerung_pruefen();
  framework::AntwortJson j = framework::AntwortJson::object();
  j["moeglich"] = r.has_value();
  j["grund"] = r ? std::string() : text_nach_sprache("Fernsteuerung ist nicht möglich: ", "Remote control is not possible: ") + r.error();
  return app::ok(std::move(j));
}

app::BefehlErgebnis hilfe_steuerung(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto roh, k.arg_optional<Json>("bereich"));
  auto bereich = bereich_lesen(roh ? &*roh : nullptr);
  if (!bereich) return std::unexpected(argument(k, "bereich", bereich.error()));
  // No area means that control is withdrawn. The outer level of bereich is the error checked
  // above, the inner one says whether an area was given.
  if (!*bereich) {
    hilfe_steuerung_beenden();
    return app::ok();
  }
  const Bereich& b = **bereich;
  // A refused area returns before freigabe_setzen, so an earlier grant stays as it was.
  if (b.breite == 0 || b.breite > BEREICH_MAX || b.hoehe == 0 || b.hoehe > BEREICH_MAX)
    return std::unexpected(ApiFehler::other("Ungültiger Bildschirmbereich.", "Invalid screen area."));
  freigabe_setzen(b);
  return app::ok();
}

// Control ends before the event goes out, so the page hears of it when the grant is already gone.
app::BefehlErgebnis hilfe_steuerung_entziehen(app::Befehlskontext& k) {
  hilfe_steuerung_beenden();
  hilfe_ereignis_senden(k.app, "hilfe-steuerung-entzogen");
  return app::ok();
}

// The list is parsed before the grant is looked up, so a malformed list gives an argument error
// even when control is not allowed.
app::BefehlErgebnis hilfe_eingabe(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto liste, k.arg<Json>("eingaben"));
  auto eingaben = eingaben_lesen(liste);
  if (!eingaben) return std::unexpected(argument(k, "eingaben", eingaben.error()));
  // Read once into a copy, so the check and the sending use the same area even if the grant
  // changes meanwhile.
  const auto bereich = freigabe();
  if (!bereich) return std::unexpected(ApiFehler::other("Steuerung ist nicht erlaubt.", "Control is not allowed."));
  // Events beyond the limit are dropped without an error. The cut comes before the filter, so
  // events that are then rejected still count towards the limit.
  if (eingaben->size() > EINGABEN_MAX) eingaben->resize(EINGABEN_MAX);
  std::erase_if(*eingaben, [](const Eingabe& e) { return !eingabe_angenommen(e); });
  if (!eingaben->empty()) eingaben_senden(std::move(*eingaben), *bereich);
  return app::ok();
}

app::BefehlErgebnis hilfe_bildschirme(app::Befehlskontext& k) {
  framework::AntwortJson liste = framework::AntwortJson::array();
  auto monitore = k.app.monitore();
  // When the monitors can't be read the page gets an empty list, not an error.
  if (!monitore) return app::ok(std::move(liste));
  const auto primaer = k.app.primaermonitor();
  for (const auto& m : *monitore) {
    framework::AntwortJson j = framework::AntwortJson::object();
    j["name"] = m.name;
    // The framework's values are logical; times the scale they become physical pixels, so a width
    // of 1280 at scale 2 is reported as 2560.
    j["x"] = m.x * m.skala;
    j["y"] = m.y * m.skala;
    j["breite"] = m.breite * m.skala;
    j["hoehe"] = m.hoehe * m.skala;
    // The primary monitor is recognised by its physical position, not by its name, which can be
    // empty. Mirrored monitors at the same position are therefore both marked, and none is when no
    // primary monitor is known.
    j["primaer"] = primaer && primaer->x * primaer->skala == m.x * m.skala && primaer->y * primaer->skala == m.y * m.skala;
    liste.push_back(std::move(j));
  }
  return app::ok(std::move(liste));
}

app::BefehlErgebnis hilfe_hinweis(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto text, k.arg_optional<std::string>("text"));
  KV_TRY_ASSIGN(auto steuerung, k.arg_optional<bool>("steuerung"));
  auto r = hinweis_zeigen(k.app, text, steuerung.value_or(false));
  if (!r) return std::unexpected(ApiFehler::other(r.error()));
  return app::ok();
}

app::BefehlErgebnis hilfe_not_aus(app::Befehlskontext& k) {
  // Passing k.app selects the overload that takes the app, so this is no recursion; the same holds
  // for hilfe_aufmerksamkeit below.
  hilfe_not_aus(k.app);
  return app::ok();
}

app::BefehlErgebnis hilfe_aufmerksamkeit(app::Befehlskontext& k) {
  hilfe_aufmerksamkeit(k.app);
  return app::ok();
}

}  // namespace kv::hilfe
