// Renaming jobs of the download service's assistant: a job thinks for a
// while, then offers a plan; an accepted plan renames in the archive tree and
// can be undone; a change request replaces the job by a new one.
#include <algorithm>

#include "fake_dateibaum.hpp"
#include "fake_mod.hpp"
#include "fake_mod_hilfen.hpp"

namespace kvfake {

using namespace mod;

namespace {

// Runs renaming jobs as a state machine driven by requests, without a timer. Each request first
// lets auftraege_weiter move jobs whose bereit time has passed: "laeuft" becomes "plan" or
// "fehler", "ausfuehren" becomes "ausgefuehrt". The other changes come from the POST actions.
// Accepting, retrying and undoing share umbenennen, which sorts its pairs into erledigt and offen.
// auftraege_ is used under the mutex beantworten holds, and adding a job can move its elements in
// memory, so references into it do not outlive that.
bool auftrags_kennung(const std::string& s) {
  return !s.empty() && s.size() <= 40 &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

// The result includes the dot: "a.b.mkv" gives ".mkv". A name whose only dot comes first, like
// ".nfo", counts as having no extension.
std::string endung(const std::string& name) {
  auto p = name.rfind('.');
  return p == std::string::npos || p == 0 ? "" : name.substr(p);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string ordnername(const std::string& ordner) { return ordner.substr(ordner.rfind('/') + 1); }

}  // namespace

Json FakeMod::plan_machen(const Auftrag& a, Dateibaum& baum) const {
  if (plan_vorgabe) return *plan_vorgabe;
  Json umbenennen = Json::array(), unklar = Json::array();
  int folge = 0;
  const std::string praefix = a.ordner + "/";
  for (const auto& p : baum.unter(a.ordner)) {
    // Keeps direct children only: a further slash after the prefix means the path lies in a
    // subfolder.
    if (!p.starts_with(praefix) || p.find('/', praefix.size()) != std::string::npos) continue;
    const std::string name = p.substr(praefix.size());
    const std::string e = endung(name);
    if (e.empty() || e == ".txt" || e == ".nfo") {
      unklar.push_back(name);
      continue;
    }
    // Only files that get a new name are counted, so unclear ones leave no gap. If "/Serien/Berg"
    // lists a.mkv, b.txt, c.mkv in that order, a.mkv becomes "Berg - S01E01.mkv", c.mkv becomes
    // "Berg - S01E02.mkv" and b.txt goes to unklar.
    ++folge;
    umbenennen.push_back(Json{{"alt", name},
                              {"neu", ordnername(a.ordner) + " - S01E" + ziffern(folge, 2) + e},
                              {"grund", "Folge " + std::to_string(folge) + " laut Episodenliste"}});
  }
  return Json{{"umbenennen", umbenennen}, {"unklar", unklar}};
}

void FakeMod::umbenennen(Auftrag& a, const std::vector<std::pair<std::string, std::string>>& liste, Dateibaum& baum) {
  // Only offen starts afresh; erledigt and ergebnis grow over several calls, so an undo after a
  // retry covers both rounds. Because of this clear, liste must not be a.offen itself.
  a.offen.clear();
  for (const auto& [alt, neu] : liste) {
    const std::string von = a.ordner + "/" + alt, nach = a.ordner + "/" + neu;
    auto inhalt = baum.inhalt(von);
    // A pair fails when a test asked for it, when the source has no content to read, or when the
    // target name is taken, so an existing file is not overwritten. One failure does not stop the
    // rest.
    if (umbenennen_scheitert.contains(alt) || !inhalt || baum.existiert(nach)) {
      a.offen.emplace_back(alt, neu);
      a.ergebnis.push_back("Fehlgeschlagen: " + alt);
      continue;
    }
    baum.datei(nach, *inhalt);
    baum.entfernen(von);
    a.erledigt.emplace_back(alt, neu);
    a.ergebnis.push_back(alt + " → " + neu);
  }
}

void FakeMod::auftraege_weiter(Dateibaum& baum) {
  const auto jetzt = std::chrono::steady_clock::now();
  for (auto& a : auftraege_) {
    // Settled jobs pass this check as well, but neither branch below matches their status.
    if (jetzt < a.bereit) continue;
    if (a.status == "laeuft") {
      if (!baum.ist_ordner(a.ordner)) {
        a.status = "fehler";
        // A missing folder shows up only here, after the thinking time, because creating the job
        // checks just the form of the path.
        a.ergebnis = {"Ordner nicht gefunden: " + a.ordner};
        continue;
      }
      a.plan = plan_machen(a, baum);
      a.status = "plan";
    } else if (a.status == "ausfuehren") {
      std::vector<std::pair<std::string, std::string>> liste;
      // Entries of a plan_vorgabe need text in both "alt" and "neu"; get throws on another type.
      for (const auto& u : a.plan["umbenennen"]) liste.emplace_back(u["alt"].get<std::string>(), u["neu"].get<std::string>());
      umbenennen(a, liste, baum);
      a.status = "ausgefuehrt";
    }
  }
}

Json FakeMod::auftrag_json(const Auftrag& a) const {
  Json offen = Json::array();
  for (const auto& [alt, neu] : a.offen) offen.push_back(Json{{"alt", alt}, {"neu", neu}});
  return Json{{"id", a.id},
              {"quelle", a.quelle},
              {"ordner", a.ordner},
              {"status", a.status},
              {"erstellt", a.erstellt},
              {"benutzer", a.benutzer},
              {"hinweis", a.hinweis},
              {"vorgaenger", a.vorgaenger.empty() ? Json(nullptr) : Json(a.vorgaenger)},
              {"plan", a.plan},
              {"ergebnis", a.ergebnis},
              {"offen", offen}};
}

FakeMod::Antwort FakeMod::auftraege(const std::vector<std::string>& s, const std::string& methode, const Json& k,
                                    const std::string& nutzer, Dateibaum& baum) {
  // Must come before anything reads a status, so that lists show the current state and the actions
  // below judge by it.
  auftraege_weiter(baum);
  // Appends to auftraege_, which may reallocate and invalidate references and iterators into it.
  const auto neuer = [&](std::string quelle, std::string ordner, std::string hinweis, std::string vorgaenger) {
    Auftrag a;
    a.id = "auftrag-" + std::to_string(++auftrag_nr_);
    a.quelle = std::move(quelle);
    a.ordner = std::move(ordner);
    a.status = "laeuft";
    a.erstellt = jetzt_iso();
    a.benutzer = nutzer;
    a.hinweis = std::move(hinweis);
    a.vorgaenger = std::move(vorgaenger);
    a.bereit = std::chrono::steady_clock::now() + plan_ms;
    auftraege_.push_back(a);
    return a.id;
  };
  if (s.size() == 1) {
    if (methode == "GET") {
      Json liste = Json::array();
      // Walks backwards so that the newest job comes first.
      for (auto it = auftraege_.rbegin(); it != auftraege_.rend(); ++it) liste.push_back(auftrag_json(*it));
      return {200, liste};
    }
    if (!felder(k, {{"quelle", 's'}, {"ordner", 's'}})) return angaben_fehlen();
    const std::string quelle = text(k, "quelle"), ordner = text(k, "ordner");
    if (!quelle.starts_with("https://") || leer(quelle.substr(8)))
      return fehler(400, "Die Quelle muss ein https-Link sein.");
    // A trailing slash would leave ordnername empty and double the slash in the paths built from
    // the folder. "/Uploads" is accepted, because only "/Upload" itself and paths below it match.
    if (!ordner.starts_with("/") || ordner == "/" || ordner == "/Upload" || ordner.starts_with("/Upload/") ||
        ordner.starts_with("/Persoenlich") || ordner.ends_with("/"))
      return fehler(400, "Dieser Zielordner ist nicht erlaubt.");
    const std::string id = neuer(quelle, ordner, "", "");
    protokollieren(nutzer, "Umbenennungs-Auftrag für " + ordner + " angelegt");
    return {200, Json{{"id", id}, {"meldung", "Auftrag angelegt – die KI arbeitet."}}};
  }
  if (!auftrags_kennung(s[1]) || s.size() > 3) return fehler(400, "Ungültige Kennung.");
  auto it = std::find_if(auftraege_.begin(), auftraege_.end(), [&](const Auftrag& a) { return a.id == s[1]; });
  if (it == auftraege_.end()) return fehler(404, "Auftrag nicht gefunden.");
  Auftrag& a = *it;
  if (s.size() == 2) return methode == "GET" ? Antwort{200, auftrag_json(a)} : falsche_methode();
  if (methode != "POST") return falsche_methode();
  const std::string& aktion = s[2];
  // The plan is null until the job has thought, and a plan_vorgabe can have another shape, so both
  // are checked before indexing.
  const bool hat_umbenennungen = a.plan.is_object() && a.plan.contains("umbenennen") && !a.plan["umbenennen"].empty();
  if (aktion == "annehmen") {
    if (a.status != "plan") return fehler(409, "Nur ein bereiter Plan kann angenommen werden.");
    if (!hat_umbenennungen) return fehler(409, "Der Plan benennt nichts um.");
    a.status = "ausfuehren";
    a.bereit = std::chrono::steady_clock::now() + ausfuehren_ms;
    protokollieren(nutzer, "Plan für " + a.ordner + " angenommen");
    // With ausfuehren_ms at 0 the job is already due, so the renames happen within this request;
    // otherwise a later request carries them out. No job is added here, so a stays valid.
    auftraege_weiter(baum);
    return meldung("Plan angenommen – die Dateien werden umbenannt.");
  }
  if (aktion == "ablehnen") {
    if (a.status != "plan") return fehler(409, "Nur ein bereiter Plan kann abgelehnt werden.");
    a.status = "abgelehnt";
    protokollieren(nutzer, "Plan für " + a.ordner + " abgelehnt");
    return meldung("Plan abgelehnt.");
  }
  if (aktion == "wiederholen") {
    if (a.status != "ausgefuehrt" || a.offen.empty()) return fehler(409, "Nichts zu wiederholen.");
    // A copy, because umbenennen empties a.offen before it walks the list.
    auto liste = a.offen;
    umbenennen(a, liste, baum);
    return meldung(a.offen.empty() ? "Alle Umbenennungen nachgeholt." : std::to_string(a.offen.size()) + " weiterhin fehlgeschlagen.");
  }
  if (aktion == "rueckgaengig") {
    if (a.status != "ausgefuehrt") return fehler(409, "Nur ein ausgeführter Auftrag kann rückgängig gemacht werden.");
    std::vector<std::pair<std::string, std::string>> zurueck;
    // Swaps each pair and goes from last to first, since a later rename may have taken a name an
    // earlier one freed. After a→b and c→a, undoing must start with a→c; starting with b→a would
    // find "a" occupied.
    for (auto r = a.erledigt.rbegin(); r != a.erledigt.rend(); ++r) zurueck.emplace_back(r->second, r->first);
    a.erledigt.clear();
    umbenennen(a, zurueck, baum);
    // umbenennen has just recorded the reversed pairs as done; they are dropped so they don't pass
    // for renames of the plan. Pairs that failed remain visible only as lines in ergebnis.
    a.erledigt.clear();
    a.offen.clear();
    a.status = "rueckgaengig";
    protokollieren(nutzer, "Umbenennung in " + a.ordner + " rückgängig gemacht");
    return meldung("Umbenennungen zurückgesetzt.");
  }
  if (aktion == "nachfragen") {
    if (!felder(k, {{"hinweis", 's'}})) return angaben_fehlen();
    const std::string hinweis = text(k, "hinweis");
    const auto anfang = hinweis.find_first_not_of(" \t\r\n"), ende = hinweis.find_last_not_of(" \t\r\n");
    // Measures the text between the outer blanks in bytes: "  ab " has anfang 2 and ende 3, so
    // length 2, and is refused. The npos test comes first because a blank hint has no positions to
    // subtract.
    if (anfang == std::string::npos || ende - anfang + 1 < 3) return fehler(400, "Der Hinweis ist zu kurz.");
    if (a.status == "laeuft" || a.status == "ausfuehren") return fehler(409, "Der Auftrag läuft noch.");
    a.status = "ersetzt";
    // Copied before neuer runs, because its push_back can leave a dangling.
    const std::string quelle = a.quelle, ordner = a.ordner, alt = a.id;
    const std::string id = neuer(quelle, ordner, hinweis, alt);
    return {200, Json{{"id", id}, {"meldung", "Die KI plant neu."}}};
  }
  return fehler(404, "Unbekannte Aktion.");
}

}  // namespace kvfake
