/*
 * Carries a changed vault to permanent storage. After taking the lock, a save either rewrites a
 * chosen local file or goes through the server: check the open state, merge a copy changed
 * elsewhere, take the daily backup, serialise, test-open and upload. A confirmed upload refreshes
 * the local copy and the remembered server listing and clears the unsaved file. A failure writes
 * the state to that unsaved file instead and rewords the error for the user. The steps share the
 * open state, above all its database, the server listing, the note for the user and the marks for
 * unsaved changes.
 */
#include "tresor/speichern.hpp"

#include <cstdio>

#include "basis/sprache.hpp"
#include "tresor/kdbx/merge.hpp"
#include "tresor/sicherheitsstopp.hpp"
#include "tresor/sicherungen.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

void diagnose(const char* was, const std::string& text) { std::fprintf(stderr, "%s%s\n", was, text.c_str()); }

// Another device wrote the server copy since this state last read or wrote it.
bool fremd_geaendert(const ServerDateiInfo& server, const std::optional<ServerDateiInfo>& bekannt) {
  // Without a remembered listing the copy counts as foreign: a needless merge costs a download,
  // while overwriting could lose another device's changes.
  return !bekannt || !(server == *bekannt);
}

// The damaged file is about to be overwritten, so this backup is mandatory and its failure ends
// the save. The backup before a merge may fail without stopping anything.
std::expected<void, ApiFehler> sichern_oder_stoppen(TresorHalter& h, TresorOffen& z, kdbx::ByteView bytes,
                                                    std::string_view anlass) {
  if (tresor_sicherung_anlegen(*h.dienst, bytes, anlass, z.hinweis)) return {};
  return std::unexpected(ApiFehler::other(
      "Die beschädigte Server-Datei konnte nicht gesichert werden – nichts überschrieben.",
      "The damaged server file could not be backed up – nothing overwritten."));
}

// Merges a server copy that another device changed into the open state.
std::expected<void, ApiFehler> server_stand_einarbeiten(TresorHalter& h, TresorOffen& z) {
  KV_TRY_ASSIGN(kdbx::Bytes bytes, server_tresor_laden(*h.dienst));
  auto server = tresor_entschluesseln(bytes, z.schluessel);
  if (!server) {
    // A wrong key or an unsupported form says nothing about damage: the server file may be intact,
    // so both end the save. Only the remaining failures are treated as a damaged file that may be
    // replaced.
    if (server.error().falscher_schluessel)
      return std::unexpected(ApiFehler::other(
          "Der Tresor auf dem Server lässt sich mit deinem Schlüssel nicht mehr öffnen – wurde das Master-Passwort "
          "auf einem anderen Gerät geändert? Bitte sperren und mit dem neuen Passwort öffnen.",
          "The vault on the server can no longer be opened with your key – was the master password changed on "
          "another device? Please lock and open it with the new password."));
    if (server.error().nicht_unterstuetzt) {
      const std::string t = api_fehler_text(server.error().fehler);
      return std::unexpected(ApiFehler::other(
          "Der Tresor auf dem Server hat eine Form, die dieses Programm nicht liest – nichts überschrieben (" + t + ").",
          "The vault on the server has a form this program does not read – nothing overwritten (" + t + ")."));
    }
    diagnose("Tresor: Server-Datei beschädigt, wird durch den geprüften Stand ersetzt: ",
             api_fehler_text(server.error().fehler));
    // On success z.db is unchanged, and the caller goes on to upload the open state over the
    // damaged file.
    return sichern_oder_stoppen(h, z, bytes, "beschaedigt");
  }
  (void)tresor_sicherung_anlegen(*h.dienst, bytes, "vor-zusammenfuehren", z.hinweis);
  // The merge starts from a copy of the server state and takes the open one in. z.db stays as it
  // was until every check has passed, so a failed merge or a stop leaves the user's own state for
  // fehlerpfad to keep.
  kdbx::Database zusammen = *server;
  if (auto r = kdbx::merge_into(zusammen, z.db); !r)
    return std::unexpected(
        ApiFehler::other("Zusammenführen fehlgeschlagen: " + r.error().message, "Merging failed: " + r.error().message));
  // Needs both inputs beside the result, so it must run before z.db is overwritten by the move
  // below.
  KV_TRY(sicherheitsstopp_abgleich(z.db, *server, zusammen));
  if (z.otp_grundstand) KV_TRY(sicherheitsstopp_pruefen(*z.otp_grundstand, zusammen));
  z.db = std::move(zusammen);
  return {};
}

