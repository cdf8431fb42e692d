/*
 * Converts the helper's records to JSON text and back, and puts the status file in place. Writers
 * assign fields one by one to an OJson and hand it to kompakt, so the order of the assignments is
 * the order in the text. Readers parse strictly first; most then go through json::Datensatz, which
 * supplies defaults for missing fields, while the secret record looks up its keys itself and
 * insists on each. Errors come back as text, except in helfer_status_schreiben, which drops them.
 */
#include "systemsicherung_win/datensaetze.hpp"

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "systemsicherung_win/json_kompakt.hpp"
#include "systemsicherung_win/ordner.hpp"
#include "util/ergebnis.hpp"
#include "util/json_strikt.hpp"

namespace kv::systemsicherung_win {

namespace {


// A field that may be missing (default) or null (absent).
template <class T>
std::expected<std::optional<T>, std::string> optional_feld(const json::Datensatz& d, std::string_view name) {
  // Missing and null both end as an empty optional; a value of another type is an error, as with a
  // number for "stand".
  const json::Json* v = d.feld(name);
  if (!v) return std::optional<T>{};
  return json::optional_lesen<T>(*v);
}

}  // namespace

// The text contains the password in the clear, so whoever stores it must restrict the file;
// einrichten.cpp writes it with mode 0600.
std::string geheim_json(const Geheim& g) {
  OJson j;
  j["geraet"] = g.geraet;
  j["passwort"] = g.passwort;
  j["sid"] = g.sid;
  return kompakt(j);
}

// Works on the parsed object directly, so the array form the other readers accept is refused here.
// Extra keys go unnoticed because just the three names are looked up.
std::expected<Geheim, std::string> helfer_geheim_lesen(std::string_view text) {
  KV_TRY_ASSIGN(auto j, json::parsen_strikt(text));
  if (!j.is_object()) return std::unexpected(json::falscher_typ(j, "a map"));
  Geheim g;
  // Pairs each key with the member it fills, so check and assignment cannot drift apart.
  for (auto [name, ziel] : {std::pair{"geraet", &g.geraet}, std::pair{"passwort", &g.passwort}, std::pair{"sid", &g.sid}}) {
    auto it = j.find(name);
    if (it == j.end()) return std::unexpected(std::string("missing field `") + name + "`");
    KV_TRY_ASSIGN(*ziel, json::lesen<std::string>(*it));
  }
  return g;
}

std::string auftrag_json(const Auftrag& a) {
  OJson j;
  j["id"] = a.id;
  j["aktion"] = a.aktion;
  j["repo"] = a.repo;
  j["behalten"] = OJson::array({a.behalten[0], a.behalten[1], a.behalten[2]});
  j["stand"] = oder_null(a.stand);
  return kompakt(j);
}

std::expected<Auftrag, std::string> auftrag_lesen(std::string_view text) {
  KV_TRY_ASSIGN(auto j, json::parsen_strikt(text));
  // The key list also gives the positions for the array form: ["i","loeschen","r",[1,2,3],"ab"]
  // fills id to stand in turn. Reordering it would change what such arrays mean.
  KV_TRY_ASSIGN(auto d, json::Datensatz::oeffnen(j, {"id", "aktion", "repo", "behalten", "stand"}, true));
  Auftrag a;
  // Contents are not judged here: a missing or unknown aktion passes, and the caller has to check
  // it.
  KV_TRY_ASSIGN(a.id, d.lesen_oder<std::string>("id", ""));
  KV_TRY_ASSIGN(a.aktion, d.lesen_oder<std::string>("aktion", ""));
  KV_TRY_ASSIGN(a.repo, d.lesen_oder<std::string>("repo", ""));
  if (const json::Json* b = d.feld("behalten")) {
    KV_TRY_ASSIGN(auto werte, json::liste_lesen<std::uint32_t>(*b));
    // Without the key, behalten stays {0, 0, 0}; a list that is present must have exactly three
    // numbers.
    if (werte.size() != 3)
      return std::unexpected("invalid length " + std::to_string(werte.size()) + ", expected 3 elements");
    a.behalten = {werte[0], werte[1], werte[2]};
  }
  KV_TRY_ASSIGN(a.stand, optional_feld<std::string>(d, "stand"));
  return a;
}

std::string helfer_status_json(const HelferStatus& s) {
  OJson j;
  j["id"] = s.id;
  j["zustand"] = s.zustand;
  j["schritt"] = s.schritt;
  j["fertig"] = s.fertig;
  j["gesamt"] = s.gesamt;
  j["zeit"] = s.zeit;
  j["meldung"] = oder_null(s.meldung);
  j["ergebnis"] = oder_null(s.ergebnis);
  j["neu"] = oder_null(s.neu);
  return kompakt(j);
}

std::expected<HelferStatus, std::string> helfer_status_lesen(std::string_view text) {
  KV_TRY_ASSIGN(auto j, json::parsen_strikt(text));
  KV_TRY_ASSIGN(auto d, json::Datensatz::oeffnen(
                            j, {"id", "zustand", "schritt", "fertig", "gesamt", "zeit", "meldung", "ergebnis", "neu"}, true));
  HelferStatus s;
  KV_TRY_ASSIGN(s.id, d.lesen_oder<std::string>("id", ""));
  KV_TRY_ASSIGN(s.zustand, d.lesen_oder<std::string>("zustand", ""));
  KV_TRY_ASSIGN(s.schritt, d.lesen_oder<std::string>("schritt", ""));
  KV_TRY_ASSIGN(s.fertig, d.lesen_oder<std::uint64_t>("fertig", 0));
  KV_TRY_ASSIGN(s.gesamt, d.lesen_oder<std::uint64_t>("gesamt", 0));
  KV_TRY_ASSIGN(s.zeit, d.lesen_oder<std::int64_t>("zeit", 0));
  KV_TRY_ASSIGN(s.meldung, optional_feld<std::string>(d, "meldung"));
  KV_TRY_ASSIGN(s.ergebnis, optional_feld<std::string>(d, "ergebnis"));
  KV_TRY_ASSIGN(s.neu, optional_feld<std::uint64_t>(d, "neu"));
  return s;
}

// Takes no lock itself. As the name status.tmp is fixed, callers must not run it concurrently;
// GeteilterStatus::sperre serves that purpose.
void helfer_status_schreiben(const HelferStatus& s) {
  const fs::path ordner = helfer_ausgabeordner();
  const fs::path tmp = ordner / "status.tmp";
  const std::string text = helfer_status_json(s);
  {
    std::ofstream aus(tmp, std::ios::binary | std::ios::trunc);
    if (!aus) return;
    aus.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing brings out a write error, such as a full disk, while the old status.json is still
    // untouched.
    aus.flush();
    if (!aus) return;
  }
  std::error_code ec;
  fs::rename(tmp, ordner / "status.json", ec);
}

std::string eingerichtet_schreiben(const Eingerichtet& e) {
  OJson j;
  j["geraet"] = e.geraet;
  j["version"] = e.version;
  return kompakt(j);
}

// A missing version reads as "", not as the "1" a fresh Eingerichtet starts with.
std::expected<Eingerichtet, std::string> eingerichtet_lesen(std::string_view text) {
  KV_TRY_ASSIGN(auto j, json::parsen_strikt(text));
  KV_TRY_ASSIGN(auto d, json::Datensatz::oeffnen(j, {"geraet", "version"}, true));
  Eingerichtet e;
  KV_TRY_ASSIGN(e.geraet, d.lesen_oder<std::string>("geraet", ""));
  KV_TRY_ASSIGN(e.version, d.lesen_oder<std::string>("version", ""));
  return e;
}

bool geraetename_pruefen(std::string_view name) {
  // Refusing a leading dot also rules out "." and "..", so the name cannot point out of its parent
  // folder.
  if (name.empty() || name.size() > 40 || name.front() == '.') return false;
  for (char c : name) {
    // Works on bytes: upper case, "/" and each byte of a non-ASCII letter fall outside the ranges.
    // The limit of 40 therefore equals 40 characters.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace kv::systemsicherung_win
