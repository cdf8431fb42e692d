/*
 * Loads and saves the favourite program ids as a small JSON document through the API session.
 * Saving cleans the ids, limits their number, creates the folder and uploads the whole text anew.
 * Loading lists the folder first, then streams the file under a size limit. A missing folder, a
 * missing file or content that doesn't parse counts as no favourites, while other request errors
 * are passed on.
 */
#include "util/ergebnis.hpp"
#include "software/favoriten.hpp"

#include "api/dateien.hpp"
#include "api/schreiben.hpp"
#include "util/json_strikt.hpp"
#include "util/json_text.hpp"

namespace kv::software {

namespace {

constexpr std::uint64_t GRENZE = 65536;

// Written as plain ASCII ranges, so the locale has no say. An id of 128 bytes passes, one of 129
// doesn't.
bool id_gueltig(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '+' || c == '-'))
      return false;
  return true;
}

// "format" must be present and readable as a 32-bit number, but its value isn't compared. Any
// mismatch gives nullopt, which favoriten_lesen turns into an empty list.
std::optional<std::vector<std::string>> dokument_lesen(std::string_view text) {
  auto doc = json::parsen_strikt(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto f = doc->find("format");
  auto i = doc->find("ids");
  if (f == doc->end() || i == doc->end() || !json::lesen<std::uint32_t>(*f)) return std::nullopt;
  auto ids = json::liste_lesen<std::string>(*i);
  if (!ids) return std::nullopt;
  return std::move(*ids);
}

}  // namespace

std::vector<std::string> favoriten_bereinigen(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  // The first occurrence wins: "b", "a", "b" becomes "b", "a".
  for (const auto& id : ids)
    if (id_gueltig(id) && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  return out;
}

std::string favoriten_text(const std::vector<std::string>& ids) {
  std::string t = "{\n  \"format\": 1,\n  \"ids\": ";
  if (ids.empty()) {
    t += "[]";
  } else {
    t += "[\n";
    for (std::size_t i = 0; i < ids.size(); ++i) {
      t += "    ";
      json::zeichenkette_anhaengen(t, ids[i]);
      t += i + 1 < ids.size() ? ",\n" : "\n";
    }
    t += "  ]";
  }
  t += "\n}";
  return t;
}

std::expected<std::vector<std::string>, ApiFehler> favoriten_lesen(api::ApiSitzung& s) {
  auto liste = api::verzeichnis_listen(s, FAVORITEN_ORDNER);
  if (!liste) {
    // The folder is first created on saving, so its absence just means nothing was saved yet.
    if (liste.error().art == ApiFehler::Art::NotFound) return std::vector<std::string>{};
    return std::unexpected(liste.error());
  }
  bool da = false;
  for (const auto& e : *liste) da = da || (e.name == FAVORITEN_DATEI && !e.isDir);
  if (!da) return std::vector<std::string>{};
  std::string koerper;
  bool zu_gross = false;
  std::optional<long> status;
  http::Strom strom;
  // Declines the body of an answer outside 200 to 299, but keeps the status for the check after
  // the request.
  strom.kopf = [&](const http::Kopf& k) {
    status = k.status;
    return k.status >= 200 && k.status <= 299;
  };
  strom.stueck = [&](std::span<const char> teil) {
    // Tested before appending, so koerper stays within the limit: 65000 bytes held plus 1000 new
    // ones make 66000, above 65536, and the transfer is broken off.
    if (koerper.size() + teil.size() > GRENZE) {
      zu_gross = true;
      return false;
    }
    koerper.append(teil.data(), teil.size());
    return true;
  };
  auto r = api::datei_anfrage(s, std::string(FAVORITEN_ORDNER) + "/" + FAVORITEN_DATEI, 0, strom);
  if (!r) {
    // Breaking off can itself surface as a request error, so the flag is asked first to name the
    // real cause.
    if (zu_gross) return std::unexpected(ApiFehler::other("Favoriten-Datei ist zu gross.", "Favourites file is too large."));
    return std::unexpected(r.error());
  }
  if (!status || *status < 200 || *status > 299)
    return std::unexpected(ApiFehler::http(static_cast<std::uint16_t>(status.value_or(r->kopf.status))));
  if (zu_gross) return std::unexpected(ApiFehler::other("Favoriten-Datei ist zu gross.", "Favourites file is too large."));
  return dokument_lesen(koerper).value_or(std::vector<std::string>{});
}

std::expected<void, ApiFehler> favoriten_speichern(api::ApiSitzung& s, const std::vector<std::string>& ids) {
  const auto behalten = favoriten_bereinigen(ids);
  // Counted after cleaning: 600 ids with 200 repeats leave 400 and pass.
  if (behalten.size() > 500) return std::unexpected(ApiFehler::other("Höchstens 500 Favoriten.", "At most 500 favourites."));
  KV_TRY(api::ordner_anlegen(s, FAVORITEN_ORDNER));
  const std::string text = favoriten_text(behalten);
  return api::datei_hochladen(s, api::UploadPersoenlich{FAVORITEN_ORDNER}, FAVORITEN_DATEI,
                              std::span<const char>(text.data(), text.size()));
}

}  // namespace kv::software
