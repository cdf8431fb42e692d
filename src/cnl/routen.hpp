#pragma once
// The routes of the Click'n'Load protocol: what a whole request is answered
// with, and the data a successful post carries.
#include <optional>
#include <string>
#include <string_view>

#include "cnl/anfrage.hpp"
#include "cnl/daten.hpp"

namespace kv::cnl {

inline constexpr std::string_view ERFOLG = "success\r\n";
inline constexpr std::string_view FEHLSCHLAG = "failed\r\n";
inline constexpr std::string_view KENNUNG = "JDownloader\r\n";

struct Ergebnis {
  std::string koerper;              // the body of the "200 OK" reply
  std::optional<CnlDaten> daten;    // set for a post that succeeded
};

// GET "/jdcheck.js", GET "/crossdomain.xml", POST "/flash/add",
// "/flash/addcrypted" and "/flash/addcrypted2"; everything else is answered
// "JDownloader". Methods compare exactly.
Ergebnis beantworten(const Anfrage& anfrage);

}  // namespace kv::cnl
