/*
 * Imports in two steps, a check and a takeover. The check reads a file or a text, sets aside the
 * keys found in the process-wide slot behind offener_import() and returns a preview without
 * secrets. The takeover takes them out of that slot and adds the chosen ones to the vault,
 * identified by the row numbers of the preview. A discard during a check is noticed through a
 * generation counter, and an uploaded copy is deleted as soon as no password prompt needs it any
 * more.
 */
#include "auth_import/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string_view>
#include <unordered_set>

#include <openssl/crypto.h>

#include "basis/sprache.hpp"
#include "auth_import/offener_import.hpp"
#include "tresor/dienste_auth.hpp"
#include "util/ergebnis.hpp"

namespace kv::auth_import {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

ApiFehler zu_gross() {
  return ApiFehler::other("Die Datei ist zu gross für einen 2FA-Export.", "The file is too large for a 2FA export.");
}

ApiFehler dateifehler(int nummer) {
  return ApiFehler::io(std::error_code(nummer, std::generic_category()).message());
}

// Closes the descriptor on each of the return paths of export_datei_lesen.
struct Datei {
  int fd = -1;
  ~Datei() {
    if (fd >= 0) ::close(fd);
  }
};

enum class Lesung { gelesen, zu_gross };

// The file whole, when it is a regular file of at most MAX_EXPORT_GROESSE
// bytes. Opened without blocking, so that a FIFO or a device at the path
// cannot hold the task; anything but a regular file is refused.
std::expected<Lesung, ApiFehler> export_datei_lesen(const fs::path& pfad, totp::SecureBytes& bytes) {
  Datei d{::open(pfad.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (d.fd < 0) return std::unexpected(dateifehler(errno));
  struct stat st{};
  // Asks the open descriptor and not the path, so the file examined is the one that is read.
  if (::fstat(d.fd, &st) != 0) return std::unexpected(dateifehler(errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(ApiFehler::io(text_nach_sprache("keine gewöhnliche Datei", "not a regular file")));
  // Refuses by the reported size before anything is read; the loop checks again because the file
  // may grow meanwhile.
  if (static_cast<std::uintmax_t>(st.st_size) > MAX_EXPORT_GROESSE) return Lesung::zu_gross;
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t puffer[64 * 1024];
  Lesung ergebnis = Lesung::gelesen;
  int fehler = 0;
  for (;;) {
    const ssize_t n = ::read(d.fd, puffer, sizeof puffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept in a variable because the wiping before the return could overwrite errno.
      fehler = errno;
      break;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), puffer, puffer + n);
    if (bytes.size() > MAX_EXPORT_GROESSE) {
      ergebnis = Lesung::zu_gross;  // grew while being read
      break;
    }
  }
  // The loop is left by `break` alone, so the buffer is wiped after success and failure alike.
  OPENSSL_cleanse(puffer, sizeof puffer);
  if (fehler != 0) return std::unexpected(dateifehler(fehler));
  return ergebnis;
}

}  // namespace

// A missing member leaves its field empty and other members are ignored. That at least one of the
// two is set is checked later, in auth_import_pruefen.
std::expected<ImportQuelle, std::string> import_quelle_lesen(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected("invalid type: expected struct ImportQuelle");
  ImportQuelle q;
  for (auto [name, ziel] : {std::pair{"pfad", &q.pfad}, std::pair{"text", &q.text}}) {
    const auto it = v.find(name);
    if (it == v.end()) continue;
    auto w = json::optional_lesen<std::string>(*it);
    if (!w) return std::unexpected(std::move(w).error());
    *ziel = std::move(*w);
  }
  return q;
}

// Deletes a file only when it lies inside the upload folder, so a path chosen elsewhere on the
// disk is left alone. Errors end the function silently, since a copy left behind must not fail the
// import.
void import_upload_loeschen(const fs::path& pfad, const fs::path& datenordner) {
  std::error_code ec;
  const fs::path wurzel = fs::weakly_canonical(datenordner / "cache" / "upload", ec);
  if (ec) return;
  // Resolves links and ".." in the path first; a comparison of the path as given could be led out
  // of the folder.
  const fs::path echt = fs::canonical(pfad, ec);
  if (ec) return;
  // Compares component by component, so a neighbour such as "upload2" does not pass as "upload"
  // the way a text prefix would.
  const auto [w, e] = std::mismatch(wurzel.begin(), wurzel.end(), echt.begin(), echt.end());
  if (w != wurzel.end() || e == echt.end()) return;  // not strictly inside the upload folder
  if (!fs::is_regular_file(echt, ec)) return;
  fs::remove(echt, ec);
  if (ec) return;
  const fs::path ordner = echt.parent_path();
  // Removes the surrounding folder too, provided nothing else is left in it.
  if (fs::is_empty(ordner, ec) && !ec) fs::remove(ordner, ec);
}

namespace {

// The view is valid as long as the buffer of `b` is.
std::string_view bytes_ansicht(const totp::SecureBytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

// Builds the rows for the user to choose from. Duplicates are marked but stay in the list, and a
// key counts as one by its secret alone, whatever its title and account are.
Json import_vorschau_bauen(const ImportErgebnis& e, const std::vector<totp::TotpSchluessel>& vorhanden) {
  // Secrets are compared through views into the keys read: no further copies to wipe.
  std::vector<totp::SecureBytes> gelesen;
  gelesen.reserve(e.eintraege.size());
  std::unordered_set<std::string_view> gesehen;
  gesehen.reserve(vorhanden.size() + e.eintraege.size());
  for (const auto& v : vorhanden) gesehen.insert(bytes_ansicht(v.secret));
  Json zeilen = Json::array();
  for (std::size_t nr = 0; nr < e.eintraege.size(); ++nr) {
    const auto& eintrag = e.eintraege[nr];
    bool doppelt = false;
    if (auto k = totp::totp_schluessel_lesen(eintrag.uri.view())) {
      // The secret moves into `gelesen` before a view of it goes into the set, because `k` ends
      // with this block and the view would dangle.
      gelesen.push_back(std::move(k->secret));
      // The insert fails when the secret is in the vault or in an earlier row, so of two equal new
      // keys only the second is marked.
      doppelt = !gesehen.insert(bytes_ansicht(gelesen.back())).second;
    }
    Json z;
    // The index into `eintraege`, which auth_import_uebernehmen expects back in its selection.
    z["nr"] = nr;
    z["titel"] = eintrag.titel;
    z["konto"] = eintrag.konto;
    z["doppelt"] = doppelt;
    zeilen.push_back(std::move(z));
  }
  Json uebersprungen = e.uebersprungen;
  if (e.weitere_uebersprungen > 0) {
    const std::string n = std::to_string(e.weitere_uebersprungen);
    uebersprungen.push_back(text_nach_sprache("… und " + n + " weitere übersprungen", "… and " + n + " more skipped"));
  }
  Json antwort;
  antwort["format"] = e.format;
  antwort["passwortNoetig"] = false;
  antwort["eintraege"] = std::move(zeilen);
  antwort["uebersprungen"] = std::move(uebersprungen);
  antwort["teil"] = e.stapel ? Json(e.stapel->first) : Json(nullptr);
  antwort["von"] = e.stapel ? Json(e.stapel->second) : Json(nullptr);
  return antwort;
}

namespace {

// Has the same members as the preview, so the receiver can read both answers alike.
Json passwort_noetig_antwort(const std::string& format) {
  Json antwort;
  antwort["format"] = format;
  antwort["passwortNoetig"] = true;
  antwort["eintraege"] = Json::array();
  antwort["uebersprungen"] = Json::array();
  antwort["teil"] = nullptr;
  antwort["von"] = nullptr;
  return antwort;
}

ApiFehler keine_schluessel() {
  return ApiFehler::other(
      "In dieser Datei wurden keine 2FA-Schlüssel gefunden. Unterstützt: Google Authenticator (Export-QR-Code), "
      "Aegis, 2FAS, andOTP, FreeOTP+, Bitwarden (.json) und Listen mit otpauth://-Adressen.",
      "No 2FA keys were found in this file. Supported: Google Authenticator (export QR code), Aegis, 2FAS, "
      "andOTP, FreeOTP+, Bitwarden (.json) and lists of otpauth:// addresses.");
}

ApiFehler verworfen() {
  return ApiFehler::other("Der Import wurde abgebrochen.", "The import was cancelled.");
}

// The export's bytes from the file or the text; an upload copy that is too large is removed.
std::expected<totp::SecureBytes, ApiFehler> quelle_lesen(const ImportQuelle& quelle, const fs::path& datenordner) {
  totp::SecureBytes bytes;
  // The path wins when both are given. Without a path the text is dereferenced unchecked, so the
  // caller must have made sure that one of them is set.
  if (!quelle.pfad) {
    bytes.assign(quelle.text->begin(), quelle.text->end());
    return bytes;
  }
  const fs::path pfad = *quelle.pfad;
  KV_TRY_ASSIGN(const Lesung lesung, export_datei_lesen(pfad, bytes));
  if (lesung == Lesung::zu_gross) {
    import_upload_loeschen(pfad, datenordner);
    return std::unexpected(zu_gross());
  }
  return bytes;
}

}  // namespace

std::expected<Json, ApiFehler> auth_import_pruefen(tresor::TresorHalter& h, const fs::path& datenordner,
                                                   const ImportQuelle& quelle, std::optional<std::string> passwort,
                                                   bool anhaengen) {
  // Wipes the password on each way out of the function, early returns included.
  struct Wischen {
    std::optional<std::string>& p;
    ~Wischen() {
      if (p) OPENSSL_cleanse(p->data(), p->capacity());
    }
  } wischen{passwort};
  // A discard from here on wins over this check's result.
  const std::uint64_t generation = offener_import().generation();
  if (!quelle.pfad && !quelle.text)
    return std::unexpected(ApiFehler::other("Keine Datei gewählt.", "No file chosen."));
  KV_TRY_ASSIGN(auto bytes, quelle_lesen(quelle, datenordner));
  auto lesung = auth_export_lesen(bytes, passwort ? std::optional<std::string_view>(*passwort) : std::nullopt);
  // The raw export is not needed beyond this point, so its memory is given up before the vault is
  // read.
  bytes.clear();
  bytes.shrink_to_fit();
  // The upload survives only while a password is missing, because the next call reads the same
  // path again. On success and on an error, a wrong password included, it is deleted.
  if (quelle.pfad && !(lesung && lesung->ausgang == Ausgang::passwort_noetig))
    import_upload_loeschen(*quelle.pfad, datenordner);
  if (!lesung) return std::unexpected(std::move(lesung).error());

  // Comes before the slot is touched, so a failure to read the vault leaves an import prepared
  // earlier in place.
  KV_TRY_ASSIGN(auto eintraege, tresor::auth_eintraege_auflisten(h));
  std::vector<totp::TotpSchluessel> vorhanden;
  for (const auto& e : eintraege)
    if (auto k = totp::totp_schluessel_lesen(e.otp.view())) vorhanden.push_back(std::move(*k));

  if (lesung->ausgang == Ausgang::passwort_noetig) {
    offener_import().leeren();
    return passwort_noetig_antwort(lesung->ergebnis.format);
  }
  // Only the take and the store hold the slot's lock; the merge and the preview run outside it.
  ImportErgebnis neu = std::move(lesung->ergebnis);
  // From here the earlier import belongs to this call, and an early return drops it.
  std::optional<ImportErgebnis> bisher = offener_import().nehmen();
  // Google spreads an export over several QR codes, so these alone are merged, and only on
  // request. Otherwise the new import replaces the earlier one.
  if (bisher && anhaengen && bisher->format == "google" && neu.format == "google") {
    // Saved before the move, since appending does not carry the position over; the preview then
    // shows the code read last.
    const auto stapel = neu.stapel;
    // The qualified name is needed because the parameter `anhaengen` hides the function.
    auth_import::anhaengen(*bisher, std::move(neu));
    bisher->stapel = stapel;
    neu = std::move(*bisher);
    // Each code may be within the limit while the sum is not, such as 6,000 keys and 5,000 more.
    if (neu.zu_viele_schluessel) return std::unexpected(zu_viele_schluessel());
  }
  bisher.reset();
  // Skip texts alone are enough for a preview, because they tell the user why no key was usable.
  if (neu.eintraege.empty() && neu.uebersprungen.empty()) return std::unexpected(keine_schluessel());
  // Must be built before `neu` is moved into the slot.
  Json vorschau = import_vorschau_bauen(neu, vorhanden);
  if (!offener_import().ablegen(std::move(neu), generation)) return std::unexpected(verworfen());
  return vorschau;
}

std::expected<std::size_t, ApiFehler> auth_import_uebernehmen(tresor::TresorHalter& h,
                                                              const std::vector<std::uint64_t>& auswahl) {
  // Takes the import out for good: after a failure or an empty selection the file has to be
  // checked again.
  std::optional<ImportErgebnis> genommen = offener_import().nehmen();
  if (!genommen)
    return std::unexpected(ApiFehler::other("Kein Import vorbereitet – bitte die Datei nochmals wählen.",
                                            "No import prepared – please choose the file again."));
  // The set folds repeated numbers, and numbers without an entry have no effect: {2, 2, 99} with
  // three entries adds one key. The keys are added in the order of the import, not of the
  // selection.
  const std::set<std::uint64_t> gewaehlt(auswahl.begin(), auswahl.end());
  std::vector<tresor::AuthEintragNeu> zeilen;
  for (std::size_t nr = 0; nr < genommen->eintraege.size(); ++nr) {
    if (!gewaehlt.contains(nr)) continue;
    auto& e = genommen->eintraege[nr];
    zeilen.push_back({std::move(e.titel), std::move(e.konto), std::move(e.uri)});
  }
  // Releases the keys that were not chosen before the vault is written.
  genommen.reset();
  if (zeilen.empty()) return 0;
  KV_TRY_ASSIGN(auto ids, tresor::auth_eintraege_hinzufuegen(h, zeilen));
  return ids.size();
}

void auth_import_verwerfen() { offener_import().verwerfen(); }

bool offener_import_vorhanden() { return offener_import().vorhanden(); }

}  // namespace kv::auth_import
