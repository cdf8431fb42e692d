#include "dokumente/dokumente.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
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

constexpr std::array<std::string_view, 16> FORMATE{"pdf", "xls", "ods", "csv", "xlsx", "txt", "odt", "rtf",
                                                    "doc", "docx", "jpg", "png", "gif", "bmp", "jpeg", "webp"};
// A save's stamp is whole nanoseconds since 1970; anything up to a second's
// worth of nanoseconds is the sub-second number of a case-only rename.
constexpr Stempel KLEINSTER_SPEICHERSTEMPEL = 1'000'000'000;

Stempel jetzt_nanos() {
  auto seit = std::chrono::system_clock::now().time_since_epoch();
  if (seit.count() < 0) return 0;
  return static_cast<Stempel>(std::chrono::duration_cast<std::chrono::nanoseconds>(seit).count());
}

std::string dezimal(Stempel n) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n);
  return s;
}

std::string_view dateiname(std::string_view pfad) { return pfad::letztes_segment(pfad); }

const DirEntry* zielzeile(const std::vector<DirEntry>& zeilen, std::string_view name) {
  for (const auto& z : zeilen)
    if (!z.isDir && z.name == name) return &z;
  return nullptr;
}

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

std::string dateiendung_klein(std::string_view name) {
  auto punkt = name.rfind('.');
  if (punkt == std::string_view::npos) return {};
  std::string e(name.substr(punkt + 1));
  for (char& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return e;
}

bool dokument_art(std::string_view name) {
  auto e = dateiendung_klein(name);
  for (auto f : FORMATE)
    if (e == f) return true;
  return false;
}

std::expected<std::pair<std::string, std::string>, ApiFehler> dokument_pfad_pruefen(std::string_view pfad) {
  auto i = pfad.rfind('/');
  if (i == std::string_view::npos || i == 0 || i + 1 == pfad.size())
    return std::unexpected(ApiFehler::other("Ungültiger Pfad."));
  return std::make_pair(std::string(pfad.substr(0, i)), std::string(pfad.substr(i + 1)));
}

std::string mib_gerundet(std::uint64_t n) {
  char mb[32];
  std::snprintf(mb, sizeof mb, "%.0f", static_cast<double>(n) / 1048576.0);
  return mb;
}

std::expected<void, ApiFehler> dokument_zu_gross(std::uint64_t n) {
  if (n <= EDITOR_GRENZE) return {};
  const std::string mb = mib_gerundet(n);
  return std::unexpected(ApiFehler::other(
      "Das Dokument ist zu gross für den Editor (" + mb + " MB, höchstens 100 MB) – bitte herunterladen.",
      "The document is too large for the editor (" + mb + " MB, at most 100 MB) – please download it."));
}

std::optional<std::vector<char>> base64_streng(std::string_view t) {
  auto bytes = base64::streng_lesen(t);
  if (!bytes) return std::nullopt;
  return std::vector<char>(bytes->begin(), bytes->end());
}

std::optional<Stempel> reste_stempel(std::string_view name) {
  auto i = name.rfind(".kvtmp-");
  if (i == std::string_view::npos) i = name.rfind(".kvbak-");
  if (i == std::string_view::npos) return std::nullopt;
  auto rest = name.substr(i + 7);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  Stempel n = 0;
  const Stempel max = ~static_cast<Stempel>(0);
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    auto z = static_cast<unsigned>(c - '0');
    if (n > (max - z) / 10) return std::nullopt;
    n = n * 10 + z;
  }
  return n;
}

std::vector<std::string> veraltete_reste(const std::vector<DirEntry>& zeilen, Stempel jetzt) {
  std::vector<std::string> out;
  if (jetzt == 0) return out;
  for (const auto& z : zeilen) {
    if (z.isDir) continue;
    auto stempel = reste_stempel(z.name);
    if (!stempel || *stempel < KLEINSTER_SPEICHERSTEMPEL) continue;
    auto alter = *stempel > jetzt ? 0 : jetzt - *stempel;
    if (alter <= RESTE_ALTER) continue;
    auto marke = z.name.rfind(".kvtmp-");
    if (marke == std::string::npos) marke = z.name.rfind(".kvbak-");
    if (!zielzeile(zeilen, std::string_view(z.name).substr(0, marke))) continue;
    out.push_back(z.name);
  }
  return out;
}

std::expected<void, ApiFehler> bereich_pruefen(std::string_view bereich, std::string_view pfad, bool archiv_flagge,
                                               const std::function<std::expected<bool, ApiFehler>()>& archiv_recht) {
  if (bereich == "perso") return nur_persoenlich(pfad);
  if (bereich != "archiv") return std::unexpected(ApiFehler::other("Unbekannter Bereich."));
  if (!archiv_flagge) return std::unexpected(ApiFehler::forbidden());
  KV_TRY(bereich_pfad(pfad));
  KV_TRY_ASSIGN(bool erlaubt, archiv_recht());
  if (!erlaubt) return std::unexpected(ApiFehler::forbidden());
  return {};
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
