/*
 * Stores a loaded attachment on disk at a place the user chose. The place comes either from a save
 * dialog opened here or from a path that the app must know as a dialog pick. The name from the
 * mail is cleaned before it is offered in the dialog or used in a folder. The bytes go to a
 * neighbouring file first, which is then renamed to the target.
 */
#include "mail/anhang_speichern.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "basis/sprache.hpp"
#include "mail/anhang_dialog.hpp"
#include "util/ganz_schreiben.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::mail {

namespace fs = std::filesystem;

namespace {

// Besides control characters and those with a meaning in paths, this covers invisible and
// direction-changing characters, which could make a name look different from what it is.
bool dateiname_zeichen_entfernt(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos;
}

// Looks at the entry itself, so a link with a missing target counts as taken. An entry whose
// status can't be read counts as free, which keeps the search in freier_dateiname from running on
// without end; the write then reports the error.
bool pfad_belegt(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::expected<void, ApiFehler> teil_schreiben(const fs::path& pfad, std::string_view daten) {
  // O_TRUNC clears what an earlier attempt left behind, and O_NOFOLLOW refuses a link standing at
  // this name.
  const int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(ApiFehler::io(std::system_category().message(errno)));
  auto r = datei::ganz_schreiben(fd, daten);
  // close can report a write error that came late. It counts only when the writing went well, so
  // the first error is the one reported.
  if (::close(fd) != 0 && r) return std::unexpected(ApiFehler::io(std::system_category().message(errno)));
  if (!r) return std::unexpected(ApiFehler::io(r.error()));
  return {};
}

// Our own save dialog, offering the cleaned name.
std::expected<std::optional<fs::path>, ApiFehler> speicherdialog(framework::App& app, const std::string& name) {
  framework::DialogOptionen o;
  o.titel = text_nach_sprache("Anhang speichern", "Save attachment");
  o.standard_pfad = name;
  auto r = anhang_dialog(app, o, true);
  if (!r) return std::unexpected(std::move(r).error());
  if (r->empty()) return std::optional<fs::path>{};
  return std::optional<fs::path>(r->front());
}

bool ziel_ist_ordner(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The target as the user chose it, the pick used up.
std::expected<fs::path, ApiFehler> gewaehltes_ziel(framework::App& app, const std::string& ziel) {
  if (app.speicherpfad_einloesen(ziel)) return fs::path(ziel);
  // An open pick serves as a target only when it is a folder. The folder test comes before the
  // pick is redeemed, so a picked file is not used up here.
  if (app.oeffnungspfad_gewaehlt(ziel) && ziel_ist_ordner(ziel)) {
    app.oeffnungspfad_einloesen(ziel);
    return fs::path(ziel);
  }
  return std::unexpected(ApiFehler::other("Dieser Speicherort wurde in keinem Dialog gewählt.",
                                          "This location wasn't chosen in a dialog."));
}

}  // namespace

std::string anhang_dateiname(std::string_view name) {
  std::string sauber;
  for (std::size_t i = 0; i < name.size();) {
    const auto z = utf8::lesen(name, i);
    if (!z.gueltig)
      sauber += utf8::ERSATZ;
    else if (!dateiname_zeichen_entfernt(z.wert))
      sauber.append(name.substr(i, z.laenge));
    // The loop moves on only by this length, so it must be at least 1 for an invalid sequence too.
    i += z.laenge;
  }
  // Trimming follows the removal, since that can uncover blanks: "? a.txt" first becomes " a.txt".
  // The same order lets the test for "." and ".." see the final text.
  const std::string_view getrimmt = leerraum::unicode_trimmen(sauber);
  if (getrimmt.empty() || getrimmt == "." || getrimmt == "..") return "anhang";
  return std::string(utf8::kuerzen(getrimmt, 120));
}

fs::path freier_dateiname(const fs::path& ordner, const std::string& name) {
  fs::path ziel = ordner / name;
  if (!pfad_belegt(ziel)) return ziel;
  const auto punkt = name.rfind('.');
  // A dot in first place starts no ending: ".profile" becomes ".profile (2)", while "bericht.pdf"
  // becomes "bericht (2).pdf". Only the last ending is split off, so "a.tar.gz" gives "a.tar
  // (2).gz".
  const bool mit_endung = punkt != std::string::npos && punkt != 0;
  const std::string stamm = mit_endung ? name.substr(0, punkt) : name;
  const std::string endung = mit_endung ? name.substr(punkt) : "";
  for (unsigned long n = 2;; ++n) {
    ziel = ordner / (stamm + " (" + std::to_string(n) + ")" + endung);
    if (!pfad_belegt(ziel)) return ziel;
  }
}

std::expected<std::optional<std::string>, ApiFehler> anhang_ablegen(framework::App& app, const GeladenerAnhang& anhang,
                                                                   const std::string& ziel) {
  fs::path datei;
  if (ziel.empty()) {
    auto gewaehlt = speicherdialog(app, anhang_dateiname(anhang.name));
    if (!gewaehlt) return std::unexpected(std::move(gewaehlt).error());
    // A cancelled dialog is no error: the result is a success without a path.
    if (!*gewaehlt) return std::optional<std::string>{};
    datei = **gewaehlt;
  } else {
    auto gewaehlt = gewaehltes_ziel(app, ziel);
    if (!gewaehlt) return std::unexpected(std::move(gewaehlt).error());
    datei = std::move(*gewaehlt);
  }
  // Only a folder gets a free name searched for. A full file path is taken as chosen, and a file
  // already there is replaced by the rename below.
  if (ziel_ist_ordner(datei)) datei = freier_dateiname(datei, anhang_dateiname(anhang.name));
  if (datei.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(datei.parent_path(), ec);
    if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  }
  fs::path teil = datei;
  // Appends to the file name without a separator, so "x.pdf" is written as "x.pdf.teil" in the
  // same folder. The rename thus stays within one folder, and an existing target keeps its content
  // if the writing fails.
  teil += ".teil";
  if (auto r = teil_schreiben(teil, anhang.daten); !r) return std::unexpected(std::move(r).error());
  std::error_code ec;
  fs::rename(teil, datei, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  return std::optional<std::string>(utf8::ersetzen(datei.string()));
}

}  // namespace kv::mail
