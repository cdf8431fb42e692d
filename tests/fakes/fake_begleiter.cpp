/*
 * Answers the "konto/ct" and "konto/ki" routes from state held in memory, apart from key lines,
 * which go into a real file. beantworten() splits the route and passes it to one of two handlers,
 * which change the container, the notes, the devices and the counters and answer with the new
 * state. Each handler holds mutex_ for its whole run, and the public accessors lock it too and
 * return copies. The mutex is not recursive, so a handler must not call those accessors.
 */
#include "fake_begleiter.hpp"

#include "fake_antworten.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kvfake {

namespace {

using Geordnet = nlohmann::ordered_json;

// Reported in the status; the message limit is also the base of the warning percentage.
constexpr int LIMIT_NACHRICHTEN = 100;
constexpr int LIMIT_TOKENS = 200000;
// A chat request with 20 entries passes, one with 21 is answered 400.
constexpr std::size_t VERLAUF_HOECHSTENS = 20;

// A public key line: one line, a key type, a blank, a key.
bool schluesselzeile(const std::string& s) {
  // Refusing line breaks keeps one request from adding several lines to the key file. "ssh-ed25519
  // AAAA" passes, while a line starting with "ecdsa-" does not.
  return s.starts_with("ssh-") && s.find(' ') != std::string::npos && s.find_first_of("\r\n") == std::string::npos;
}

// Adds the line to the file unless it holds it already; the file is replaced whole.
bool zeile_hinzufuegen(const std::filesystem::path& datei, const std::string& zeile) {
  // A file that cannot be opened leaves this empty, and the key then becomes the first line.
  std::string inhalt;
  if (std::ifstream ein{datei}) {
    std::stringstream s;
    s << ein.rdbuf();
    inhalt = s.str();
  }
  std::istringstream zeilen(inhalt);
  // Compares whole lines, since getline drops the line end; a key already there counts as success
  // and the file is left untouched.
  for (std::string z; std::getline(zeilen, z);)
    if (z == zeile) return true;
  // Without this a last line lacking its line end would run together with the new key.
  if (!inhalt.empty() && !inhalt.ends_with('\n')) inhalt += '\n';
  inhalt += zeile + "\n";
  // Written next to the target, so the rename stays within one directory and a reader of the
  // target gets the old content or the new, not a half-written file.
  const auto neu = std::filesystem::path(datei.string() + ".neu");
  {
    std::ofstream aus(neu, std::ios::binary | std::ios::trunc);
    // The flush brings a write error to light before the rename; returning here leaves the old key
    // file as it was.
    if (!(aus << inhalt) || !aus.flush()) return false;
  }
  std::error_code ec;
  // Set before the rename, so that the mode is in place when the file takes its final name.
  std::filesystem::permissions(neu, std::filesystem::perms(0644), ec);
  std::filesystem::rename(neu, datei, ec);
  return !ec;
}

// "status" and "erreichbar" both come from laeuft and so cannot contradict each other. Both arms
// of the last conditional are wrapped in Geordnet because a string and null share no type.
Geordnet container_json(const FakeContainer& c) {
  return Geordnet{{"ct_id", c.id},
                  {"hostname", c.hostname},
                  {"paket", c.paket},
                  {"os", c.os},
                  {"status", c.laeuft ? "laeuft" : "gestoppt"},
                  {"erreichbar", c.laeuft},
                  {"benutzer", c.benutzer},
                  {"pubkey_hinterlegt", c.pubkey_hinterlegt},
                  {"loeschen_am", c.loeschen_am ? Geordnet(*c.loeschen_am) : Geordnet(nullptr)}};
}

Geordnet auslastung_json() {
  // The ids are those of the two models in the "konto/ki" status.
  return Geordnet::array({Geordnet{{"id", "schnell"}, {"stufe", "frei"}}, Geordnet{{"id", "gruendlich"}, {"stufe", "frei"}}});
}

std::vector<std::string> segmente(const std::string& route) {
  // "konto/ct/box1/start" gives four segments. A trailing slash adds none, but a double slash
  // gives an empty one, which shifts the count the routes are matched by.
  std::vector<std::string> out;
  std::istringstream s(route);
  for (std::string teil; std::getline(s, teil, '/');) out.push_back(teil);
  return out;
}

}  // namespace

void FakeBegleiter::container_einrichten(FakeContainer c) {
  // Replaces the container as a whole, its restart count and key flag included.
  std::lock_guard lock(mutex_);
  container_ = std::move(c);
}

std::optional<FakeContainer> FakeBegleiter::container() const {
  std::lock_guard lock(mutex_);
  return container_;
}

