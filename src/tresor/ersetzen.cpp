/*
 * Replaces the server vault's content or changes the key of the open vault, with checks and backup
 * ahead of the step that alters anything. tresor_ersetzen tests the chosen file, locks the vault,
 * backs up the server's file and hands over to tresor_einsetzen, which uploads first and opens
 * afterwards. tresor_schluessel_aendern instead works on the open state and holds the mutex from
 * its checks to the final save, going back to the old key if that save fails.
 */
#include "tresor/ersetzen.hpp"

#include <openssl/crypto.h>

#include "tresor/anlegen.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/speichern.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"

namespace kv::tresor {
namespace {

namespace fs = std::filesystem;

// CRYPTO_memcmp takes the same time wherever the first difference lies; it needs equal lengths,
// hence the size test before it.
bool gleiche_geheimnisse(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Two absent key files are equal, and one absent against one present is a difference.
bool gleiche_schluesseldatei(const std::optional<kdbx::SecureBytes>& a, const std::optional<kdbx::SecureBytes>& b) {
  if (!a || !b) return !a && !b;
  return a->size() == b->size() && CRYPTO_memcmp(a->data(), b->data(), a->size()) == 0;
}

// A blank text counts as no choice, the same as a missing value.
std::expected<kdbx::SecureBytes, ApiFehler> neue_schluesseldatei(const std::optional<std::string>& keyfile_neu) {
  if (!keyfile_neu || leerraum::unicode_trimmen(*keyfile_neu).empty())
    return std::unexpected(ApiFehler::other("Bitte die neue Schlüsseldatei wählen.", "Please choose the new key file."));
  return schluesseldatei_lesen(*keyfile_neu);
}

}  // namespace

ApiFehler nur_server_fehler() {
  return ApiFehler::other("Nur für den Tresor im persönlichen Bereich.", "Only for the vault in the personal area.");
}

std::expected<TresorStatus, ApiFehler> tresor_einsetzen(TresorHalter& h, const OeffnerStart& start, kdbx::ByteView bytes,
                                                        TresorSchluessel schluessel, bool ungespeichertes_wegsichern) {
  if (start.ort) return std::unexpected(nur_server_fehler());
  KV_TRY_ASSIGN(kdbx::Database db, tresor_oeffnen_blockierend(bytes, schluessel));
  // Runs before serialising, so the uploaded bytes are newly written from the database and need
  // not equal the bytes passed in.
  kdbx::convert_to_kdbx4(db);
  TresorOffen neu;
  neu.db = std::move(db);
  neu.schluessel = std::move(schluessel);
  KV_TRY_ASSIGN(kdbx::Bytes datei, tresor_serialisieren(neu.db, neu.schluessel));
  // A failed upload returns here, before the local copy, the kept changes or the open state are
  // touched.
  KV_TRY(server_tresor_hochladen(*h.dienst, datei));
  nach_bestaetigtem_hochladen(h, neu, datei);
  // Only now that the new vault stands do changes kept for the old one go.
  if (ungespeichertes_wegsichern) ungespeichert_wegsichern(h, neu.hinweis);
  h.beruehren();
  std::lock_guard lock(h.mutex);
  // The upload already stands at this point: if the state is refused here, the new vault is on the
  // server but not opened.
  KV_TRY(offen_einsetzen(h, start, std::move(neu)));
  return tresor_status_unter_sperre(h, h.zustand);
}

std::expected<TresorStatus, ApiFehler> tresor_ersetzen(TresorHalter& h, const std::string& local,
                                                       std::string_view master,
                                                       const std::optional<std::string>& keyfile) {
  KV_TRY_ASSIGN(TresorSchluessel schluessel, tresor_schluessel_bauen(master, keyfile));
  if (h.ort_holen()) return std::unexpected(nur_server_fehler());
  KV_TRY(schluesseldatei_kein_tresor(schluessel));
  KV_TRY_ASSIGN(kdbx::SecureBytes inhalt, gewaehlte_datei_lesen(h, local));
  // A trial run whose result is dropped: a wrong password or a damaged file ends here, while the
  // current vault is still open and the server untouched. tresor_einsetzen decrypts the same bytes
  // again.
  KV_TRY(tresor_oeffnen_blockierend(inhalt, schluessel));
  // Locking comes before oeffner_start; done the other way round, this very lock would count as
  // one that happened in the meantime.
  h.sperren();
  const OeffnerStart start = oeffner_start(h);
  // Asked again because the place may have changed since the first check, which ran without the
  // vault mutex.
  if (start.ort) return std::unexpected(nur_server_fehler());
  KV_TRY_ASSIGN(auto server, server_tresor_info(*h.dienst));
  // Without a vault on the server there is nothing to back up, and the file simply becomes the
  // first one.
  if (server) {
    KV_TRY_ASSIGN(kdbx::Bytes alt, server_tresor_laden(*h.dienst));
    const std::string name = sicherung_dateiname(lokal_jetzt(), "vor-ersetzen");
    // The old bytes are stored as downloaded, without decrypting them, so even a damaged vault can
    // be backed up.
    if (auto r = h.dienst->hochladen(kSicherungsOrdner, name, alt); !r) {
      const std::string t = api_fehler_text(r.error());
      return std::unexpected(ApiFehler::other("Der bisherige Tresor konnte nicht gesichert werden – nichts ersetzt. (" + t + ")",
                                              "The current vault could not be backed up – nothing replaced. (" + t + ")"));
    }
  }
  return tresor_einsetzen(h, start, inhalt, std::move(schluessel), true);
}

std::expected<TresorStatus, ApiFehler> tresor_schluessel_aendern(TresorHalter& h, std::string_view alt,
                                                                 std::string_view neu,
                                                                 const std::optional<std::string>& keyfile,
                                                                 const std::optional<std::string>& keyfile_neu) {
  // The new key file is read before the mutex is taken, so slow file access does not hold up other
  // vault operations.
  std::optional<kdbx::SecureBytes> gewaehlt;
  if (keyfile == "neu") {
    KV_TRY_ASSIGN(gewaehlt, neue_schluesseldatei(keyfile_neu));
  }

  std::lock_guard lock(h.mutex);
  TresorOffen* z = offen(h.zustand);
  if (!z) return std::unexpected(tresor_gesperrt_fehler());
  TresorSchluessel neuer;
  // An empty new password keeps the current one, which allows changing the key file alone.
  neuer.master.assign(neu.empty() ? z->schluessel.master.view() : neu);
  if (keyfile == "neu")
    neuer.keyfile = std::move(gewaehlt);
  else if (keyfile != "entfernen")
    neuer.keyfile = z->schluessel.keyfile;
  // Compares the resulting key, not the request: choosing the same key file again with an empty
  // new password is refused as no change.
  if (neuer.master == z->schluessel.master && gleiche_schluesseldatei(neuer.keyfile, z->schluessel.keyfile))
    return std::unexpected(ApiFehler::other("Es wurde nichts geändert.", "Nothing was changed."));
  KV_TRY(neuen_schluessel_pruefen(neuer));
  if (z->nur_lesen) return std::unexpected(nur_lesen_fehler());
  if (!gleiche_geheimnisse(alt, z->schluessel.master.view()))
    return std::unexpected(
        ApiFehler::other("Das bisherige Master-Passwort stimmt nicht.", "The current master password is wrong."));

  // First saves under the old key. If this already fails, the key has not been touched, and the
  // backup below then holds the state just saved.
  KV_TRY(tresor_speichern_kern(h, *z));
  KV_TRY_ASSIGN(kdbx::Bytes bisher, tresor_serialisieren(z->db, z->schluessel));
  // A vault in a chosen local file skips the server backup.
  const bool server = !h.ort_holen();
  if (server && !tresor_sicherung_anlegen(*h.dienst, bisher, "vor-kennwortwechsel", z->hinweis))
    return std::unexpected(ApiFehler::other("Sicherung vor dem Wechsel fehlgeschlagen – Master-Passwort nicht geändert.",
                                            "Backup before the change failed – master password not changed."));
  // The old key is kept aside, as saving encrypts with the key in the state and a failure has to
  // bring the old one back.
  TresorSchluessel vorher = std::exchange(z->schluessel, std::move(neuer));
  if (auto r = tresor_speichern_kern(h, *z); !r) {
    // The failed save kept the state under the new key on this device: that
    // file is no longer of this state.
    z->schluessel = std::move(vorher);
    if (server) {
      z->ungespeichert = false;
      ungespeichert_erledigen(h, *z);
    }
    const std::string t = api_fehler_text(r.error());
    return std::unexpected(ApiFehler::other("Master-Passwort nicht geändert – es gilt weiter das bisherige. (" + t + ")",
                                            "Master password not changed – the previous one still applies. (" + t + ")"));
  }
  return tresor_status_unter_sperre(h, h.zustand);
}

}  // namespace kv::tresor
