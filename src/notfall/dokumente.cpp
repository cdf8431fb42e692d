/*
 * Adds, removes, lists and reads back the files attached to the emergency sheet. The whole list is
 * JSON text in one field of the sheet's vault entry, so a change parses it with liste_aus, edits
 * that copy and hands it to liste_schreiben. An upload has its type told from its first bytes,
 * gets its hash as id and must pass the limits in passt_dazu before it is encoded. Reading one
 * document fetches the list under the lock and decodes after the lock is released.
 */
#include "notfall/dokumente.hpp"

#include <algorithm>
#include <mutex>

#include <openssl/sha.h>

#include "basis/sprache.hpp"
#include "notfall/ablage.hpp"
#include "notfall/speichern.hpp"
#include "tresor/dienste.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"
#include "util/base64.hpp"
#include "util/ergebnis.hpp"
#include "util/hex.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"
#include "util/wischen.hpp"

namespace kv::notfall {
namespace {

namespace kdbx = tresor::kdbx;
using OJson = nlohmann::ordered_json;

// In bytes: 3145728 for one document and 5242880 for all together; both count the decoded content,
// not the Base64 text.
constexpr std::size_t EIN_DOKUMENT = 3 * 1048576, ALLE_DOKUMENTE = 5 * 1048576, HOECHSTENS = 10;

ApiFehler zuerst_speichern() {
  return ApiFehler::other("Bitte zuerst das Notfallblatt speichern.", "Please save the emergency sheet first.");
}

// Works out the size from the Base64 length without decoding: 400000 characters give 300000 bytes.
// Padding is counted as content, so the result can be up to two bytes above the real size.
std::uint64_t groesse(const Dokument& d) { return d.daten.size() / 4 * 3; }

// The list of the sheet entry; an entry without the field has none.
std::expected<std::vector<Dokument>, ApiFehler> liste_aus(const kdbx::Entry* e) {
  if (!e) return std::vector<Dokument>{};
  std::string kopie(e->value(kNotfallDokumente));
  auto liste = dokumente_lesen(kopie);
  // Wiped before the result is looked at, so the plain copy is cleared when parsing fails too.
  text_wischen(kopie);
  if (!liste)
    return std::unexpected(ApiFehler::other("Dokumente im Tresor unlesbar: " + liste.error(),
                                            "Documents in vault unreadable: " + liste.error()));
  return std::move(*liste);
}

// Writes the list into the sheet entry as a tracked edit and saves; the
// caller holds the vault lock and has checked the vault is writable.
std::expected<void, ApiFehler> liste_schreiben(tresor::TresorHalter& h, tresor::TresorOffen& z, kdbx::Entry& e,
                                               const std::vector<Dokument>& liste) {
  // Must come before the field is set, so that the history receives the entry as it was before
  // this edit.
  kdbx::copy_to_history(e, z.db.meta);
  // The field takes the text's buffer over: no second copy of the documents.
  kdbx::set_field_taken(e, kNotfallDokumente, kdbx::SecretString(dokumente_schreiben(liste)), true);
  e.times.last_modification = kdbx::now_utc();
  return tresor::tresor_speichern_kern(h, z);
}

// Goes by the leading bytes and ignores the file name: a text file called x.pdf is refused. The
// length is compared first, so input shorter than a signature, or empty, matches nothing. The
// returned views point to string literals and stay valid.
std::expected<std::string_view, ApiFehler> typ_bestimmen(std::span<const std::uint8_t> b) {
  auto beginnt = [&](std::initializer_list<std::uint8_t> kopf) {
    return b.size() >= kopf.size() && std::equal(kopf.begin(), kopf.end(), b.begin());
  };
  if (beginnt({'%', 'P', 'D', 'F', '-'})) return "pdf";
  if (beginnt({0xFF, 0xD8, 0xFF})) return "jpeg";
  if (beginnt({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "png";
  return std::unexpected(ApiFehler::other("Nur PDF oder Fotos (JPEG/PNG) können angehängt werden.",
                                          "Only PDF or photos (JPEG/PNG) can be attached."));
}

// `neu` is the raw byte count of the new document and `id` its content hash. The first broken
// limit decides the message, so an eleventh document is refused for the count even if it is also a
// duplicate.
std::expected<void, ApiFehler> passt_dazu(const std::vector<Dokument>& liste, std::size_t neu,
                                          const std::string& id) {
  if (neu > EIN_DOKUMENT)
    return std::unexpected(
        ApiFehler::other("Das Dokument ist grösser als 3 MB – bitte kleiner einscannen oder fotografieren.",
                         "The document is larger than 3 MB – please scan or photograph it smaller."));
  if (liste.size() >= HOECHSTENS)
    return std::unexpected(ApiFehler::other("Höchstens 10 Dokumente.", "At most 10 documents."));
  std::uint64_t summe = neu;
  for (const auto& d : liste) summe += groesse(d);
  // Reaching the limit exactly is allowed: with 3145728 bytes stored, a new document of 2097152
  // bytes makes 5242880 and passes, one byte more fails.
  if (summe > ALLE_DOKUMENTE)
    return std::unexpected(
        ApiFehler::other("Zusammen höchstens 5 MB – bitte ein anderes Dokument entfernen oder kleiner speichern.",
                         "At most 5 MB together – please remove another document or save it smaller."));
  // Equal ids mean equal content, so the same file is refused under a new title or name as well.
  for (const auto& d : liste)
    if (d.id == id)
      return std::unexpected(
          ApiFehler::other("Dieses Dokument ist schon angehängt.", "This document is already attached."));
  return {};
}

}  // namespace

std::string anfrage_kopf_lesen(const std::map<std::string, std::string>& kopfzeilen, std::string_view name) {
  auto it = kopfzeilen.find(std::string(name));
  if (it == kopfzeilen.end()) return {};
  const std::string& roh = it->second;
  // Bytes above 0x7E are refused whether char is signed or not: as negative values they fall under
  // the first comparison.
  for (char c : roh)
    if ((c < 0x20 || c > 0x7E) && c != '\t') return {};
  // Cutting at '&' and turning '+' into a space must precede the percent decoding, or encoded
  // characters would be taken for separators. "A+%2B+B%26C&x" becomes "A + B&C".
  std::string wert = roh.substr(0, roh.find('&'));
  std::ranges::replace(wert, '+', ' ');
  const std::string out = hex::prozent_dekodieren(wert);
  return utf8::ersetzen(out);
}

std::expected<std::vector<Dokument>, ApiFehler> notfall_dokumente_lesen(tresor::TresorHalter& h) {
  // z points into the vault state, so the lock is held until the list has been copied out; the
  // caller gets its own copy.
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(const tresor::TresorOffen* z, tresor::zum_lesen(h, tresor::kPasswortTresorGesperrt));
  return liste_aus(notfallblatt_finden(z->db));
}

std::string dokument_uebersicht(const std::vector<Dokument>& liste) {
  OJson a = OJson::array();
  for (const auto& d : liste)
    a.push_back({{"id", d.id}, {"titel", d.titel}, {"name", d.name}, {"typ", d.typ}, {"groesse", groesse(d)}});
  // Invalid UTF-8 in a title or name is replaced, since dump would otherwise throw.
  return a.dump(-1, ' ', false, OJson::error_handler_t::replace);
}

std::expected<std::vector<Dokument>, ApiFehler> notfall_dokument_hinzufuegen(tresor::TresorHalter& h,
                                                                             std::span<const std::uint8_t> inhalt,
                                                                             std::string titel, std::string name) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(tresor::TresorOffen * z, tresor::zum_lesen(h, tresor::kPasswortTresorGesperrt));
  kdbx::Entry* e = notfallblatt_finden(z->db);
  // Documents hang on the sheet's entry, so an entry with a blank sheet field is refused just like
  // a missing one.
  if (!e || leerraum::unicode_trimmen(e->value(kNotfallDaten)).empty()) return std::unexpected(zuerst_speichern());
  KV_TRY_ASSIGN(auto liste, liste_aus(e));
  KV_TRY_ASSIGN(const std::string_view typ, typ_bestimmen(inhalt));
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(inhalt.data(), inhalt.size(), digest);
  // The id is the SHA-256 of the content in hex, which is what lets passt_dazu recognise a
  // repeated file.
  Dokument neu{.id = hex::kodieren(std::span<const std::uint8_t>(digest))};
  KV_TRY(passt_dazu(liste, inhalt.size(), neu.id));
  text_bereinigen(titel, 80, false);
  // Tested after cleaning, so a title of only spaces or control characters also gets the default.
  // The name has no default and may stay empty.
  neu.titel = titel.empty() ? text_nach_sprache("Dokument", "Document") : std::move(titel);
  text_bereinigen(name, 120, false);
  neu.name = std::move(name);
  neu.typ = std::string(typ);
  neu.daten = base64::kodieren(inhalt);
  // Up to here only local copies have changed, so refusing a read-only vault leaves nothing to
  // undo. Faults in the upload itself are reported first.
  if (z->nur_lesen) return std::unexpected(tresor::kTresorOfflineGeoeffnet.fehler());
  liste.push_back(std::move(neu));
  KV_TRY(liste_schreiben(h, *z, *e, liste));
  return liste;
}

std::expected<std::vector<Dokument>, ApiFehler> notfall_dokument_entfernen(tresor::TresorHalter& h,
                                                                           std::string_view id) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(tresor::TresorOffen * z, tresor::zum_lesen(h, tresor::kPasswortTresorGesperrt));
  kdbx::Entry* e = notfallblatt_finden(z->db);
  KV_TRY_ASSIGN(auto liste, liste_aus(e));
  // An unknown id leaves the list as it was, yet the write and save below still run.
  std::erase_if(liste, [&](const Dokument& d) { return d.id == id; });
  if (z->nur_lesen) return std::unexpected(tresor::kTresorOfflineGeoeffnet.fehler());
  // Needed before *e is used: liste_aus accepts a null entry and returns an empty list for it.
  if (!e) return std::unexpected(zuerst_speichern());
  KV_TRY(liste_schreiben(h, *z, *e, liste));
  return liste;
}

std::expected<std::vector<std::uint8_t>, ApiFehler> notfall_dokument_lesen(tresor::TresorHalter& h,
                                                                           std::string_view id) {
  // This call takes and releases the vault lock itself; the search and decoding below work on the
  // returned copy.
  KV_TRY_ASSIGN(auto liste, notfall_dokumente_lesen(h));
  for (const auto& d : liste) {
    if (d.id != id) continue;
    auto bytes = base64::streng_lesen(d.daten);
    if (!bytes) return std::unexpected(ApiFehler::other("Invalid Base64 data in document " + d.id));
    return std::move(*bytes);
  }
  return std::unexpected(ApiFehler::not_found(std::string(id)));
}

}  // namespace kv::notfall
