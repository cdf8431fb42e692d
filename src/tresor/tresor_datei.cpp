/*
 * Opens and writes KDBX vaults with the user's key, and replaces vault files on disk and on the
 * server. Every server replacement runs through server_datei_ersetzen: the upload is stored and
 * checked under a side name first, and only then are files moved, guided by the listing taken
 * after the upload. The side names ".neu" and ".alt" are the only record of how far a replacement
 * got; server_ersetzen_vollenden and the fall-backs in server_tresor_info and server_tresor_laden
 * read the state from them. A change to the order of moves and deletes must therefore fit all of
 * these.
 */
#include "tresor/tresor_datei.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "tresor/kdbx/composite_key.hpp"
#include "tresor/kdbx/database_file.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor {
namespace {

// An empty master is passed as no password at all, since in KDBX an empty password still adds a
// part to the composite key and would give a different one. The optionals only view the data in s.
kdbx::Result<kdbx::CompositeKey> bibliotheks_schluessel(const TresorSchluessel& s) {
  std::optional<std::string_view> passwort;
  if (!s.master.empty()) passwort = s.master.view();
  std::optional<kdbx::ByteView> keyfile;
  if (s.keyfile) keyfile = kdbx::ByteView(*s.keyfile);
  return kdbx::CompositeKey::make(passwort, keyfile);
}

// Skips folders, as a folder may carry the same name as the file looked for.
std::optional<DienstEintrag> datei_in(const std::vector<DienstEintrag>& liste, std::string_view name) {
  for (const auto& e : liste)
    if (e.name == name && !e.ordner) return e;
  return std::nullopt;
}

}  // namespace

// "key" and "hmac" match in any case, "Incorrect" only with its capital: "HMaC mismatch" counts as
// a wrong key, "incorrect credentials" does not. The rule hangs on the library's wording, so a
// changed message there can change the answer here.
bool ist_falscher_schluessel(std::string_view text) {
  std::string klein(text);
  std::transform(klein.begin(), klein.end(), klein.begin(), [](unsigned char c) { return std::tolower(c); });
  return klein.find("key") != std::string::npos || klein.find("hmac") != std::string::npos ||
         text.find("Incorrect") != std::string_view::npos;
}

std::expected<kdbx::Database, EntschluesselFehler> tresor_entschluesseln(kdbx::ByteView bytes,
                                                                         const TresorSchluessel& schluessel) {
  // The lambda joins two failures, building the key and reading the file, into one result, so both
  // pass through the same wrong-key rule below.
  auto ergebnis = [&]() -> kdbx::Result<kdbx::Database> {
    auto key = bibliotheks_schluessel(schluessel);
    if (!key) return std::unexpected(key.error());
    return kdbx::read_database(bytes, *key);
  }();
  if (ergebnis) return std::move(*ergebnis);
  const std::string& t = ergebnis.error().message;
  if (ist_falscher_schluessel(t))
    return std::unexpected(EntschluesselFehler{
        true, ApiFehler::other("Master-Passwort oder Schlüsseldatei falsch.", "Master password or key file wrong.")});
  return std::unexpected(
      EntschluesselFehler{false, ApiFehler::other("Tresor kann nicht geöffnet werden: " + t, "Vault can't be opened: " + t),
                          ergebnis.error().kind == kdbx::ErrorKind::unsupported});
}

// For callers that need just the text: the two flags of EntschluesselFehler are dropped.
std::expected<kdbx::Database, ApiFehler> tresor_oeffnen_blockierend(kdbx::ByteView bytes,
                                                                   const TresorSchluessel& schluessel) {
  auto db = tresor_entschluesseln(bytes, schluessel);
  if (!db) return std::unexpected(db.error().fehler);
  return std::move(*db);
}

