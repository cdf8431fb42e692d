/*
 * Both commands take the picture from the raw request body and answer with an error when the
 * request carries none. The clipboard path decodes the body to pixels and encodes them again as
 * PNG. The save path turns the "name" header into a suggestion, waits for the dialog, and lets the
 * path chosen there decide which bytes are built and written. Errors of the codec, the dialog and
 * the write are handed on as ApiFehler texts.
 */
#include "bilder/bild_speichern.hpp"

#include "basis/sprache.hpp"
#include "bilder/bild_codec.hpp"
#include "framework/dialog_warten.hpp"
#include "util/ascii.hpp"
#include "util/datei.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"

namespace kv::bilder {

namespace {

ApiFehler ungueltig() { return ApiFehler::other("Ungültige Anfrage."); }

// One byte outside tab and printable ASCII rejects the whole header, so a raw "Bär.png" ends as
// "Bild.png"; umlauts have to arrive percent-encoded.
bool kopfwert_sichtbar(std::string_view w) {
  for (unsigned char b : w)
    if (!(b == '\t' || (b >= 32 && b <= 126))) return false;
  return true;
}

}  // namespace

std::string bild_name_aus_kopf(const std::optional<std::string>& kopf) {
  std::string dekodiert;
  if (kopf && kopfwert_sichtbar(*kopf)) {
    std::string wert = kopf->substr(0, kopf->find('&'));
    // This has to come before the percent decoding, otherwise an encoded plus ("%2B") would turn
    // into a space as well. The cut at "&" comes first for the same reason.
    for (char& c : wert)
      if (c == '+') c = ' ';
    dekodiert = hex::prozent_dekodieren(wert);
  }
  std::string out;
  std::size_t n = 0;
  // Only kept characters count towards the 120: 100 "a", an encoded "/" and 100 "b" give 100 "a"
  // and 20 "b".
  for (std::size_t i = 0; i < dekodiert.size() && n < 120;) {
    const utf8::Zeichen z = utf8::lesen(dekodiert, i);
    if (z.wert != U'/' && z.wert != U'\\' && z.wert != U':' && z.wert != 0) {
      // An invalid sequence becomes the replacement character and counts as one, so "%E4" alone
      // still yields a name.
      out += z.gueltig ? dekodiert.substr(i, z.laenge) : std::string(utf8::ERSATZ);
      ++n;
    }
    i += z.laenge;
  }
  return out.empty() ? std::string("Bild.png") : out;
}

Ausgabe ausgabe_nach_name(std::string_view dateiname) {
  // The directory goes first, so that a dot in it is not taken for an extension: "/h.jpg/a" stays
  // unveraendert.
  const auto strich = dateiname.rfind('/');
  if (strich != std::string_view::npos) dateiname.remove_prefix(strich + 1);
  const auto punkt = dateiname.rfind('.');
  if (punkt == std::string_view::npos || punkt == 0) return Ausgabe::unveraendert;
  const std::string endung = ascii::klein(dateiname.substr(punkt + 1));
  if (endung == "jpg" || endung == "jpeg") return Ausgabe::jpeg;
  if (endung == "webp") return Ausgabe::webp;
  return Ausgabe::unveraendert;
}

std::expected<std::vector<std::uint8_t>, std::string> ausgabe_bauen(Ausgabe art, std::span<const std::uint8_t> koerper) {
  // Nothing is decoded here, so this output cannot fail in the codec and returns the body byte for
  // byte.
  if (art == Ausgabe::unveraendert) return std::vector<std::uint8_t>(koerper.begin(), koerper.end());
  KV_TRY_ASSIGN(auto bild, bild_dekodieren(koerper));
  return art == Ausgabe::jpeg ? jpeg_kodieren(bild, 92) : webp_verlustfrei(bild);
}

app::BefehlErgebnis bild_zwischenablage(app::Befehlskontext& k) {
  if (!k.roh()) return std::unexpected(ungueltig());
  auto bild = bild_dekodieren(k.koerper());
  if (!bild) return std::unexpected(ApiFehler::other(bild.error()));
  auto png = png_kodieren(*bild);
  if (!png) return std::unexpected(ApiFehler::other(png.error()));
  if (auto r = k.app.zwischenablage_bild(*png); !r) return std::unexpected(ApiFehler::other(r.error()));
  return app::ok();
}

app::BefehlErgebnis bild_lokal_speichern(app::Befehlskontext& k) {
  if (!k.roh()) return std::unexpected(ungueltig());
  const auto& kopf = k.aufruf.kopfzeilen;
  auto it = kopf.find("name");
  framework::DialogOptionen o;
  o.titel = text_nach_sprache("Bild auf dem Computer speichern", "Save image on the computer");
  o.standard_pfad = bild_name_aus_kopf(it == kopf.end() ? std::nullopt : std::optional<std::string>(it->second));
  o.filter = {{"PNG", {"png"}}, {"JPG", {"jpg", "jpeg"}}, {"WebP", {"webp"}}};
  auto gewaehlt = framework::dialog_abwarten(k.app, o, framework::DialogArt::speichern);
  if (!gewaehlt) return std::unexpected(ApiFehler::other(gewaehlt.error()));
  // An empty selection counts as success: nothing is written and the answer holds no path.
  if (gewaehlt->empty()) return app::ok();
  const std::string pfad = gewaehlt->front();
  if (pfad.empty() || pfad.ends_with('/'))
    return std::unexpected(ApiFehler::other("Kein Dateipfad gewählt.", "No file path chosen."));
  // Built only now because the format depends on the chosen path, not on the suggested name.
  auto bytes = ausgabe_bauen(ausgabe_nach_name(pfad), k.koerper());
  if (!bytes) return std::unexpected(ApiFehler::other(bytes.error()));
  const std::string_view inhalt(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (auto r = datei::atomar_schreiben(pfad, inhalt, {.modus_neu = 0644, .link_folgen = true}); !r)
    return std::unexpected(ApiFehler::other(r.error()));
  // The file was written under the path's own bytes; only the answer gets the converted text.
  return app::ok(utf8::ersetzen(pfad));
}

}  // namespace kv::bilder