// The first save of a local day backs up the local copy (the state this
// device saved last), unless that day already has a backup without reason.
void tagessicherung(TresorHalter& h, TresorOffen& z) {
  // One reading of the clock serves both the day comparison and the stamp of the backup. A save
  // running across midnight thus cannot check one day and name the other.
  const local_seconds jetzt = lokal_jetzt();
  const year_month_day heute{floor<days>(jetzt)};
  // Later saves of the same day end here, without another listing or test-open.
  if (z.sicherung_tag == heute) return;
  // A failed listing does not show that a backup is missing, but the code goes on and tries to
  // write one; at worst the day gets a second.
  if (auto liste = h.dienst->auflisten(kSicherungsOrdner)) {
    for (const auto& e : *liste) {
      auto n = e.ordner ? std::nullopt : sicherung_name_lesen(e.name);
      if (n && n->anlass.empty() && year_month_day{floor<days>(n->zeit)} == heute) {
        z.sicherung_tag = heute;
        return;
      }
    }
  }
  auto pfad = lokale_tresor_datei(h.datenordner);
  auto inhalt = pfad ? datei::lesen(*pfad) : std::unexpected(std::string());
  // A local copy that does not open with the present key is no backup.
  if (!inhalt || !tresor_oeffnen_blockierend(kdbx::as_bytes(*inhalt), z.schluessel)) {
    // The day counts as dealt with even without a backup, so later saves of this open state do not
    // look again until the date changes.
    z.sicherung_tag = heute;
    return;
  }
  // Marked only once the backup is written: after a failure the next save tries again, while the
  // present save goes on regardless.
  if (tresor_sicherung_anlegen(*h.dienst, kdbx::as_bytes(*inhalt), "", z.hinweis, jetzt)) z.sicherung_tag = heute;
}

std::expected<kdbx::Bytes, ApiFehler> pruefen_und_hochladen(TresorHalter& h, TresorOffen& z) {
  // Comes before any network call, so a stopped state is neither merged nor uploaded. Without a
  // base state there is nothing to compare and the check is skipped.
  if (z.otp_grundstand) KV_TRY(sicherheitsstopp_pruefen(*z.otp_grundstand, z.db));
  // A failed lookup ends the save, as it leaves open whether another device has written. A
  // successful lookup that finds no file is different: there is nothing to merge and the upload
  // goes ahead.
  KV_TRY_ASSIGN(auto server, server_tresor_info(*h.dienst));
  if (server && fremd_geaendert(*server, z.server_info)) KV_TRY(server_stand_einarbeiten(h, z));
  // Must precede the upload: nach_bestaetigtem_hochladen replaces the local copy, which until then
  // still holds the previously saved state.
  tagessicherung(h, z);
  kdbx::convert_to_kdbx4(z.db);
  KV_TRY_ASSIGN(kdbx::Bytes bytes, tresor_serialisieren(z.db, z.schluessel));
  // Opens the very bytes that are to go up, with the present key, while the server still holds its
  // former copy.
  if (auto probe = tresor_oeffnen_blockierend(bytes, z.schluessel); !probe) {
    const std::string t = api_fehler_text(probe.error());
    return std::unexpected(ApiFehler::other("Selbstprüfung fehlgeschlagen (" + t + ") – nichts überschrieben.",
                                            "Self-check failed (" + t + ") – nothing overwritten."));
  }
  KV_TRY(server_tresor_hochladen(*h.dienst, bytes));
  // The caller needs these same bytes: they become the local copy, and their size is compared with
  // the server listing.
  return bytes;
}

// hinweis holds a single text, so a later warning replaces an earlier one.
void warnen(TresorOffen& z, std::string_view de, std::string_view en, const std::string& ursache) {
  z.hinweis = "⚠ " + text_nach_sprache(de, en) + ursache;
}

}  // namespace

void nach_bestaetigtem_hochladen(TresorHalter& h, TresorOffen& z, kdbx::ByteView bytes) {
  auto pfad = lokale_tresor_datei(h.datenordner);
  // A missing path and a failed write both end as an error text, so one branch can report either.
  auto geschrieben = pfad ? datei_atomar_ersetzen(*pfad, bytes) : std::unexpected(api_fehler_text(pfad.error()));
  if (!geschrieben)
    warnen(z, "Gespeichert, aber die Kopie auf diesem Gerät ist nicht aktuell: ",
           "Saved, but the copy on this device is not up to date: ", geschrieben.error());
  // Only a listing of our size describes our bytes; without one the next
  // save takes the server copy for another device's and merges it.
  z.server_info.reset();
  auto info = server_tresor_info(*h.dienst);
  if (!info) {
    warnen(z, "Gespeichert, aber der Stand auf dem Server war nicht abfragbar: ",
           "Saved, but the server copy could not be looked up: ", api_fehler_text(info.error()));
  } else if (!*info || (*info)->size != bytes.size()) {
    // A file absent from the listing is reported as 0 bytes. In this branch server_info stays
    // empty.
    const std::string gross = std::to_string(*info ? (*info)->size : 0), anzahl = std::to_string(bytes.size());
    warnen(z, "Gespeichert, aber der Server meldet eine falsche Grösse (" + gross + " statt " + anzahl + " Bytes).",
           "Saved, but the server reports a wrong size (" + gross + " instead of " + anzahl + " bytes).", "");
  } else {
    z.server_info = *info;
  }
}