std::expected<kdbx::Bytes, ApiFehler> tresor_serialisieren(const kdbx::Database& db,
                                                           const TresorSchluessel& schluessel) {
  // As in tresor_entschluesseln, a failed key and a failed write share one error path, but here
  // the wrong-key rule is not applied.
  auto ergebnis = [&]() -> kdbx::Result<kdbx::Bytes> {
    auto key = bibliotheks_schluessel(schluessel);
    if (!key) return std::unexpected(key.error());
    return kdbx::write_database(db, *key);
  }();
  if (ergebnis) return std::move(*ergebnis);
  const std::string& t = ergebnis.error().message;
  return std::unexpected(ApiFehler::other("Tresor nicht speicherbar: " + t, "Vault can't be saved: " + t));
}

std::expected<fs::path, ApiFehler> lokale_tresor_datei(const fs::path& datenordner) {
  fs::path ordner = datenordner / "tresor";
  std::error_code ec;
  // An existing folder is no error. Its mode is then replaced too, so a folder made earlier with
  // wider rights is narrowed to the owner.
  fs::create_directories(ordner, ec);
  if (!ec) fs::permissions(ordner, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  return ordner / kTresorName;
}

// Lies in the same folder as the local copy and so under the same folder mode.
fs::path ungespeichert_datei(const fs::path& lokale_kopie) { return lokale_kopie.parent_path() / "ungespeichert.kdbx"; }

// Unlike lokale_datei_ersetzen this keeps no backup and does not ask for links to be followed.
std::expected<void, std::string> datei_atomar_ersetzen(const fs::path& pfad, kdbx::ByteView bytes) {
  const std::string_view inhalt(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return datei::atomar_schreiben(pfad, inhalt, {.modus_neu = 0600, .modus_erzwingen = true});
}

std::expected<void, ApiFehler> lokale_datei_ersetzen(const fs::path& pfad, kdbx::ByteView bytes) {
  fs::path bak = pfad;
  // Swaps only the last extension: "Tresor.kdbx" becomes "Tresor.kdbx.bak". For a link the backup
  // lies beside the link, not beside its target.
  bak.replace_extension("kdbx.bak");
  std::error_code ec;
  // The backup must be taken before the write, while the old bytes are still there. A first save
  // has no old file and skips it. The copy can take over the old file's wider mode, hence the
  // narrowing afterwards. ec does not decide about the write that follows.
  if (fs::exists(pfad, ec) && fs::copy_file(pfad, bak, fs::copy_options::overwrite_existing, ec))
    fs::permissions(bak, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  // A picked symbolic link stays a link: the file it names is replaced.
  const std::string_view inhalt(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto r = datei::atomar_schreiben(pfad, inhalt, {.modus_neu = 0600, .link_folgen = true, .modus_erzwingen = true});
      !r)
    return std::unexpected(ApiFehler::io(r.error()));
  return {};
}

std::expected<std::optional<ServerDateiInfo>, ApiFehler> server_tresor_info(TresorDienst& dienst) {
  auto liste = dienst.auflisten(kServerOrdner);
  if (!liste) {
    // A folder that does not exist yet means there is no vault, not that the query failed.
    if (liste.error().art == ApiFehler::Art::NotFound) return std::nullopt;
    return std::unexpected(liste.error());
  }
  auto datei = datei_in(*liste, kTresorName);
  // The side name counts only when the real name is missing. A ".neu" file is not reported, as its
  // upload may be incomplete.
  if (!datei) datei = datei_in(*liste, kTresorAltName);
  if (!datei) return std::nullopt;
  return ServerDateiInfo{datei->size, datei->last_modified};
}

std::expected<kdbx::Bytes, ApiFehler> server_tresor_laden(TresorDienst& dienst) {
  // The direct load comes first, so the usual case needs no listing.
  auto bytes = dienst.laden(kServerOrdner, kTresorName);
  if (bytes) return bytes;
  auto liste = dienst.auflisten(kServerOrdner);
  // The older file is taken only when a listing shows that the real name is gone. If the vault is
  // there and merely failed to load, or the listing fails too, the first error goes back, so a
  // passing fault can't bring up an old vault unnoticed.
  if (liste && !datei_in(*liste, kTresorName) && datei_in(*liste, kTresorAltName))
    return dienst.laden(kServerOrdner, kTresorAltName);
  return bytes;
}

namespace {

// A replace with its names: the file, its upload and the previous file
// while the new one is moved in.
struct Ersetzung {
  // A reference: the ServerErsetzen must outlive this object. For the name "a.hc" the side names
  // are "a.hc.neu" and "a.hc.alt".
  const ServerErsetzen& z;
  std::string neu_name = std::string(z.name) + ".neu";
  std::string alt_name = std::string(z.name) + ".alt";
};

// The text promises an untouched file, so use it only where the old file was not moved or has been
// moved back. The cause survives only as text; its kind is lost.
ApiFehler unveraendert(const Ersetzung& e, std::string_view de, std::string_view en, const ApiFehler& ursache) {
  const std::string text = api_fehler_text(ursache);
  return ApiFehler::other(std::string(de) + " (" + text + ") – der " + std::string(e.z.ding_de) +
                              " auf dem Server blieb unverändert.",
                          std::string(en) + " (" + text + ") – the " + std::string(e.z.ding_en) +
                              " on the server was left unchanged.");
}

// Errors the callers must see as they are: signed out, second factor, storage full.
bool unveraendert_weitergeben(const ApiFehler& f) {
  return f.art == ApiFehler::Art::NotLoggedIn || f.art == ApiFehler::Art::TwoFactor ||
         f.art == ApiFehler::Art::SpaceFull;
}

// Uploads under the temporary name and checks the listed size; returns the listing.
std::expected<std::vector<DienstEintrag>, ApiFehler> neu_hochladen(TresorDienst& dienst, const Ersetzung& e,
                                                                   http::KoerperQuelle koerper) {
  // Read before koerper is moved into the upload, as the size check below still needs it.
  const std::uint64_t laenge = koerper.laenge;
  const std::string anzahl = std::to_string(laenge);
  if (auto r = dienst.hochladen_strom(e.z.ordner, e.neu_name, std::move(koerper)); !r) {
    (void)dienst.loeschen(e.z.ordner, e.neu_name);
    // These go back unwrapped, since unveraendert would hide their kind from the caller.
    if (unveraendert_weitergeben(r.error())) return std::unexpected(r.error());
    return std::unexpected(unveraendert(e, "Hochladen fehlgeschlagen", "Upload failed", r.error()));
  }
  auto liste = dienst.auflisten(e.z.ordner);
  if (!liste) {
    (void)dienst.loeschen(e.z.ordner, e.neu_name);
    // Without a listing the size can't be confirmed, so the upload counts as failed even though
    // the service accepted it.
    return std::unexpected(unveraendert(e, "Hochladen nicht prüfbar", "Upload could not be checked", liste.error()));
  }
  auto hoch = datei_in(*liste, e.neu_name);
  // A missing entry is reported as 0 bytes. With 99 of 100 bytes stored the replacement stops
  // here, before the old file is touched.
  if (!hoch || hoch->size != laenge) {
    (void)dienst.loeschen(e.z.ordner, e.neu_name);
    std::string gross = std::to_string(hoch ? hoch->size : 0);
    return std::unexpected(ApiFehler::other(
        "Hochladen unvollständig (" + gross + " von " + anzahl + " Bytes) – der " + std::string(e.z.ding_de) +
            " auf dem Server blieb unverändert.",
        "Upload incomplete (" + gross + " of " + anzahl + " bytes) – the " + std::string(e.z.ding_en) +
            " on the server was left unchanged."));
  }
  // This listing was taken after the upload and so contains the ".neu" file; the move steps decide
  // by it.
  return liste;
}

// Counts folders too, unlike datei_in: a folder under the name also means that the name is taken.
bool vorhanden(const std::vector<DienstEintrag>& liste, std::string_view name) {
  return std::any_of(liste.begin(), liste.end(), [&](const DienstEintrag& d) { return d.name == name; });
}

// Moves the upload in where nothing may stand under the name; a name that is
// taken (already, or by the time of the move) is the caller's refusal.
std::expected<void, ApiFehler> neu_einsetzen_ohne_ersetzen(TresorDienst& dienst, const Ersetzung& e,
                                                           const std::vector<DienstEintrag>& liste) {
  if (!vorhanden(liste, e.z.name)) {
    auto eingesetzt = dienst.verschieben(e.z.ordner, e.neu_name, e.z.name);
    if (eingesetzt) return {};
    (void)dienst.loeschen(e.z.ordner, e.neu_name);
    // Lists again to tell two causes apart: if the name exists now, someone else took it and
    // schon_da is the answer; otherwise the error of the move itself is reported.
    auto danach = dienst.auflisten(e.z.ordner);
    if (!danach || !vorhanden(*danach, e.z.name))
      return std::unexpected(unveraendert(e, "Ersetzen verweigert", "Replacing refused", eingesetzt.error()));
  } else {
    (void)dienst.loeschen(e.z.ordner, e.neu_name);
  }
  // Needs schon_da to be set, which server_datei_ersetzen checks before it calls this.
  return std::unexpected(*e.z.schon_da);
}

// Moves the uploaded file over the old one, which waits under the side name
// meanwhile. Returns whether a file under the side name is left to delete:
// the old one, or one that a broken-off replacement left as the only file
// (the caller saw it as the file and merged it).
std::expected<bool, ApiFehler> neu_einsetzen(TresorDienst& dienst, const Ersetzung& e,
                                             const std::vector<DienstEintrag>& liste) {
  const auto& ordner = e.z.ordner;
  const bool alter_da = datei_in(liste, e.z.name).has_value();
  // Only with a file in place is an old ".alt" deleted; the move aside needs that name free. With
  // no file in place the ".alt" may be the only complete copy, so it stays until the new file is
  // in.
  if (alter_da) {
    // A leftover of an earlier replacement whose delete was refused.
    if (datei_in(liste, e.alt_name)) (void)dienst.loeschen(ordner, e.alt_name);
    if (auto r = dienst.verschieben(ordner, e.z.name, e.alt_name); !r) {
      (void)dienst.loeschen(ordner, e.neu_name);
      return std::unexpected(unveraendert(e, "Ersetzen verweigert", "Replacing refused", r.error()));
    }
  }
  auto eingesetzt = dienst.verschieben(ordner, e.neu_name, e.z.name);
  if (eingesetzt) return alter_da || datei_in(liste, e.alt_name).has_value();
  if (!alter_da) {
    (void)dienst.loeschen(ordner, e.neu_name);
    return std::unexpected(unveraendert(e, "Ersetzen verweigert", "Replacing refused", eingesetzt.error()));
  }
  // Tries to put the old file back. Only if that works is the upload deleted and the "unchanged"
  // text true.
  if (dienst.verschieben(ordner, e.alt_name, e.z.name)) {
    (void)dienst.loeschen(ordner, e.neu_name);
    return std::unexpected(unveraendert(e, "Ersetzen verweigert", "Replacing refused", eingesetzt.error()));
  }
  // Both moves failed, so nothing is deleted: the two complete files stay under their side names,
  // the text names them, and server_ersetzen_vollenden can later move the new one in.
  const std::string text = api_fehler_text(eingesetzt.error());
  return std::unexpected(ApiFehler::other(
      "Ersetzen verweigert (" + text + ") – der bisherige " + std::string(e.z.ding_de) + " liegt vollständig als „" +
          e.alt_name + "“ auf dem Server, der neue als „" + e.neu_name + "“.",
      "Replacing refused (" + text + ") – the previous " + std::string(e.z.ding_en) + " is kept whole on the server as “" +
          e.alt_name + "”, the new one as “" + e.neu_name + "”."));
}

}  // namespace

// The source may fill the span in several smaller pieces. Zero bytes before laenge is reached is
// an error, which also keeps the loop from running forever; a length of 0 uploads an empty file
// without reading.
std::expected<void, ApiFehler> TresorDienst::hochladen_strom(std::string_view ordner, std::string_view name,
                                                             http::KoerperQuelle koerper) {
  kdbx::Bytes bytes(koerper.laenge);
  std::size_t da = 0;
  while (da < bytes.size()) {
    auto n = koerper.lesen(std::span<char>(reinterpret_cast<char*>(bytes.data()) + da, bytes.size() - da));
    if (!n) return std::unexpected(ApiFehler::io(n.error()));
    if (*n == 0) return std::unexpected(ApiFehler::io("short body"));
    da += *n;
  }
  return hochladen(ordner, name, bytes);
}

std::expected<void, ApiFehler> server_datei_ersetzen(TresorDienst& dienst, const ServerErsetzen& z,
                                                     http::KoerperQuelle koerper) {
  const Ersetzung e{z};
  KV_TRY_ASSIGN(auto liste, neu_hochladen(dienst, e, std::move(koerper)));
  if (z.schon_da) return neu_einsetzen_ohne_ersetzen(dienst, e, liste);
  KV_TRY_ASSIGN(bool seite_loeschen, neu_einsetzen(dienst, e, liste));
  // The result is ignored because the new file is already in place. A leftover is removed by the
  // next replacement or by server_ersetzen_vollenden.
  if (seite_loeschen) (void)dienst.loeschen(z.ordner, e.alt_name);
  return {};
}

// Decides by the given listing alone, so it must be fresh and belong to the same folder.
std::expected<bool, ApiFehler> server_ersetzen_vollenden(TresorDienst& dienst, std::string_view ordner,
                                                         std::string_view name,
                                                         const std::vector<DienstEintrag>& liste) {
  const std::string neu = std::string(name) + ".neu", alt = std::string(name) + ".alt";
  const bool datei = datei_in(liste, name).has_value(), mit_neu = datei_in(liste, neu).has_value(),
             mit_alt = datei_in(liste, alt).has_value();
  if (!mit_neu && !mit_alt) return false;
  if (datei) {
    // The new file is in place (the side file is left over), or an upload
    // broke off before anything was moved.
    if (mit_alt) KV_TRY(dienst.loeschen(ordner, alt));
    // With a file in place the upload is dropped even if it was complete, as the names alone don't
    // show whether its size was ever checked.
    if (mit_neu) KV_TRY(dienst.loeschen(ordner, neu));
    return true;
  }
  if (mit_alt) {
    // The old file was moved aside only after the upload's size was checked:
    // a waiting upload is complete and goes in, else the old file comes back.
    if (mit_neu) {
      // The new file goes in before the old one is deleted, so a complete file exists at each
      // step. If the delete is refused, the next call finds the file with its ".alt" and clears
      // it.
      KV_TRY(dienst.verschieben(ordner, neu, name));
      (void)dienst.loeschen(ordner, alt);
    } else {
      KV_TRY(dienst.verschieben(ordner, alt, name));
    }
    return true;
  }
  // An upload with nothing to replace that was never moved in.
  KV_TRY(dienst.loeschen(ordner, neu));
  return true;
}

std::expected<void, ApiFehler> server_tresor_hochladen(TresorDienst& dienst, kdbx::ByteView bytes) {
  std::size_t pos = 0;
  // The callbacks use pos by reference and view the caller's bytes. That holds because the
  // replacement is finished before this function returns. The second callback sets pos back to 0
  // so that the body can be read from its start again.
  http::KoerperQuelle koerper{bytes.size(),
                              [bytes, &pos](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
                                const std::size_t n = std::min(ziel.size(), bytes.size() - pos);
                                std::memcpy(ziel.data(), bytes.data() + pos, n);
                                pos += n;
                                return n;
                              },
                              [&pos] {
                                pos = 0;
                                return true;
                              }};
  return server_datei_ersetzen(dienst, ServerErsetzen{kServerOrdner, kTresorName}, std::move(koerper));
}

}  // namespace kv::tresor
