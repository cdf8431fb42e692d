#pragma once
// JSON text written straight from values, for large answers that need no
// document first.
#include <optional>
#include <string>
#include <string_view>

namespace kv::json {

// Appends s as a JSON string, exactly as the JSON library writes it out
// (escapes, invalid UTF-8 replaced); plain printable ASCII goes as it is.
void zeichenkette_anhaengen(std::string& aus, std::string_view s);

// Appends one row of a listing, {"name":…,"size":…,"isDir":…,"<zeit_schluessel>":…}
// with null for a missing time, after a comma unless it is the first.
template <class Zahl>
void listenzeile_anhaengen(std::string& aus, bool erste, std::string_view name, Zahl groesse, bool ordner,
                           std::string_view zeit_schluessel, const std::optional<std::string>& zeit) {
  aus += erste ? "{\"name\":" : ",{\"name\":";
  zeichenkette_anhaengen(aus, name);
  aus += ",\"size\":";
  aus += std::to_string(groesse);
  aus += ordner ? ",\"isDir\":true,\"" : ",\"isDir\":false,\"";
  aus += zeit_schluessel;
  aus += "\":";
  if (zeit)
    zeichenkette_anhaengen(aus, *zeit);
  else
    aus += "null";
  aus += '}';
}

}  // namespace kv::json