namespace {

ApiFehler fehler_fuer_seite(const ApiFehler& e, bool gesichert) {
  // Login and second-factor errors pass through unchanged, so callers can still tell them by their
  // kind; the branches below wrap the text in a new general error.
  if (e.art == ApiFehler::Art::NotLoggedIn || e.art == ApiFehler::Art::TwoFactor) return e;
  const std::string t = api_fehler_text(e);
  // A safety stop asks the user to reopen the vault: promising that the
  // stopped state will be added later would ask them to wait for a loss.
  if (ist_sicherheitsstopp(e)) return ApiFehler::other("Nicht gespeichert: " + t, "Not saved: " + t);
  // Must come before the texts below, since both promise that the change is kept on this device.
  if (!gesichert)
    return ApiFehler::other("Nicht gespeichert: " + t + " – auch auf diesem Gerät liess sich die Änderung nicht sichern.",
                            "Not saved: " + t + " – the change could not be kept on this device either.");
  if (e.art == ApiFehler::Art::SpaceFull)
    return ApiFehler::other(
        "Nicht gespeichert: Dein Speicher ist voll (z. B. nach Ablauf des Abos). Deine Änderung ist auf diesem Gerät "
        "gesichert und geht nicht verloren – lösche Dateien im persönlichen Bereich oder erweitere den Speicher, dann "
        "„Erneut speichern“.",
        "Not saved: your storage is full (e.g. after your plan ended). Your change is kept on this device and will "
        "not be lost – delete files in your personal area or add storage, then “Save again”.");
  return ApiFehler::other("Nicht gespeichert: " + t +
                              " – deine Änderung ist auf diesem Gerät gesichert und wird nachgetragen („Erneut "
                              "speichern“ oder beim nächsten Öffnen).",
                          "Not saved: " + t +
                              " – your change is kept on this device and will be added later (“Save again” or next "
                              "time you open the vault).");
}

ApiFehler fehlerpfad(TresorHalter& h, TresorOffen& z, const ApiFehler& e) {
  bool gesichert = false;
  // If the failure came after a merge, z.db already holds the merged state, and that is what gets
  // kept.
  if (auto bytes = tresor_serialisieren(z.db, z.schluessel))
    gesichert = ungespeichert_schreiben(h, z, *bytes);
  else
    diagnose("Tresor: ungespeicherter Stand nicht ablegbar: ", api_fehler_text(bytes.error()));
  // Set but not cleared here: a failed write now does not undo an unsaved state kept earlier. Only
  // a successful save resets the mark.
  if (gesichert) z.ungespeichert = true;
  // Assigned afresh on each failure, so a full-storage mark from an earlier try does not outlive a
  // different error.
  z.speicher_voll = gesichert && e.art == ApiFehler::Art::SpaceFull;
  diagnose("Tresor nicht gespeichert: ", api_fehler_text(e));
  return fehler_fuer_seite(e, gesichert);
}

std::string beiseite_name(local_seconds t) {
  std::string name = sicherung_dateiname(t, "");  // Korvane-Tresor-<stamp>.kdbx
  // Drops the 15 bytes of "Korvane-Tresor-": "Korvane-Tresor-20260304-050607.kdbx" becomes
  // "ungespeichert-20260304-050607.kdbx".
  return "ungespeichert-" + name.substr(15);
}

}  // namespace

ApiFehler tresor_gesperrt_fehler() { return ApiFehler::other("Tresor ist gesperrt."); }

ApiFehler nur_lesen_fehler() { return ApiFehler::other("Offline geöffnet – nur lesen.", "Opened offline – read only."); }

