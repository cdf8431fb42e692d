/*
 * Parses JSON while refusing repeated keys, and offers typed access to the fields of a record. The
 * parser's events drive a stack of open containers: each finished value goes into the container on
 * top, and the outermost one becomes the result. parsen_strikt fails on the first repeated key,
 * whereas the two "einzeln" functions let parsing go on and afterwards drop or mark only the outer
 * element or member concerned. Syntax errors fail the whole text in all three.
 */
#include "util/json_strikt.hpp"

#include <set>

namespace kv::json {

namespace {

// SAX handler that builds the value like nlohmann's DOM parser but refuses a
// key that appears twice in one object.
class StrengerAufbau {
 public:
  bool null() { return wert(Json(nullptr)); }
  bool boolean(bool b) { return wert(Json(b)); }
  bool number_integer(Json::number_integer_t n) { return wert(Json(n)); }
  bool number_unsigned(Json::number_unsigned_t n) { return wert(Json(n)); }
  bool number_float(Json::number_float_t f, const std::string&) { return wert(Json(f)); }
  bool string(std::string& s) { return wert(Json(std::move(s))); }
  bool binary(Json::binary_t& b) { return wert(Json::binary(std::move(b))); }

  bool start_object(std::size_t) {
    stapel_.push_back({Json::object(), {}});
    return true;
  }
  bool key(std::string& k) {
    auto& e = stapel_.back();
    // The object under construction knows its keys already: no second set of copies.
    if (e.wert.contains(k)) {
      // The element being built is not yet in the outer array, so the array's size is its index:
      // with two elements finished, the third is recorded as 2.
      if (einzeln_ && stapel_.size() >= 2 && stapel_.front().wert.is_array()) {
        // Only the element of the outer array that holds the key is spoilt.
        defekte_.insert(stapel_.front().wert.size());
        e.aktueller_schluessel = std::move(k);
        return true;
      }
      // In {"a":{"x":1,"x":2},"b":3} the repeated "x" spoils "a", the outer key being read; in
      // {"a":1,"a":2} the key itself is recorded.
      if (einzeln_ && stapel_.front().wert.is_object()) {
        // Only the member of the outer object that holds the key (or is the key) is spoilt.
        defekte_namen_.insert(stapel_.size() == 1 ? k : stapel_.front().aktueller_schluessel);
        // The later value will overwrite the earlier one, which does not matter because the whole
        // outer member is removed afterwards.
        e.aktueller_schluessel = std::move(k);
        return true;
      }
      // Reached only without einzeln_: a key needs an open object, so the outermost level is an
      // array or an object and one of the cases above applies.
      fehler_ = "duplicate field `" + k + "`";
      return false;
    }
    e.aktueller_schluessel = std::move(k);
    return true;
  }
  bool end_object() { return schliessen(); }
  bool start_array(std::size_t) {
    stapel_.push_back({Json::array(), {}});
    return true;
  }
  bool end_array() { return schliessen(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (fehler_.empty()) fehler_ = ex.what();
    return false;
  }

  std::string fehler_;
  Json ergebnis_;
  bool einzeln_ = false;
  std::set<std::size_t> defekte_;
  std::set<std::string> defekte_namen_;

 private:
  // One open container. The key is the one whose value comes next, and it stays empty for arrays.
  struct Ebene {
    Json wert;
    std::string aktueller_schluessel;
  };

  // Puts a finished value where it belongs. With no container open it is the whole result; in an
  // object it goes under the last key read, in an array at the end.
  bool wert(Json v) {
    if (stapel_.empty()) {
      ergebnis_ = std::move(v);
      return true;
    }
    auto& e = stapel_.back();
    if (e.wert.is_object())
      e.wert[e.aktueller_schluessel] = std::move(v);
    else
      e.wert.push_back(std::move(v));
    return true;
  }
  bool schliessen() {
    // Moved out before the pop destroys the level; after it the parent is on top and wert stores
    // the container there.
    Json fertig = std::move(stapel_.back().wert);
    stapel_.pop_back();
    return wert(std::move(fertig));
  }

  std::vector<Ebene> stapel_;
};

}  // namespace

std::expected<Json, std::string> parsen_strikt(std::string_view text) {
  StrengerAufbau aufbau;
  // The last argument makes the parser refuse anything but white space after the value.
  bool ok = Json::sax_parse(text.begin(), text.end(), &aufbau, nlohmann::detail::input_format_t::json, true);
  if (!ok) return std::unexpected(aufbau.fehler_.empty() ? std::string("invalid JSON") : aufbau.fehler_);
  return std::move(aufbau.ergebnis_);
}

std::expected<std::vector<std::expected<Json, std::string>>, std::string> liste_parsen_einzeln(std::string_view text) {
  StrengerAufbau aufbau;
  aufbau.einzeln_ = true;
  bool ok = Json::sax_parse(text.begin(), text.end(), &aufbau, nlohmann::detail::input_format_t::json, true);
  if (!ok) return std::unexpected(aufbau.fehler_.empty() ? std::string("invalid JSON") : aufbau.fehler_);
  if (!aufbau.ergebnis_.is_array()) return std::unexpected(falscher_typ(aufbau.ergebnis_, "a sequence"));
  std::vector<std::expected<Json, std::string>> elemente;
  for (std::size_t i = 0; i < aufbau.ergebnis_.size(); ++i) {
    // A spoilt element becomes an error at its own position, so the indexes of the list still
    // match those of the text.
    if (aufbau.defekte_.contains(i))
      elemente.push_back(std::unexpected(std::string("duplicate field")));
    else
      elemente.push_back(std::move(aufbau.ergebnis_[i]));
  }
  return elemente;
}

std::expected<ObjektEinzeln, std::string> objekt_parsen_einzeln(std::string_view text) {
  StrengerAufbau aufbau;
  aufbau.einzeln_ = true;
  bool ok = Json::sax_parse(text.begin(), text.end(), &aufbau, nlohmann::detail::input_format_t::json, true);
  if (!ok) return std::unexpected(aufbau.fehler_.empty() ? std::string("invalid JSON") : aufbau.fehler_);
  if (!aufbau.ergebnis_.is_object()) return std::unexpected(falscher_typ(aufbau.ergebnis_, "a map"));
  ObjektEinzeln out{std::move(aufbau.ergebnis_), {}};
  // The names come from a set, so each appears once in verworfen, in sorted order, however often
  // its key was repeated.
  for (const auto& name : aufbau.defekte_namen_) {
    out.objekt.erase(name);
    out.verworfen.push_back(name);
  }
  return out;
}

std::string art_beschreibung(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    default: return "value";
  }
}

std::string falscher_typ(const Json& v, std::string_view erwartet) {
  return "invalid type: " + art_beschreibung(v) + ", expected " + std::string(erwartet);
}

// Keeps pointers into v, so v must outlive the record and stay unchanged. A missing field is a
// null pointer, while a JSON null is a pointer to a null value. Members of an object that felder
// does not list are ignored.
std::expected<Datensatz, std::string> Datensatz::oeffnen(const Json& v, std::initializer_list<std::string_view> felder,
                                                         bool erlaube_array) {
  Datensatz d;
  if (v.is_object()) {
    for (auto name : felder) {
      auto it = v.find(std::string(name));
      d.werte_.emplace_back(name, it == v.end() ? nullptr : &*it);
    }
    return d;
  }
  if (erlaube_array && v.is_array()) {
    // In an array the position picks the field, in the order of felder. With three fields, two
    // elements leave the third field null and four elements are an error.
    if (v.size() > felder.size())
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected at most " +
                             std::to_string(felder.size()) + " elements");
    std::size_t i = 0;
    for (auto name : felder) {
      d.werte_.emplace_back(name, i < v.size() ? &v[i] : nullptr);
      ++i;
    }
    return d;
  }
  return std::unexpected(falscher_typ(v, erlaube_array ? "a struct (map or sequence)" : "a map"));
}

// Gives nullptr both for a field without a value and for a name that was not passed to oeffnen.
const Json* Datensatz::feld(std::string_view name) const {
  for (const auto& [n, w] : werte_)
    if (n == name) return w;
  return nullptr;
}

}  // namespace kv::json
