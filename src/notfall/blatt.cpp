/*
 * Converts the sheet, its documents and the PIN action between C++ records and JSON. A record has
 * a NAME and a method felder that hands each field with its name to a visitor, so one field list
 * serves three visitors: one collects names, one fills fields, one writes them. Reading first
 * collects the names, then matches them to the JSON values, then fills a default record. Nested
 * records repeat this, and errors come back as text that grows on the way out.
 */
#include "notfall/blatt.hpp"

#include <algorithm>

#include <openssl/crypto.h>

#include "util/json_strikt.hpp"
#include "util/leerraum.hpp"

namespace kv::notfall {
namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// NAME is what marks a record; types without it are treated as lists, optionals or plain values.
template <class T>
concept Satz = requires { T::NAME; };

template <class T> struct ist_liste : std::false_type {};
template <class T> struct ist_liste<std::vector<T>> : std::true_type {};
template <class T> struct ist_optional : std::false_type {};
template <class T> struct ist_optional<std::optional<T>> : std::true_type {};

// A record without PFLICHT may lack fields, which then keep their defaults.
template <class T>
constexpr bool alle_pflicht() {
  if constexpr (requires { T::PFLICHT; })
    return T::PFLICHT;
  else
    return false;
}

// The names of the fields that are read, in order.
struct Namen {
  // The order is that of felder and also gives the positions when a record comes as an array.
  std::vector<std::string_view> liste;
  template <class W> void operator()(std::string_view n, W&) { liste.push_back(n); }
  void operator()(std::string_view, bool&, NurSchreiben) {}
};

template <Satz T>
std::vector<std::string_view> feldnamen() {
  // A default record exists only so that felder can be called on it.
  T t{};
  Namen n;
  t.felder(n);
  return n.liste;
}

template <Satz T>
std::expected<T, std::string> satz_lesen(const Json& v);

// Fills one field per call. The values are pointers into the parsed JSON, which must outlive the
// reader.
class Leser {
 public:
  Leser(std::string_view satz, std::vector<std::pair<std::string_view, const Json*>> werte)
      : satz_(satz), werte_(std::move(werte)) {}

  template <class W> void operator()(std::string_view name, W& ziel) {
    // The first error stays; later fields are skipped, so the message names the earliest fault.
    if (!fehler.empty()) return;
    const Json* v = wert(name);
    // A null pointer means the field is absent. A JSON null is a present value and goes on to
    // lesen, where an optional takes it as empty.
    if (!v) {
      if (pflicht) fehler = "missing field `" + std::string(name) + "` in struct " + std::string(satz_);
      return;
    }
    auto r = lesen<W>(*v);
    if (r) {
      ziel = std::move(*r);
      return;
    }
    // Each enclosing record appends its own part, so the message runs from the innermost field
    // outwards.
    fehler = r.error() + " at field `" + std::string(name) + "` of struct " + std::string(satz_);
  }
  // Write-only flags are derived values; whatever the input says about them is ignored.
  void operator()(std::string_view, bool&, NurSchreiben) {}

  bool pflicht = false;
  std::string fehler;

 private:
  const Json* wert(std::string_view name) const {
    for (const auto& [n, w] : werte_)
      if (n == name) return w;
    return nullptr;
  }

  // Picks the conversion by type. Lists and optionals must hold records, as their contents go
  // through satz_lesen; one bad element fails the whole list.
  template <class W> static std::expected<W, std::string> lesen(const Json& v) {
    if constexpr (Satz<W>) {
      return satz_lesen<W>(v);
    } else if constexpr (ist_liste<W>::value) {
      using E = typename W::value_type;
      if (!v.is_array()) return std::unexpected(json::falscher_typ(v, "a sequence"));
      W out;
      for (const auto& e : v) {
        auto r = satz_lesen<E>(e);
        if (!r) return std::unexpected(r.error());
        out.push_back(std::move(*r));
      }
      return out;
    } else if constexpr (ist_optional<W>::value) {
      if (v.is_null()) return W{};
      auto r = satz_lesen<typename W::value_type>(v);
      if (!r) return std::unexpected(r.error());
      return W(std::move(*r));
    } else {
      return json::lesen<W>(v);
    }
  }