bool ungespeichert_schreiben(TresorHalter& h, TresorOffen& z, kdbx::ByteView bytes) {
  // A file that does not open would only promise what it cannot bring back.
  if (auto probe = tresor_oeffnen_blockierend(bytes, z.schluessel); !probe) {
    diagnose("Tresor: ungespeicherter Stand öffnet nicht, nicht abgelegt: ", api_fehler_text(probe.error()));
    return false;
  }
  auto pfad = lokale_tresor_datei(h.datenordner);
  if (!pfad) return false;
  const fs::path datei = ungespeichert_datei(*pfad);
  std::error_code ec;
  // ungespeichert_eigen records who owns the file. While it is false, a file found here may hold
  // changes from an earlier session, so it is put away before being replaced. Once this state has
  // written its own, later failures overwrite that directly.
  if (!z.ungespeichert_eigen && fs::exists(datei, ec)) ungespeichert_wegsichern(h, z.hinweis);
  if (!datei_atomar_ersetzen(datei, bytes)) return false;
  z.ungespeichert_eigen = true;
  return true;
}

void ungespeichert_erledigen(TresorHalter& h, TresorOffen& z) {
  // Also covers the plain case of no file at all, where ungespeichert_wegsichern returns as soon
  // as reading fails.
  if (!z.ungespeichert_eigen) return ungespeichert_wegsichern(h, z.hinweis);
  auto pfad = lokale_tresor_datei(h.datenordner);
  if (!pfad) return;
  std::error_code ec;
  fs::remove(ungespeichert_datei(*pfad), ec);
  z.ungespeichert_eigen = false;
}

void ungespeichert_wegsichern(TresorHalter& h, std::optional<std::string>& hinweis) {
  auto pfad = lokale_tresor_datei(h.datenordner);
  if (!pfad) return;
  const fs::path datei = ungespeichert_datei(*pfad);
  auto inhalt = datei::lesen(datei);
  if (!inhalt) return;
  // Catches any note from the backup call, so the caller's hinweis changes only if the file has to
  // be renamed.
  std::optional<std::string> unbeachtet;
  std::error_code ec;
  if (tresor_sicherung_anlegen(*h.dienst, kdbx::as_bytes(*inhalt), "ungespeichert", unbeachtet)) {
    // Removed only after the backup succeeded, so the changes exist in at least one place
    // throughout.
    fs::remove(datei, ec);
    return;
  }
  local_seconds t = lokal_jetzt();
  // A taken name moves the stamp on by a second until one is free, for example from 050607 to
  // 050608. On POSIX a rename onto an existing file would replace it.
  fs::path ziel = datei.parent_path() / beiseite_name(t);
  while (fs::exists(ziel, ec)) ziel = datei.parent_path() / beiseite_name(t += seconds{1});
  fs::rename(datei, ziel, ec);
  const std::string name = ziel.filename().string();
  hinweis = "⚠ " + text_nach_sprache("Nicht gespeicherte Änderungen dieses Geräts liessen sich nicht sichern; sie "
                                     "liegen als „" + name + "“ neben der Kopie auf diesem Gerät.",
                                     "Unsaved changes of this device could not be backed up; they are kept as “" +
                                         name + "” beside the copy on this device.");
}

std::expected<void, ApiFehler> tresor_speichern(TresorHalter& halter) {
  // Taken before the state is looked at, so the vault cannot be locked between that check and the
  // end of the save.
  std::lock_guard lock(halter.mutex);
  TresorOffen* z = offen(halter.zustand);
  if (!z) return std::unexpected(tresor_gesperrt_fehler());
  return tresor_speichern_kern(halter, *z);
}

std::expected<void, ApiFehler> tresor_speichern_kern(TresorHalter& h, TresorOffen& z) {
  if (z.nur_lesen) return std::unexpected(nur_lesen_fehler());
  // A chosen local file skips merging, daily backup and unsaved file; its errors go back as they
  // are, without fehlerpfad.
  if (auto ort = h.ort_holen()) {
    // A vault file in an older format takes the settings of a new vault; its
    // previous file stays as ".kdbx.bak".
    kdbx::convert_to_kdbx4(z.db);
    KV_TRY_ASSIGN(kdbx::Bytes bytes, tresor_serialisieren(z.db, z.schluessel));
    return lokale_datei_ersetzen(*ort, bytes);
  }
  auto bytes = pruefen_und_hochladen(h, z);
  if (!bytes) return std::unexpected(fehlerpfad(h, z, bytes.error()));
  // From here the server holds the data and the call reports success; trouble with the local copy
  // or the listing only reaches hinweis.
  nach_bestaetigtem_hochladen(h, z, *bytes);
  z.ungespeichert = false;
  z.speicher_voll = false;
  ungespeichert_erledigen(h, z);
  return {};
}

}  // namespace kv::tresor
