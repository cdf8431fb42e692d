#pragma once
// The emergency sheet as a record: its parts, the stored PIN hash, the PIN
// action of a save and an attached document. One field list per record
// serves reading (from a JSON object, or an array of the fields in order),
// the field names and writing, so the three cannot drift apart.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::notfall {

// A field that is written for the page but never read back.
struct NurSchreiben {};

struct Person {
  static constexpr std::string_view NAME = "Person";
  std::string vorname, nachname, geburtsdatum, blutgruppe, gewicht, groesse, sprachen, foto;
  template <class V> void felder(V& v) {
    v("vorname", vorname), v("nachname", nachname), v("geburtsdatum", geburtsdatum), v("blutgruppe", blutgruppe);
    v("gewicht", gewicht), v("groesse", groesse), v("sprachen", sprachen), v("foto", foto);
  }
};

struct Kontakt {
  static constexpr std::string_view NAME = "Kontakt";
  std::string name, beziehung, telefon, telefon2, hinweis;
  template <class V> void felder(V& v) {
    v("name", name), v("beziehung", beziehung), v("telefon", telefon), v("telefon2", telefon2), v("hinweis", hinweis);
  }
};

struct Allergie {
  static constexpr std::string_view NAME = "Allergie";
  std::string stoff, reaktion, schwere;
  template <class V> void felder(V& v) { v("stoff", stoff), v("reaktion", reaktion), v("schwere", schwere); }
};

struct Diagnose {
  static constexpr std::string_view NAME = "Diagnose";
  std::string bezeichnung, seit, hinweis;
  template <class V> void felder(V& v) { v("bezeichnung", bezeichnung), v("seit", seit), v("hinweis", hinweis); }
};

struct Medikament {
  static constexpr std::string_view NAME = "Medikament";
  std::string name, wirkstoff, dosis, rhythmus;
  bool nichtAbsetzen = false;
  template <class V> void felder(V& v) {
    v("name", name), v("wirkstoff", wirkstoff), v("dosis", dosis), v("rhythmus", rhythmus);
    v("nichtAbsetzen", nichtAbsetzen);
  }
};

struct Implantat {
  static constexpr std::string_view NAME = "Implantat";
  std::string bezeichnung, hinweis;
  template <class V> void felder(V& v) { v("bezeichnung", bezeichnung), v("hinweis", hinweis); }
};

struct Arzt {
  static constexpr std::string_view NAME = "Arzt";
  std::string name, fach, telefon;
  template <class V> void felder(V& v) { v("name", name), v("fach", fach), v("telefon", telefon); }
};

struct Versicherung {
  static constexpr std::string_view NAME = "Versicherung";
  std::string krankenkasse, nummer, unfall;
  template <class V> void felder(V& v) { v("krankenkasse", krankenkasse), v("nummer", nummer), v("unfall", unfall); }
};

struct Verfuegungen {
  static constexpr std::string_view NAME = "Verfuegungen";
  bool patientenverfuegung = false;
  std::string ort, organspende, vertretung;
  template <class V> void felder(V& v) {
    v("patientenverfuegung", patientenverfuegung), v("ort", ort), v("organspende", organspende);
    v("vertretung", vertretung);
  }
};

// Which sections may be shown without the PIN.
struct Frei {
  static constexpr std::string_view NAME = "Frei";
  bool kontakte = true, allergien = true, diagnosen = true, medikamente = true, implantate = true,
       warnhinweise = true, aerzte = false, versicherung = false, verfuegungen = false, sonstiges = false,
       foto = true, dokumente = false;
  template <class V> void felder(V& v) {
    v("kontakte", kontakte), v("allergien", allergien), v("diagnosen", diagnosen), v("medikamente", medikamente);
    v("implantate", implantate), v("warnhinweise", warnhinweise), v("aerzte", aerzte);
    v("versicherung", versicherung), v("verfuegungen", verfuegungen), v("sonstiges", sonstiges), v("foto", foto);
    v("dokumente", dokumente);
  }
};

// The stored PIN hash: salt and PBKDF2-HMAC-SHA256 value in hex, rounds.
struct PinWert {
  static constexpr std::string_view NAME = "PinWert";
  static constexpr bool PFLICHT = true;
  std::string salz, wert;
  std::uint32_t runden = 0;
  template <class V> void felder(V& v) { v("salz", salz), v("wert", wert), v("runden", runden); }
};

struct Blatt {
  static constexpr std::string_view NAME = "Blatt";
  std::uint32_t schema = 0;
  std::string stand, sprache;
  Person person;
  std::vector<Kontakt> kontakte;
  std::vector<Allergie> allergien;
  std::vector<Diagnose> diagnosen;
  std::vector<Medikament> medikamente;
  std::vector<Implantat> implantate;
  std::string warnhinweise;
  std::vector<Arzt> aerzte;
  Versicherung versicherung;
  Verfuegungen verfuegungen;
  std::string sonstiges;
  Frei frei;
  std::optional<PinWert> pin;
  bool pinGesetzt = false, vollstaendig = false;
  template <class V> void felder(V& v) {
    v("schema", schema), v("stand", stand), v("sprache", sprache), v("person", person), v("kontakte", kontakte);
    v("allergien", allergien), v("diagnosen", diagnosen), v("medikamente", medikamente);
    v("implantate", implantate), v("warnhinweise", warnhinweise), v("aerzte", aerzte);
    v("versicherung", versicherung), v("verfuegungen", verfuegungen), v("sonstiges", sonstiges), v("frei", frei);
    v("pin", pin);
    v("pinGesetzt", pinGesetzt, NurSchreiben{}), v("vollstaendig", vollstaendig, NurSchreiben{});
  }
};

// One attached document; its bytes in standard Base64.
struct Dokument {
  static constexpr std::string_view NAME = "Dokument";
  static constexpr bool PFLICHT = true;
  std::string id, titel, name, typ, daten;
  template <class V> void felder(V& v) { v("id", id), v("titel", titel), v("name", name), v("typ", typ), v("daten", daten); }
};

// What a save does with the PIN.
struct PinAktion {
  enum class Art { Behalten, Entfernen, Neu } art = Art::Behalten;
  std::string pin;  // Neu only
};

// Readers: the record from a JSON value. A missing field takes its default
// (a PinWert or Dokument must have all of its fields); a key the record does
// not define is skipped. The error names the record and the field.
std::expected<Blatt, std::string> blatt_lesen(const nlohmann::json& v);
std::expected<PinAktion, std::string> pin_aktion_lesen(const nlohmann::json& v);
// The stored container {schema, blaetter} from text: a repeated key or any
// fault anywhere makes the whole text unreadable. Nothing for no sheet.
std::expected<std::optional<Blatt>, std::string> ablage_lesen(std::string_view text);
// {"schema":1,"blaetter":[sheet]}, compact.
std::string ablage_schreiben(const Blatt& b);
// The document list from a field's text: blank is the empty list.
std::expected<std::vector<Dokument>, std::string> dokumente_lesen(std::string_view text);
std::string dokumente_schreiben(const std::vector<Dokument>& liste);

// The sheet as compact JSON text, keys in record order; `pin` only when set.
std::string blatt_json_schreiben(const Blatt& b);
// A copy for the page: pinGesetzt and vollstaendig derived, the PIN hash gone.
Blatt blatt_fuer_seite(Blatt b);

}  // namespace kv::notfall
