/*
 * Implements the commands that hand text, links and files from the page to the desktop. Each
 * command reads its arguments first and returns at the first error, so nothing reaches the desktop
 * until all checks have passed. Cleaning and link checking are separate functions without
 * application state. hilfe_teilen_vorbereiten only stores a deadline, which
 * teilen_freigabe_pruefen uses up later.
 */
#include "app/desktop_befehle.hpp"

#include "app/fenster_regeln.hpp"
#include "app/shell_helfer.hpp"
#include "runtime/laufzeit.hpp"
#include "util/datei.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace kv::app {

// Dropped control characters move i forward but do not count: "\n\nabc" with a limit of 2 gives
// "ab". Bytes that are not valid UTF-8 are kept as they are and count towards the limit.
std::string benachrichtigung_text_bereinigen(std::string_view text, std::size_t grenze) {
  std::string out;
  std::size_t zeichen = 0;
  for (std::size_t i = 0; i < text.size() && zeichen < grenze;) {
    const auto [c, n, gueltig] = utf8::lesen(text, i);
    const bool steuer = gueltig && (c < 0x20 || (c >= 0x7F && c <= 0x9F));
    if (!steuer) {
      out.append(text.substr(i, n));
      ++zeichen;
    }
    i += n;
  }
  return out;
}

std::expected<std::string, ApiFehler> link_pruefen(std::string_view eingabe) {
  auto u = url::parsen(eingabe);
  if (!u) return std::unexpected(ApiFehler::other("Ungültige Adresse.", "Invalid address."));
  const bool web = (u->schema == "http" || u->schema == "https") && !u->host.empty();
  // Only the path is measured, in bytes, and 299 is the longest accepted.
  const bool mail = u->schema == "mailto" && !u->hat_autoritaet && !u->pfad.empty() && u->pfad.size() < 300;
  if (!web && !mail)
    return std::unexpected(ApiFehler::other("Nur Web-Adressen (http/https) können geöffnet werden.",
                                            "Only web addresses (http/https) can be opened."));
  return u->text();
}

BefehlErgebnis benachrichtigung_zeigen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto titel, k.arg<std::string>("titel"));
  KV_TRY_ASSIGN(auto text, k.arg<std::string>("text"));
  KV_TRY(benachrichtigung_senden(k.app, benachrichtigung_text_bereinigen(titel, 80),
                                 benachrichtigung_text_bereinigen(text, 300)));
  return ok();
}

BefehlErgebnis link_oeffnen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto eingabe, k.arg<std::string>("url"));
  KV_TRY_ASSIGN(auto adresse, link_pruefen(eingabe));
  // Opens the normalised text from link_pruefen, not the raw input, so the address opened is the
  // one that was checked.
  auto r = k.app.url_oeffnen(adresse);
  if (!r) return std::unexpected(ApiFehler::other(r.error()));
  return ok();
}

// Writes once to a path the user picked in our save dialog, through a
// temporary sibling, so a failed write keeps the old file. A picked link
// stands for the file it points to.
BefehlErgebnis text_speichern(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("pfad"));
  KV_TRY_ASSIGN(auto inhalt, k.arg<std::string>("inhalt"));
  // Checked before the pick is redeemed, so a text that is too large does not use it up.
  if (inhalt.size() > TEXT_MAX_BYTES)
    return std::unexpected(ApiFehler::other("Die Datei ist zu gross (max. 8 MB).", "The file is too large (max. 8 MB)."));
  if (!k.app.speicherpfad_einloesen(pfad))
    return std::unexpected(ApiFehler::other("Dieser Pfad wurde nicht im Speichern-Dialog gewählt.",
                                            "This path was not chosen in the save dialog."));
  const datei::Ersetzen wie{.modus_neu = 0666, .link_folgen = true};
  // The lambda captures by reference; this holds because get() waits for the write before the
  // locals go away.
  auto r = runtime::Laufzeit::global()
               .blockierend([&] { return datei::atomar_schreiben(pfad, inhalt, wie); })
               .get();
  if (!r) return std::unexpected(ApiFehler::io(r.error()));
  return ok();
}

BefehlErgebnis hilfe_teilen_vorbereiten(Befehlskontext&) {
  // Replaces an earlier deadline instead of adding to it, so a repeated call restarts the 30
  // seconds.
  teilen_frist().exchange(jetzt_sekunden() + 30);
  return ok();
}

}  // namespace kv::app
