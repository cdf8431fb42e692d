// Users in the fake's administration: the list, local accounts, limits,
// locks, roles, second factor, new passwords and deletion.
#include <cmath>
#include <cstdlib>

#include "fake_admin.hpp"
#include "fake_admin_intern.hpp"
#include "fake_antworten.hpp"

namespace kvfake {

using namespace admin_intern;

namespace {

// Manages the user accounts in nutzer_, a map keyed by name: listing, creating local accounts and
// running one named action on one account. The route finds the account first and then picks the
// action, most of which read their argument from the body's "wert". Changes are logged under the
// acting user, and several actions refuse to let that user lock out, demote or delete themselves.
// A password leaves only in the answer that created it, as the list omits it.
Geordnet nutzer_json(const AdminNutzer& n) {
  return Geordnet{{"name", n.name},
                  {"quelle", n.quelle},
                  {"aktiv", n.aktiv},
                  {"admin", n.admin},
                  {"moderator", n.moderator},
                  {"archiv", n.archiv},
                  {"zwei_faktor", n.zwei_faktor},
                  {"geraete", n.geraete},
                  {"grenze", n.grenze ? Geordnet(*n.grenze) : Geordnet(nullptr)},
                  {"eigene_grenze", n.eigene_grenze},
                  {"belegt", n.belegt},
                  {"letzte_anmeldung", n.letzte_anmeldung ? Geordnet(*n.letzte_anmeldung) : Geordnet(nullptr)},
                  {"gruppen", n.gruppen}};
}

// 10 GiB, or 10737418240 bytes. The 64-bit type is needed before the shift, as the value does not
// fit in 32 bits.
constexpr std::int64_t STANDARD_GRENZE = std::int64_t{10} << 30;

// "<number><M|G|T>", optionally signed, decimals allowed: bytes, and whether
// it was signed. Nothing for any other text.
std::optional<std::pair<std::int64_t, bool>> grenze_lesen(const std::string& s) {
  // One character cannot hold both a digit and a unit.
  if (s.size() < 2) return std::nullopt;
  const char einheit = s.back();
  const int shift = einheit == 'M' ? 20 : einheit == 'G' ? 30 : einheit == 'T' ? 40 : -1;
  if (shift < 0) return std::nullopt;
  std::string zahl = s.substr(0, s.size() - 1);
  // The sign is kept in zahl for strtod but cut from betrag, so the loop below has to accept only
  // digits and one point.
  const bool vorzeichen = !zahl.empty() && (zahl[0] == '+' || zahl[0] == '-');
  const std::string betrag = vorzeichen ? zahl.substr(1) : zahl;
  bool punkt = false, ziffer = false;
  for (char c : betrag) {
    if (c == '.' && !punkt) punkt = true;
    else if (c >= '0' && c <= '9') ziffer = true;
    else return std::nullopt;
  }
  // The digit test comes first: for "+G" betrag is empty, and front() or back() on an empty string
  // would be undefined.
  if (!ziffer || betrag.front() == '.' || betrag.back() == '.') return std::nullopt;
  // Units are powers of two: "1.5G" becomes 1.5 * 2^30 = 1610612736, and "-500M" gives -524288000
  // with the sign flag set.
  const double wert = std::strtod(zahl.c_str(), nullptr) * std::pow(2.0, shift);
  return std::make_pair(static_cast<std::int64_t>(std::llround(wert)), vorzeichen);
}

// 16 characters of a fresh password.
std::string neues_passwort() {
  static constexpr char z[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string hex = hex_zufall(16), p;
  // Each pair of hex digits picks one character. sizeof z - 1 leaves out the closing zero byte, so
  // 56 characters remain: "ff" is 255, and 255 % 56 picks index 31.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) p += z[std::stoi(hex.substr(i, 2), nullptr, 16) % (sizeof z - 1)];
  return p;
}

}  // namespace

std::optional<FakeAdmin::Antwort> FakeAdmin::nutzer_route(const std::vector<std::string>& teile, const std::string& methode,
                                                          const Json& koerper, const std::string& wer) {
  if (teile.size() == 2 && methode == "GET") {
    Geordnet liste = Geordnet::array();
    for (const auto& [name, n] : nutzer_) liste.push_back(nutzer_json(n));
    return Antwort{200, liste};
  }
  if (teile.size() == 2 && methode == "POST") {
    const auto name = feld_text(koerper, "name");
    if (!name) return fehler(400, "Name fehlt.");
    if (!kontoname_gueltig(*name)) return fehler(400, "Ungültiger Name: 3 bis 64 Zeichen aus Buchstaben, Ziffern und . _ @ -");
    if (nutzer_.count(*name)) return fehler(409, "Das Konto „" + *name + "“ gibt es schon.");
    AdminNutzer n{*name, "lokal"};
    n.passwort = neues_passwort();
    // The map gets a copy, so the local n still holds the password for the answer below.
    nutzer_[*name] = n;
    protokoll_intern("konten", wer, "Lokales Konto " + *name + " angelegt");
    return Antwort{200, Geordnet{{"meldung", "Lokales Konto „" + *name + "“ angelegt."}, {"name", *name}, {"passwort", n.passwort}}};
  }
  if (teile.size() != 4 || methode != "POST") return std::nullopt;
  // Refers to the path part and not to the map entry, so it is still valid after the deletion
  // below has erased that entry.
  const std::string& name = teile[2];
  const std::string& aktion = teile[3];
  auto it = nutzer_.find(name);
  if (it == nutzer_.end()) return fehler(404, "Unbekannter Nutzer.");
  AdminNutzer& n = it->second;
  const auto wert = feld_text(koerper, "wert");
  // A missing "wert" makes both flags false. an alone cannot tell "aus" from nonsense, so actions
  // test an_aus before using it.
  const bool an = wert == "an";
  const bool an_aus = wert == "an" || wert == "aus";
  auto erledigt = [&](const std::string& text) {
    protokoll_intern("admin", wer, name + ": " + text);
    return meldung(name + ": " + text);
  };
  if (aktion == "speicher") {
    if (!wert) return fehler(400, "Wert fehlt.");
    if (*wert == "standard") {
      if (!n.eigene_grenze) return fehler(409, "Keine eigene Grenze gesetzt.");
      n.eigene_grenze = false;
      n.grenze = STANDARD_GRENZE;
      return erledigt("Speichergrenze auf Standard gesetzt");
    }
    auto g = grenze_lesen(*wert);
    if (!g) return fehler(400, "Grenze ungültig (z. B. 5G, 1.5T, 500M).");
    // A signed value changes the current limit, an unsigned one replaces it. With 10 GiB set,
    // "+5G" gives 15 GiB, "5G" gives 5 GiB and "-11G" is refused as negative. A user without a
    // limit counts from the standard.
    const std::int64_t neu = g->second ? n.grenze.value_or(STANDARD_GRENZE) + g->first : g->first;
    if (neu < 0) return fehler(400, "Die Grenze wäre negativ.");
    n.grenze = neu;
    n.eigene_grenze = true;
    return erledigt("Speichergrenze gesetzt (" + *wert + ")");
  }
  if (aktion == "sperren") {
    if (!an_aus) return fehler(400, "Wert muss „an“ oder „aus“ sein.");
    if (name == wer) return fehler(409, "Du kannst dich nicht selbst sperren.");
    n.aktiv = !an;
    return erledigt(an ? "gesperrt" : "entsperrt");
  }
  if (aktion == "archiv" || aktion == "moderator" || aktion == "admin") {
    if (!an_aus) return fehler(400, "Wert muss „an“ oder „aus“ sein.");
    if (aktion == "archiv") {
      // Moderators keep archive access, so this refuses both "an" and "aus" while the role is
      // held.
      if (n.moderator) return fehler(409, "Moderatoren haben immer Archiv-Zugang");
      n.archiv = an;
    } else if (aktion == "moderator") {
      n.moderator = an;
      // Upholds the same rule from the other side. Taking the role away leaves archive access on.
      if (an) n.archiv = true;
    } else {
      // Only withdrawing one's own right is refused; setting it again passes.
      if (name == wer && !an) return fehler(409, "Das eigene Admin-Recht kann nicht entzogen werden.");
      n.admin = an;
    }
    return erledigt(aktion + (an ? " an" : " aus"));
  }
  if (aktion == "2fa-zuruecksetzen") {
    if (!n.zwei_faktor) return fehler(409, "Keine 2-Faktor-Anmeldung eingerichtet.");
    n.zwei_faktor = false;
    n.geraete = 0;
    return erledigt("2FA zurückgesetzt, alle Geräte abgemeldet");
  }
  if (aktion == "passwort") {
    // Only the presence of a boolean counts here; "abs": false passes as well.
    if (!feld_wahr(koerper, "abs")) return fehler(400, "abs fehlt.");
    n.passwort = neues_passwort();
    protokoll_intern("admin", wer, name + ": neues Passwort erzeugt");
    return Antwort{200, Geordnet{{"meldung", "Neues Passwort für „" + name + "“."}, {"passwort", n.passwort}}};
  }
  if (aktion == "loeschen") {
    // A missing "wert" never equals the name, so deletion needs the exact name repeated in the
    // body.
    if (wert != name) return fehler(400, "Zum Löschen den Namen angeben.");
    if (name == wer) return fehler(409, "Du kannst dich nicht selbst löschen.");
    // Ends the life of the entry behind n and it, so neither may be used from here on.
    nutzer_.erase(it);
    protokoll_intern("admin", wer, name + ": Konto gelöscht, persönlicher Bereich 30 Tage im Papierkorb");
    return meldung("Konto „" + name + "“ gelöscht. Der persönliche Bereich liegt 30 Tage im Papierkorb.");
  }
  return std::nullopt;
}

}  // namespace kvfake
