/*
 * Maps a parsed request to a reply body and, for a successful post, to the data for the page.
 * `beantworten` picks the route by exact method and path, and `post_daten` reads the form and runs
 * the reader that belongs to the path. Whether data came back decides between "success" and
 * "failed".
 */
#include "cnl/routen.hpp"

#include "cnl/entschluesseln.hpp"
#include "cnl/formular.hpp"

namespace kv::cnl {

namespace {

constexpr std::string_view JDCHECK = "jdownloader=true;\nvar version='43307';\n";
constexpr std::string_view CROSSDOMAIN =
    "<?xml version=\"1.0\"?>\n"
    "<cross-domain-policy>\n"
    "<allow-access-from domain=\"*\" />\n"
    "</cross-domain-policy>\n";

// The data of a post with links, or nothing when it carries none.
std::optional<CnlDaten> mit_links(std::vector<std::string> links, const Formular& f, const Anfrage& a) {
  // A post whose addresses were all refused counts as failed, even if it has passwords.
  if (links.empty()) return std::nullopt;
  return CnlDaten{std::move(links), passwoerter_lesen(f.feld("passwords")), quelle_lesen(a), std::nullopt};
}

std::optional<CnlDaten> post_daten(const Anfrage& a) {
  const Formular f = Formular::lesen(a.koerper);
  if (a.pfad == "/flash/add") return mit_links(links_aufteilen(f.feld("urls")), f, a);
  if (a.pfad == "/flash/addcrypted2") {
    auto text = links_entschluesseln(f.feld("jk"), f.feld("crypted"));
    if (!text) return std::nullopt;
    return mit_links(links_aufteilen(*text), f, a);
  }
  // What remains is "/flash/addcrypted", as `beantworten` lets just three paths through. A new
  // post route needs its own branch above.
  auto dlc = dlc_text(f.feld("crypted"));
  if (!dlc) return std::nullopt;
  // The link list stays empty, even when the form has a "urls" field too.
  return CnlDaten{{}, passwoerter_lesen(f.feld("passwords")), quelle_lesen(a), std::move(*dlc)};
}

}  // namespace

Ergebnis beantworten(const Anfrage& a) {
  if (a.methode == "GET" && a.pfad == "/jdcheck.js") return {std::string(JDCHECK), std::nullopt};
  if (a.methode == "GET" && a.pfad == "/crossdomain.xml") return {std::string(CROSSDOMAIN), std::nullopt};
  if (a.methode == "POST" && (a.pfad == "/flash/add" || a.pfad == "/flash/addcrypted" || a.pfad == "/flash/addcrypted2")) {
    auto daten = post_daten(a);
    // Braced initialisers are evaluated from left to right, so the body is chosen before `daten`
    // is moved.
    return {std::string(daten ? ERFOLG : FEHLSCHLAG), std::move(daten)};
  }
  return {std::string(KENNUNG), std::nullopt};
}

}  // namespace kv::cnl
