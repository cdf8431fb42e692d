#include "dokumente/dokumente.hpp"

#include <functional>

#include "api/schreiben.hpp"
#include "app/app_state.hpp"
#include "app/archiv_recht.hpp"
#include "app/sprache.hpp"
#include "util/base64.hpp"
#include "util/pfad_segmente.hpp"

namespace kv::dokumente {

using namespace kv::api;

namespace {

std::string_view dateiname(std::string_view pfad) { return pfad::letztes_segment(pfad); }

bool passt(const DirEntry* z, const Stand& erwartet) {
  return z && z->size == erwartet.groesse && z->lastModified == erwartet.geaendert;
}


std::expected<Stand, std::string> stand_lesen(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(json::falscher_typ(v, "struct Stand"));
  if (!v.contains("groesse")) return std::unexpected("missing field `groesse`");
  auto g = json::ganzzahl_lesen<std::uint64_t>(v["groesse"]);
  if (!g) return std::unexpected(g.error());
  Stand s{*g, std::nullopt};
  if (v.contains("geaendert") && !v["geaendert"].is_null()) {
    if (!v["geaendert"].is_string()) return std::unexpected(json::falscher_typ(v["geaendert"], "a string"));
    s.geaendert = v["geaendert"].get<std::string>();
  }
  return s;
}

}  // namespace

std::optional<std::vector<char>> base64_streng(std::string_view t) {
  auto bytes = base64::streng_lesen(t);
  if (!bytes) return std::nullopt;
  return std::vector<char>(bytes->begin(), bytes->end());
}

std::expected<std::vector<std::uint8_t>, ApiFehler> laden(ApiSitzung& s, std::string_view pfad) {
  if (!dokument_art(dateiname(pfad)))
    return std::unexpected(ApiFehler::other("Dieses Format kann der Editor nicht öffnen – bitte herunterladen.",
                                            "The editor can't open this format – please download the file."));
  return datei_begrenzt_laden(s, pfad, EDITOR_GRENZE, [](std::uint64_t n) { return dokument_zu_gross(n).error(); });
}

std::expected<std::optional<Stand>, ApiFehler> stand(ApiSitzung& s, std::string_view pfad) {
  KV_TRY(nur_persoenlich(pfad));
  KV_TRY_ASSIGN(auto teile, dokument_pfad_pruefen(pfad));
  if (!dokument_art(teile.second))
    return std::unexpected(ApiFehler::other("Dieser Dateityp wird hier nicht unterstützt.", "This file type isn't supported here."));
  KV_TRY_ASSIGN(auto zeilen, verzeichnis_listen(s, teile.first));
  const DirEntry* z = zielzeile(zeilen, teile.second);
  if (!z) return std::optional<Stand>{};
  return std::optional<Stand>(Stand{z->size, z->lastModified});
}

namespace {

// The bytes come from `daten_holen` once the path has passed its checks.
std::expected<std::string, ApiFehler> speichern_mit(
    ApiSitzung& s, std::string_view pfad, const std::function<std::expected<std::span<const char>, ApiFehler>()>& daten_holen,
    const std::optional<Stand>& erwartet, bool ueberschreiben) {
  const bool bewacht = !ueberschreiben && erwartet.has_value();
  const bool neu_oder_kopie = !ueberschreiben && !erwartet.has_value();
  KV_TRY(nur_persoenlich(pfad));
  auto name = dateiname(pfad);
  if (name.empty() || !dokument_art(name))
    return std::unexpected(ApiFehler::other("Dieser Dateityp lässt sich hier nicht speichern.", "This file type can't be saved here."));
  KV_TRY_ASSIGN(auto teile, dokument_pfad_pruefen(pfad));
  const auto& [ordner, datei] = teile;
  KV_TRY_ASSIGN(auto daten, daten_holen());
  KV_TRY(dokument_zu_gross(daten.size()));
  KV_TRY_ASSIGN(auto zeilen, verzeichnis_listen(s, ordner));
  for (const auto& rest : veraltete_reste(zeilen, jetzt_nanos())) (void)eintrag_loeschen(s, ordner + "/" + rest, false);
  const DirEntry* ziel = zielzeile(zeilen, datei);
  const bool ziel_da = ziel != nullptr;
  if (bewacht && !passt(ziel, *erwartet)) return std::string("veraltet");
  // A new document or a copy never replaces a file that is already there.
  if (neu_oder_kopie && ziel_da) return std::string("veraltet");

  const std::string stempel = dezimal(jetzt_nanos());
  const std::string zwischen_name = datei + ".kvtmp-" + stempel;
  const std::string zwischen = ordner + "/" + zwischen_name;
  const std::string sicherung = std::string(pfad) + ".kvbak-" + stempel;
  KV_TRY(datei_hochladen(s, UploadPersoenlich{ordner}, zwischen_name, daten));
  if (bewacht) {
    KV_TRY_ASSIGN(auto neu, verzeichnis_listen(s, ordner));
    if (!passt(zielzeile(neu, datei), *erwartet)) {
      (void)eintrag_loeschen(s, zwischen, false);
      return std::string("veraltet");
    }
  }
  if (ziel_da) {
    if (auto r = eintrag_verschieben(s, pfad, sicherung, false); !r) {
      (void)eintrag_loeschen(s, zwischen, false);
      return std::unexpected(r.error());
    }
  }
  if (auto r = eintrag_verschieben(s, zwischen, pfad, false); !r) {
    if (ziel_da) (void)eintrag_verschieben(s, sicherung, pfad, false);
    (void)eintrag_loeschen(s, zwischen, false);
    return std::unexpected(r.error());
  }
  if (ziel_da) (void)eintrag_loeschen(s, sicherung, false);
  return std::string("gespeichert");
}

}  // namespace

std::expected<std::string, ApiFehler> speichern(ApiSitzung& s, std::string_view pfad, std::string_view daten_b64,
                                                const std::optional<Stand>& erwartet, bool ueberschreiben) {
  std::optional<std::vector<char>> daten;
  return speichern_mit(
      s, pfad,
      [&]() -> std::expected<std::span<const char>, ApiFehler> {
        daten = base64_streng(daten_b64);
        if (!daten)
          return std::unexpected(ApiFehler::other("Dokument konnte nicht gelesen werden.", "The document could not be read."));
        return std::span<const char>(*daten);
      },
      erwartet, ueberschreiben);
}

std::expected<std::string, ApiFehler> speichern(ApiSitzung& s, std::string_view pfad, std::span<const std::uint8_t> daten,
                                                const std::optional<Stand>& erwartet, bool ueberschreiben) {
  const std::span<const char> zeichen(reinterpret_cast<const char*>(daten.data()), daten.size());
  return speichern_mit(
      s, pfad, [&]() -> std::expected<std::span<const char>, ApiFehler> { return zeichen; }, erwartet, ueberschreiben);
}

app::BefehlErgebnis dokument_laden(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto bereich, k.arg<std::string>("bereich"));
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  const bool archiv_flagge = k.state.media && k.state.media->archiv.load();
  KV_TRY(bereich_pruefen(bereich, pfad, archiv_flagge, [&] { return app::archiv_recht_erfragen(s); }));
  KV_TRY_ASSIGN(auto daten, laden(s, pfad));
  return framework::Antwortwert(framework::Binaer{std::move(daten), "application/octet-stream"});
}