std::string FakeBegleiter::ki_geraet_anlegen(const std::string& name) {
  std::lock_guard lock(mutex_);
  // Six random bytes make the 12 hex digits; this id is what the "entfernen" route looks for.
  geraete_.push_back({hex_zufall(6), name});
  return geraete_.back().id;
}

std::vector<std::string> FakeBegleiter::ki_gedaechtnis() const {
  std::lock_guard lock(mutex_);
  return gedaechtnis_;
}

std::vector<std::size_t> FakeBegleiter::ki_verlaeufe() const {
  std::lock_guard lock(mutex_);
  return verlaeufe_;
}

bool FakeBegleiter::beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res,
                                const std::string& basis) {
  const auto teile = segmente(route);
  if (teile.size() < 2 || teile[0] != "konto") return false;
  // The container itself and its actions; other routes ("buchen", "kunde") are not the container's.
  if (teile[1] == "ct" && (teile.size() == 2 || teile.size() == 4)) return container_route(route, req, res), true;
  // The handler returns void, and the comma turns that into true. An unknown route below
  // "konto/ki" therefore counts as handled, with the handler's own 404.
  if (teile[1] == "ki") return ki_route(route, req, res, basis), true;
  return false;
}

void FakeBegleiter::container_route(const std::string& route, const httplib::Request& req, httplib::Response& res) {
  // Held from the id check to the answer, so container_ cannot be exchanged by
  // container_einrichten() in between.
  std::lock_guard lock(mutex_);
  if (route == "konto/ct") {
    Geordnet liste = Geordnet::array();
    // Without a container the list stays empty and "erlaubt" is false, still with status 200.
    if (container_) liste.push_back(container_json(*container_));
    return geordnet_antworten(res, 200,
                     Geordnet{{"erlaubt", container_.has_value()}, {"zwei_faktor_noetig", false}, {"container", liste}, {"fehler", nullptr}});
  }
  const auto teile = segmente(route);
  if (teile.size() != 4 || req.method != "POST") return fehler_geordnet(res, 404, "Unbekannte Anfrage.");
  // container_ must be tested first, as its id is read right after.
  if (!container_ || teile[2] != container_->id) return fehler_geordnet(res, 404, "Container nicht gefunden.");
  const std::string& aktion = teile[3];
  if (aktion == "pubkey") {
    // With exceptions off, malformed JSON gives a discarded value that is not an object. The
    // is_object() test also guards value(), which throws on other types, so both cases end in the
    // 400 below.
    const auto b = nlohmann::json::parse(req.body, nullptr, false);
    const auto schluessel = b.is_object() ? b.value("ssh_pubkey", nlohmann::json()) : nlohmann::json();
    if (!schluessel.is_string() || !schluesselzeile(schluessel.get<std::string>()))
      return fehler_geordnet(res, 400, "Ungültiger öffentlicher Schlüssel.");
    // The file comes first: if writing fails, pubkey_hinterlegt keeps its value and the answer is
    // 500.
    if (!zeile_hinzufuegen(container_->authorized_keys, schluessel.get<std::string>()))
      return fehler_geordnet(res, 500, "Schlüssel konnte nicht hinterlegt werden.");
    container_->pubkey_hinterlegt = true;
  } else if (aktion == "start") {
    container_->laeuft = true;
  } else if (aktion == "stop") {
    container_->laeuft = false;
  } else if (aktion == "reboot") {
    // A reboot also leaves a stopped container running, and unlike "start" it is counted.
    container_->laeuft = true;
    ++container_->neustarts;
  } else {
    return fehler_geordnet(res, 404, "Unbekannte Aktion.");
  }
  geordnet_antworten(res, 200, Geordnet{{"ok", true}, {"container", container_json(*container_)}});
}