  std::string_view satz_;
  std::vector<std::pair<std::string_view, const Json*>> werte_;
};

template <Satz T>
std::expected<T, std::string> satz_lesen(const Json& v) {
  // Takes an object by names or an array by positions. For Ablage, [1] sets schema and leaves the
  // list empty, while [1, [], 0] fails because three values meet two fields.
  const auto namen = feldnamen<T>();
  std::vector<std::pair<std::string_view, const Json*>> werte;
  if (v.is_object()) {
    for (auto n : namen) {
      // Only known names are looked up, so other keys of the object have no effect.
      auto it = v.find(std::string(n));
      werte.emplace_back(n, it == v.end() ? nullptr : &*it);
    }
  } else if (v.is_array()) {
    if (v.size() > namen.size() || (alle_pflicht<T>() && v.size() != namen.size()))
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected struct " + std::string(T::NAME) +
                             " with " + std::to_string(namen.size()) + " elements");
    for (std::size_t i = 0; i < namen.size(); ++i) werte.emplace_back(namen[i], i < v.size() ? &v[i] : nullptr);
  } else {
    return std::unexpected(json::falscher_typ(v, "struct " + std::string(T::NAME)));
  }
  T t{};
  Leser l(T::NAME, std::move(werte));
  l.pflicht = alle_pflicht<T>();
  t.felder(l);
  if (!l.fehler.empty()) return std::unexpected(std::move(l.fehler));
  return t;
}

// The ordered JSON type keeps the members in the order of felder, which dokumente_schreiben
// depends on.
struct Schreiber {
  OJson ziel = OJson::object();
  template <class W> void operator()(std::string_view name, W& wert) {
    if constexpr (Satz<W>) {
      ziel[std::string(name)] = satz_json(wert);
    } else if constexpr (ist_liste<W>::value) {
      OJson liste = OJson::array();
      for (auto& e : wert) liste.push_back(satz_json(e));
      ziel[std::string(name)] = std::move(liste);
    } else if constexpr (ist_optional<W>::value) {
      // An empty optional leaves its member out instead of writing null.
      if (wert) ziel[std::string(name)] = satz_json(*wert);
    } else {
      ziel[std::string(name)] = wert;
    }
  }
  void operator()(std::string_view name, bool& wert, NurSchreiben) { ziel[std::string(name)] = wert; }

  // Takes a mutable record because felder hands out mutable references for the reader too. Writing
  // only reads them, so the callers' const_cast changes nothing.
  template <Satz T> static OJson satz_json(T& t) {
    Schreiber s;
    t.felder(s);
    return std::move(s.ziel);
  }
};

// No indentation, non-ASCII left as UTF-8, and invalid bytes replaced, where the default handler
// would throw.
std::string kompakt(const OJson& j) { return j.dump(-1, ' ', false, OJson::error_handler_t::replace); }

// On failure it returns JSON null, which the text "null" yields as well, so callers must test
// fehler and not the value.
Json ganz_parsen(std::string_view text, std::string& fehler) {
  auto j = json::parsen_strikt(text);
  if (!j) {
    fehler = j.error();
    return nullptr;
  }
  return std::move(*j);
}

// The envelope of the stored text; schema must fit its type, but its number is not compared with
// anything.
struct Ablage {
  static constexpr std::string_view NAME = "Ablage";
  std::uint32_t schema = 0;
  std::vector<Blatt> blaetter;
  template <class V> void felder(V& v) { v("schema", schema), v("blaetter", blaetter); }
};

}  // namespace

std::expected<Blatt, std::string> blatt_lesen(const Json& v) { return satz_lesen<Blatt>(v); }

std::expected<PinAktion, std::string> pin_aktion_lesen(const Json& v) {
  if (!v.is_object()) return std::unexpected(json::falscher_typ(v, "internally tagged enum PinAktion"));
  auto art = v.find("art");
  if (art == v.end()) return std::unexpected(std::string("missing field `art` of internally tagged enum PinAktion"));
  // A tag that is no string leaves a null pointer and ends in the unknown variant error below.
  const std::string* a = art->is_string() ? art->get_ptr<const std::string*>() : nullptr;
  if (a && *a == "behalten") return PinAktion{PinAktion::Art::Behalten, {}};
  if (a && *a == "entfernen") return PinAktion{PinAktion::Art::Entfernen, {}};
  if (a && *a == "neu") {
    // Only "neu" looks at "pin"; the other two ignore it.
    auto pin = v.find("pin");
    if (pin == v.end()) return std::unexpected(std::string("missing field `pin` in struct variant PinAktion::Neu"));
    auto text = json::lesen<std::string>(*pin);
    if (!text) return std::unexpected(text.error() + " at field `pin` of struct variant PinAktion::Neu");
    return PinAktion{PinAktion::Art::Neu, std::move(*text)};
  }
  return std::unexpected("unknown variant " + art->dump() +
                         " of internally tagged enum PinAktion, expected one of `behalten`, `entfernen`, `neu`");
}

