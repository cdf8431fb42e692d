/*
 * Writes finished bytes to a file the user picks. The two entry points, one for the printout and
 * one for an attached document, choose title, file kind and suggested name, then share one routine
 * that asks, corrects the extension and writes. A cancelled dialog travels back as an empty
 * optional, apart from errors. The wait for the dialog blocks the calling thread.
 */
#include "notfall/ausdruck.hpp"

#include <algorithm>

#include "basis/sprache.hpp"
#include "framework/dialog_warten.hpp"
#include "notfall/dokumente.hpp"
#include "util/ascii.hpp"
#include "util/ergebnis.hpp"
#include "util/datei.hpp"
#include "util/utf8.hpp"

namespace kv::notfall {
namespace {

namespace fs = std::filesystem;

// What the save dialog shows for one kind of file.
struct Speicherart {
  // The extension is given without a dot and in small letters, because mit_endung adds the dot and
  // compares it with a lower-cased ending.
  std::string titel, filtername, endung;
};

// Shows the save dialog and waits for the answer on this worker thread.
std::expected<std::optional<std::string>, ApiFehler> speicherort_fragen(framework::App& app, const Speicherart& art,
                                                                        const std::string& vorschlag) {
  framework::DialogOptionen o;
  o.titel = art.titel;
  o.standard_pfad = vorschlag;
  o.filter = {{art.filtername, {art.endung}}};
  auto r = framework::dialog_abwarten(app, o, framework::DialogArt::speichern);
  if (!r) return std::unexpected(ApiFehler::other(r.error()));
  // An empty list is a cancelled dialog, not an error.
  if (r->empty()) return std::optional<std::string>{};
  return std::optional<std::string>(r->front());
}

}  // namespace

std::string vorschlag_bilden(std::string_view name) {
  std::string out;
  std::size_t n = 0;
  // Walks whole characters, so the limit never cuts one in half. Only kept characters count
  // towards the 120: "a/b:c" becomes "abc" and uses three.
  for (std::size_t i = 0; i < name.size() && n < 120;) {
    const utf8::Zeichen z = utf8::lesen(name, i);
    const char32_t c = z.wert;
    if (c != U'/' && c != U':' && c != U'\\' && c != 0) {
      // Valid characters are copied byte for byte; an invalid sequence becomes one replacement
      // character and counts as one.
      if (z.gueltig)
        out.append(name.substr(i, z.laenge));
      else
        out += utf8::ERSATZ;
      ++n;
    }
    i += z.laenge;
  }
  // Also reached when nothing but removed characters was given, such as "//".
  return out.empty() ? std::string("Notfallblatt.pdf") : out;
}

// Looks at the last path component only, so a dot in a folder name does not matter. For "pdf",
// "/a/x.PDF" stays as it is, "/a/x.txt" becomes "/a/x.pdf" and "/a/x" becomes "/a/x.pdf".
std::string mit_endung(std::string_view pfad, std::string_view gewuenscht, std::string_view auch) {
  const fs::path p{std::string(pfad)};
  const std::string name = p.filename().string();
  const std::size_t punkt = name.rfind('.');
  const std::string neu = "." + std::string(gewuenscht);
  // A dot in first place starts a hidden name and is no extension: ".pdf" becomes ".pdf.pdf".
  if (punkt != std::string::npos && punkt > 0) {
    const std::string endung = ascii::klein(std::string_view(name).substr(punkt + 1));
    // Without the check for an empty `auch`, a name ending in a dot would count as matching. As it
    // is, "x." becomes "x.pdf".
    if (endung == gewuenscht || (!auch.empty() && endung == auch)) return std::string(pfad);
    return (p.parent_path() / (name.substr(0, punkt) + neu)).string();
  }
  return (p.parent_path() / (name + neu)).string();
}

std::string mit_pdf_endung(std::string_view pfad) { return mit_endung(pfad, "pdf"); }

namespace {

// Asks where to save, gives the path the extension and writes the bytes there.
std::expected<std::optional<std::string>, ApiFehler> mit_dialog_speichern(framework::App& app, const Speicherart& art,
                                                                          std::string_view auch,
                                                                          std::span<const std::uint8_t> bytes,
                                                                          std::string_view name) {
  std::string vorschlag = mit_endung(vorschlag_bilden(name), art.endung, auch);
  std::string ziel;
  // Ends once the corrected path is the one the user confirmed, or is not found on disk. If
  // "a.txt" is chosen and "a.pdf" exists, the dialog returns with "a.pdf"; confirming that leaves
  // the loop.
  for (;;) {
    auto gewaehlt = speicherort_fragen(app, art, vorschlag);
    if (!gewaehlt) return std::unexpected(gewaehlt.error());
    if (!*gewaehlt) return std::optional<std::string>{};
    ziel = mit_endung(**gewaehlt, art.endung, auch);
    std::error_code ec;
    // The dialog asked about the name it gave; a changed name that exists
    // is put to the user again.
    if (ziel == **gewaehlt || !fs::exists(fs::path(ziel), ec)) break;
    vorschlag = ziel;
  }
  const std::string_view inhalt(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto r = datei::atomar_schreiben(ziel, inhalt, {.modus_neu = 0644, .link_folgen = true}); !r)
    return std::unexpected(ApiFehler::io(r.error()));
  // Text for display: invalid UTF-8 is replaced, so it can differ from the real path.
  return std::optional<std::string>(utf8::ersetzen(ziel));
}

}  // namespace

std::expected<std::optional<std::string>, ApiFehler> notfall_pdf_speichern(framework::App& app,
                                                                           std::span<const std::uint8_t> pdf,
                                                                           std::string_view name) {
  static constexpr std::uint8_t KOPF[] = {'%', 'P', 'D', 'F', '-'};
  // The size test must come first, since std::equal reads five bytes of pdf without knowing its
  // end.
  if (pdf.size() < 5 || !std::equal(std::begin(KOPF), std::end(KOPF), pdf.begin()))
    return std::unexpected(ApiFehler::other("Kein PDF."));
  const Speicherart art{text_nach_sprache("Notfallblatt speichern", "Save emergency sheet"), "PDF", "pdf"};
  return mit_dialog_speichern(app, art, "", pdf, name);
}

std::expected<std::optional<std::string>, ApiFehler> notfall_dokument_speichern(framework::App& app,
                                                                                 tresor::TresorHalter& h,
                                                                                 std::string_view id) {
  KV_TRY_ASSIGN(const auto liste, notfall_dokumente_lesen(h));
  const auto d = std::ranges::find(liste, id, &Dokument::id);
  if (d == liste.end())
    return std::unexpected(ApiFehler::other("Dokument nicht gefunden.", "Document not found."));
  // The list supplies name and type; the contents need this second read, which can fail by itself.
  KV_TRY_ASSIGN(const auto bytes, notfall_dokument_lesen(h, id));
  const std::string titel = text_nach_sprache("Dokument speichern", "Save document");
  const Speicherart art = d->typ == "pdf"    ? Speicherart{titel, "PDF", "pdf"}
                          : d->typ == "png" ? Speicherart{titel, "PNG", "png"}
                                            : Speicherart{titel, "JPEG", "jpg"};
  // A JPEG may keep ".jpeg", while "foto.png" becomes "foto.jpg". With name and title both empty,
  // the default name still gets the right extension, for a PNG "Notfallblatt.png".
  return mit_dialog_speichern(app, art, d->typ == "jpeg" ? "jpeg" : "", bytes, d->name.empty() ? d->titel : d->name);
}

}  // namespace kv::notfall
