// One switch per feature: who sees it ("aus", "moderatoren", "alle"), with
// the extra members of the help and assistant records.
#include "fake_admin.hpp"
#include "fake_admin_intern.hpp"

namespace kvfake {

using namespace admin_intern;

namespace {

// Reads and sets the feature switches in schalter_, where a POST must carry one of three modes.
// The "hilfe" and "ki" records need further members, which are checked before anything is written,
// so a refused request changes nothing. Turning help off also ends the open sessions in
// sitzungen_. A missing mode compares unequal to all three texts and is refused.
bool modus_gueltig(const std::optional<std::string>& m) { return m == "aus" || m == "moderatoren" || m == "alle"; }

}  // namespace

std::optional<FakeAdmin::Antwort> FakeAdmin::schalter_route(const std::vector<std::string>& teile, const std::string& methode,
                                                            const Json& koerper, const std::string& wer) {
  if (teile.size() != 2) return std::nullopt;
  auto it = schalter_.find(teile[1]);
  // An unknown feature yields no answer rather than a 404 of its own.
  if (it == schalter_.end()) return std::nullopt;
  Geordnet& s = it->second;
  // Help is answered through hilfe_json, which adds open sessions and reports to the stored
  // record.
  if (methode == "GET") return Antwort{200, teile[1] == "hilfe" ? hilfe_json() : s};
  if (methode != "POST") return std::nullopt;
  const auto modus = feld_text(koerper, "modus");
  if (!modus_gueltig(modus)) return fehler(400, "Modus muss „aus“, „moderatoren“ oder „alle“ sein.");
  if (teile[1] == "hilfe") {
    const auto qs = feld_wahr(koerper, "quick_support");
    if (!qs) return fehler(400, "quick_support fehlt.");
    s["quick_support"] = *qs;
    if (*modus == "aus")
      for (auto& sitzung : sitzungen_)
        if (!sitzung.ende) {
          ereignis_intern(sitzung, "beendet", "Remote-Hilfe ausgeschaltet");
          sitzung.ende = zeit_jetzt();
        }
  }
  if (teile[1] == "ki") {
    const auto name = feld_text(koerper, "name");
    const auto nachrichten = feld_ganz(koerper, "nachrichten_pro_tag"), tokens = feld_ganz(koerper, "tokens_pro_tag");
    if (!nicht_leer(name)) return fehler(400, "Der Assistent braucht einen Namen.");
    // Zero is a valid limit; only missing, non-integer or negative values are refused.
    if (!nachrichten || !tokens || *nachrichten < 0 || *tokens < 0) return fehler(400, "Tageslimits müssen ganze Zahlen ab 0 sein.");
    s["name"] = *name;
    s["nachrichten_pro_tag"] = *nachrichten;
    s["tokens_pro_tag"] = *tokens;
  }
  s["modus"] = *modus;
  protokoll_intern("admin", wer, teile[1] + ": " + *modus);
  return meldung("Gespeichert: " + *modus + ".");
}

}  // namespace kvfake