std::expected<std::optional<Blatt>, std::string> ablage_lesen(std::string_view text) {
  std::string fehler;
  Json j = ganz_parsen(text, fehler);
  if (!fehler.empty()) return std::unexpected(std::move(fehler));
  auto a = satz_lesen<Ablage>(j);
  if (!a) return std::unexpected(a.error());
  // All sheets have been parsed by now, though only the first is returned. The text "{}" also ends
  // here, as no sheet.
  if (a->blaetter.empty()) return std::optional<Blatt>{};
  return std::optional<Blatt>(std::move(a->blaetter.front()));
}

std::string ablage_schreiben(const Blatt& b) {
  OJson a = OJson::object();
  a["schema"] = 1;
  a["blaetter"] = OJson::array({Schreiber::satz_json(const_cast<Blatt&>(b))});
  return kompakt(a);
}

std::expected<std::vector<Dokument>, std::string> dokumente_lesen(std::string_view text) {
  if (leerraum::unicode_trimmen(text).empty()) return std::vector<Dokument>{};
  std::string fehler;
  Json j = ganz_parsen(text, fehler);
  if (!fehler.empty()) return std::unexpected(std::move(fehler));
  if (!j.is_array()) return std::unexpected(json::falscher_typ(j, "a sequence of struct Dokument"));
  std::vector<Dokument> out;
  for (const auto& e : j) {
    // Stricter than satz_lesen, which would also take a document given as an array.
    if (!e.is_object()) return std::unexpected(json::falscher_typ(e, "struct Dokument"));
    auto d = satz_lesen<Dokument>(e);
    if (!d) return std::unexpected(d.error());
    out.push_back(std::move(*d));
  }
  return out;
}

// Each document is written with an empty "daten", its last member, and the
// contents are put in its place: the large texts are not copied into JSON
// values and the result is written into a buffer of its size.
std::string dokumente_schreiben(const std::vector<Dokument>& liste) {
  // True for text that JSON can quote unchanged, such as Base64; also true for an empty text.
  auto einfach = [](std::string_view t) {
    return std::ranges::all_of(t, [](char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; });
  };
  std::vector<std::string> teile;
  std::size_t groesse = 2;
  for (const auto& d : liste) {
    Dokument kopf{.id = d.id, .titel = d.titel, .name = d.name, .typ = d.typ, .daten = {}};
    std::string k = kompakt(Schreiber::satz_json(kopf));
    // The head ends in "daten":""} and loses three characters, leaving the colon last. This needs
    // daten to be the last field in felder.
    k.resize(k.size() - 3);  // without "" and the closing brace
    // An empty part means that the contents are taken straight from the list. Escaped text has at
    // least its two quotes, so the two cases cannot be confused.
    std::string daten = einfach(d.daten) ? std::string() : kompakt(OJson(d.daten));
    // The first 2 stands for the quotes, the last for the closing brace and a comma.
    groesse += k.size() + (daten.empty() ? d.daten.size() + 2 : daten.size()) + 2;
    teile.push_back(std::move(k));
    teile.push_back(std::move(daten));
  }
  std::string out;
  out.reserve(groesse);
  out += '[';
  for (std::size_t i = 0; i < liste.size(); ++i) {
    if (i > 0) out += ',';
    out += teile[2 * i];
    if (teile[2 * i + 1].empty()) {
      out += '"';
      out += liste[i].daten;
      out += '"';
    } else {
      out += teile[2 * i + 1];
    }
    out += '}';
  }
  out += ']';
  return out;
}

std::string blatt_json_schreiben(const Blatt& b) { return kompakt(Schreiber::satz_json(const_cast<Blatt&>(b))); }

Blatt blatt_fuer_seite(Blatt b) {
  // Must run before the PIN is reset below, or the flag would always be false.
  b.pinGesetzt = b.pin.has_value();
  bool telefon = false;
  for (const auto& k : b.kontakte) telefon = telefon || !k.telefon.empty();
  // One of the two names and one contact with a telephone number are enough; both names without a
  // number are not.
  b.vollstaendig = (!b.person.vorname.empty() || !b.person.nachname.empty()) && telefon;
  // The page learns only that a PIN is set, not its stored hash.
  b.pin.reset();
  return b;
}


}  // namespace kv::notfall
