#include "notfall/ausdruck.hpp"

#include <future>

#include "app/sprache.hpp"
#include "util/datei.hpp"
#include "util/utf8.hpp"

namespace kv::notfall {
namespace {

namespace fs = std::filesystem;

// Shows the save dialog and waits for the answer on this worker thread.
std::expected<std::optional<std::string>, ApiFehler> speicherort_fragen(framework::App& app,
                                                                        const std::string& vorschlag) {
  framework::DialogOptionen o;
  o.titel = text_nach_sprache("Notfallblatt speichern", "Save emergency sheet");
  o.standard_pfad = vorschlag;
  o.filter = {{"PDF", {"pdf"}}};
  auto antwort = std::make_shared<std::promise<std::expected<std::vector<std::string>, std::string>>>();
  auto zukunft = antwort->get_future();
  app.dialog_speichern(o, [antwort](std::expected<std::vector<std::string>, std::string> r) {
    antwort->set_value(std::move(r));
  });
  auto r = zukunft.get();
  if (!r) return std::unexpected(ApiFehler::other(r.error()));
  if (r->empty()) return std::optional<std::string>{};
  return std::optional<std::string>(r->front());
}

}  // namespace

std::string vorschlag_bilden(std::string_view name) {
  std::string out;
  std::size_t n = 0;
  for (std::size_t i = 0; i < name.size() && n < 120;) {
    const utf8::Zeichen z = utf8::lesen(name, i);
    const char32_t c = z.wert;
    if (c != U'/' && c != U':' && c != U'\\' && c != 0) {
      if (z.gueltig)
        out.append(name.substr(i, z.laenge));
      else
        out += utf8::ERSATZ;
      ++n;
    }
    i += z.laenge;
  }
  return out.empty() ? std::string("Notfallblatt.pdf") : out;
}

std::string mit_pdf_endung(std::string_view pfad) {
  const fs::path p{std::string(pfad)};
  const std::string name = p.filename().string();
  const std::size_t punkt = name.rfind('.');
  if (punkt != std::string::npos && punkt > 0) {
    std::string endung = name.substr(punkt + 1);
    for (char& c : endung)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (endung == "pdf") return std::string(pfad);
    return (p.parent_path() / (name.substr(0, punkt) + ".pdf")).string();
  }
  return (p.parent_path() / (name + ".pdf")).string();
}

std::expected<std::optional<std::string>, ApiFehler> notfall_pdf_speichern(framework::App& app,
                                                                           std::span<const std::uint8_t> pdf,
                                                                           std::string_view name) {
  static constexpr std::uint8_t KOPF[] = {'%', 'P', 'D', 'F', '-'};
  if (pdf.size() < 5 || !std::equal(std::begin(KOPF), std::end(KOPF), pdf.begin()))
    return std::unexpected(ApiFehler::other("Kein PDF."));
  std::string vorschlag = vorschlag_bilden(name);
  std::string ziel;
  for (;;) {
    auto gewaehlt = speicherort_fragen(app, vorschlag);
    if (!gewaehlt) return std::unexpected(gewaehlt.error());
    if (!*gewaehlt) return std::optional<std::string>{};
    ziel = mit_pdf_endung(**gewaehlt);
    std::error_code ec;
    // The dialog asked about the name it gave; a changed name that exists
    // is put to the user again.
    if (ziel == **gewaehlt || !fs::exists(fs::path(ziel), ec)) break;
    vorschlag = ziel;
  }
  const std::string_view inhalt(reinterpret_cast<const char*>(pdf.data()), pdf.size());
  if (auto r = datei::atomar_schreiben(ziel, inhalt, {.modus_neu = 0644, .link_folgen = true}); !r)
    return std::unexpected(ApiFehler::io(r.error()));
  return std::optional<std::string>(utf8::ersetzen(ziel));
}

}  // namespace kv::notfall