app::BefehlErgebnis dokument_stand(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  KV_TRY_ASSIGN(auto st, stand(s, pfad));
  if (!st) return app::ok();
  nlohmann::ordered_json j;
  j["groesse"] = st->groesse;
  j["geaendert"] = st->geaendert ? nlohmann::ordered_json(*st->geaendert) : nlohmann::ordered_json(nullptr);
  return app::ok(std::move(j));
}

namespace {

std::expected<std::optional<Stand>, app::BefehlFehler> erwartet_lesen(const std::optional<nlohmann::json>& roh) {
  if (!roh) return std::optional<Stand>{};
  auto st = stand_lesen(*roh);
  if (!st) return std::unexpected(app::BefehlFehler::rahmen(app::argument_fehler("erwartet", "dokument_speichern", st.error())));
  return std::optional<Stand>(*st);
}

// The raw form: the document is the request body, the other arguments come
// as headers (path, erwartet as JSON text, ueberschreiben "true" or "false").
app::BefehlErgebnis dokument_speichern_roh(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  const std::string pfad = k.kopfzeile("path");
  if (pfad.empty())
    return std::unexpected(app::BefehlFehler::rahmen(app::argument_fehler("path", "dokument_speichern", "missing header")));
  const std::string erwartet_text = k.kopfzeile("erwartet");
  std::optional<nlohmann::json> erwartet_roh;
  if (!erwartet_text.empty()) {
    auto j = nlohmann::json::parse(erwartet_text, nullptr, false);
    if (j.is_discarded())
      return std::unexpected(app::BefehlFehler::rahmen(app::argument_fehler("erwartet", "dokument_speichern", "not JSON")));
    if (!j.is_null()) erwartet_roh = std::move(j);
  }
  KV_TRY_ASSIGN(auto erwartet, erwartet_lesen(erwartet_roh));
  const std::string ueber = k.kopfzeile("ueberschreiben");
  if (ueber != "true" && ueber != "false")
    return std::unexpected(
        app::BefehlFehler::rahmen(app::argument_fehler("ueberschreiben", "dokument_speichern", "expected true or false")));
  KV_TRY_ASSIGN(auto antwort, speichern(s, pfad, k.koerper(), erwartet, ueber == "true"));
  return app::ok(antwort);
}

}  // namespace

app::BefehlErgebnis dokument_speichern(app::Befehlskontext& k) {
  if (k.roh()) return dokument_speichern_roh(k);
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  KV_TRY_ASSIGN(auto b64, k.arg<std::string>("datenB64"));
  KV_TRY_ASSIGN(auto erwartet_roh, k.arg_optional<nlohmann::json>("erwartet"));
  KV_TRY_ASSIGN(auto erwartet, erwartet_lesen(erwartet_roh));
  KV_TRY_ASSIGN(bool ueberschreiben, k.arg<bool>("ueberschreiben"));
  KV_TRY_ASSIGN(auto antwort, speichern(s, pfad, b64, erwartet, ueberschreiben));
  return app::ok(antwort);
}

}  // namespace kv::dokumente