void FakeBegleiter::ki_route(const std::string& route, const httplib::Request& req, httplib::Response& res,
                             const std::string& basis) {
  std::lock_guard lock(mutex_);
  // These lambdas read the members when called, so the answer to a chat already includes that
  // chat's message and tokens.
  const auto verbrauch = [&] {
    return Geordnet{{"nachrichten", nachrichten_},
                    {"tokens", tokens_},
                    {"anfragen", 0},
                    {"cache_lesen", 0},
                    {"monat", Geordnet{{"monat", "2026-12"}, {"tokens", tokens_}, {"nachrichten", nachrichten_}, {"anfragen", 0}}}};
  };
  // Whole percent of the message limit: 37 messages give 37. It is not capped, so 150 give 150.
  const auto warnstufe = [&] { return nachrichten_ * 100 / LIMIT_NACHRICHTEN; };
  const auto gedaechtnis = [&] {
    return Geordnet{{"notizen", gedaechtnis_}, {"regeln", "Antworte knapp und auf Deutsch."}};
  };
  const bool post = req.method == "POST";
  if (route == "konto/ki" && !post)
    return geordnet_antworten(res, 200,
                     Geordnet{{"erlaubt", true},
                              {"ki_name", "Korvane KI"},
                              {"modelle", Geordnet::array({Geordnet{{"id", "schnell"}, {"name", "Schnell"}, {"name_en", "Fast"}},
                                                           Geordnet{{"id", "gruendlich"}, {"name", "Gründlich"}, {"name_en", "Thorough"}}})},
                              {"modell_standard", "schnell"},
                              {"auslastung", auslastung_json()},
                              {"verbrauch", verbrauch()},
                              {"limit_nachrichten", LIMIT_NACHRICHTEN},
                              {"limit_tokens", LIMIT_TOKENS},
                              {"warnstufe", warnstufe()},
                              {"notizen", gedaechtnis_.size()}});
  if (route == "konto/ki/chat" && post) {
    const auto b = nlohmann::json::parse(req.body, nullptr, false);
    const auto verlauf = b.is_object() ? b.value("verlauf", nlohmann::json()) : nlohmann::json();
    if (!verlauf.is_array() || verlauf.empty() || verlauf.size() > VERLAUF_HOECHSTENS)
      return fehler_geordnet(res, 400, "Der Verlauf fehlt oder ist zu lang.");
    // The whole history is checked before any state changes, so a refused request leaves counters,
    // notes and verlaeufe_ alone. A missing key reads as null and fails is_string().
    for (const auto& n : verlauf)
      if (!n.is_object() || !n.value("rolle", nlohmann::json()).is_string() || !n.value("text", nlohmann::json()).is_string())
        return fehler_geordnet(res, 400, "Ungültige Nachricht im Verlauf.");
    verlaeufe_.push_back(verlauf.size());
    const std::string letzte = verlauf.back()["text"].get<std::string>();
    // The match is case-sensitive and the complete message is kept, prefix included.
    if (letzte.starts_with("Merk dir")) gedaechtnis_.push_back(letzte);
    ++nachrichten_;
    // size() counts bytes: "Hallo" adds 120 + 5 = 125, and an umlaut in UTF-8 counts as two.
    tokens_ += 120 + static_cast<int>(letzte.size());
    return geordnet_antworten(res, 200,
                     Geordnet{{"antwort", "Den freien Platz zeigt dir:\n```bash\ndf -h\n```\nDanach mit **Enter** ausführen."},
                              {"verbrauch", verbrauch()},
                              {"warnstufe", warnstufe()},
                              {"notizen", gedaechtnis_.size()},
                              {"auslastung", auslastung_json()}});
  }
  if (route == "konto/ki/gedaechtnis" && !post) return geordnet_antworten(res, 200, gedaechtnis());
  if (route == "konto/ki/vergessen" && post) {
    gedaechtnis_.clear();
    return geordnet_antworten(res, 200, gedaechtnis());
  }
  if (route == "konto/ki/koppeln" && post) {
    // Four bytes give eight hex digits; the same code stands in the answer and in both commands.
    const std::string code = hex_zufall(4);
    return geordnet_antworten(res, 200,
                     Geordnet{{"code", code},
                              {"linux", "curl -fsSL " + basis + "/ki/agent.sh | sh -s -- " + code},
                              {"windows", "& ([scriptblock]::Create((irm " + basis + "/ki/agent.ps1))) " + code},
                              {"gueltig_minuten", 10}});
  }
  if (route == "konto/ki/geraete" && !post) {
    Geordnet liste = Geordnet::array();
    for (const auto& g : geraete_) liste.push_back(Geordnet{{"id", g.id}, {"name", g.name}, {"zuletzt", nullptr}});
    return geordnet_antworten(res, 200, Geordnet{{"geraete", liste}});
  }
  const auto teile = segmente(route);
  if (teile.size() == 5 && teile[2] == "geraete" && teile[4] == "entfernen" && post) {
    // The size before erasing tells whether the id was found; an unchanged size means 404.
    const auto alt = geraete_.size();
    std::erase_if(geraete_, [&](const KiGeraet& g) { return g.id == teile[3]; });
    if (geraete_.size() == alt) return fehler_geordnet(res, 404, "Gerät nicht gefunden.");
    return geordnet_antworten(res, 200, Geordnet{{"ok", true}});
  }
  fehler_geordnet(res, 404, "Unbekannte Anfrage.");
}

}  // namespace kvfake
