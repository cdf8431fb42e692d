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

kdbx::Result<kdbx::CompositeKey> bibliotheks_schluessel(const TresorSchluessel& s) {
  std::optional<std::string_view> passwort;
  if (!s.master.empty()) passwort = s.master.view();
  std::optional<kdbx::ByteView> keyfile;
  if (s.keyfile) keyfile = kdbx::ByteView(*s.keyfile);
  return kdbx::CompositeKey::make(passwort, keyfile);
}

std::optional<DienstEintrag> datei_in(const std::vector<DienstEintrag>& liste, std::string_view name) {
  for (const auto& e : liste)
    if (e.name == name && !e.ordner) return e;
  return std::nullopt;
}

}  // namespace

bool ist_falscher_schluessel(std::string_view text) {
  std::string klein(text);
  std::transform(klein.begin(), klein.end(), klein.begin(), [](unsigned char c) { return std::tolower(c); });
  return klein.find("key") != std::string::npos || klein.find("hmac") != std::string::npos ||
         text.find("Incorrect") != std::string_view::npos;
}

std::expected<kdbx::Database, EntschluesselFehler> tresor_entschluesseln(kdbx::ByteView bytes,
                                                                         const TresorSchluessel& schluessel) {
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

std::expected<kdbx::Database, ApiFehler> tresor_oeffnen_blockierend(kdbx::ByteView bytes,
                                                                   const TresorSchluessel& schluessel) {
  auto db = tresor_entschluesseln(bytes, schluessel);
  if (!db) return std::unexpected(db.error().fehler);
  return std::move(*db);
}

std::expected<kdbx::Bytes, ApiFehler> tresor_serialisieren(const kdbx::Database& db,
                                                           const TresorSchluessel& schluessel) {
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
  fs::create_directories(ordner, ec);
  if (!ec) fs::permissions(ordner, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  return ordner / kTresorName;
}

fs::path ungespeichert_datei(const fs::path& lokale_kopie) { return lokale_kopie.parent_path() / "ungespeichert.kdbx"; }

std::expected<void, std::string> datei_atomar_ersetzen(const fs::path& pfad, kdbx::ByteView bytes) {
  const std::string_view inhalt(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return datei::atomar_schreiben(pfad, inhalt, {.modus_neu = 0600, .modus_erzwingen = true});
}

std::expected<void, ApiFehler> lokale_datei_ersetzen(const fs::path& pfad, kdbx::ByteView bytes) {
  fs::path bak = pfad;
  bak.replace_extension("kdbx.bak");
  std::error_code ec;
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
    if (liste.error().art == ApiFehler::Art::NotFound) return std::nullopt;
    return std::unexpected(liste.error());
  }
  auto datei = datei_in(*liste, kTresorName);
  if (!datei) datei = datei_in(*liste, kTresorAltName);
  if (!datei) return std::nullopt;
  return ServerDateiInfo{datei->size, datei->last_modified};
}

std::expected<kdbx::Bytes, ApiFehler> server_tresor_laden(TresorDienst& dienst) {
  auto bytes = dienst.laden(kServerOrdner, kTresorName);
  if (bytes) return bytes;
  auto liste = dienst.auflisten(kServerOrdner);
  if (liste && !datei_in(*liste, kTresorName) && datei_in(*liste, kTresorAltName))
    return dienst.laden(kServerOrdner, kTresorAltName);
  return bytes;
}

namespace {

ApiFehler unveraendert(std::string_view de, std::string_view en, const ApiFehler& ursache) {
  const std::string text = api_fehler_text(ursache);
  return ApiFehler::other(std::string(de) + " (" + text + ") – der Tresor auf dem Server blieb unverändert.",
                          std::string(en) + " (" + text + ") – the vault on the server was left unchanged.");
}

// Errors the save core must see as they are: signed out, second factor, storage full.
bool unveraendert_weitergeben(const ApiFehler& f) {
  return f.art == ApiFehler::Art::NotLoggedIn || f.art == ApiFehler::Art::TwoFactor ||
         f.art == ApiFehler::Art::SpaceFull;
}

// Uploads under the temporary name and checks the listed size; returns the listing.
std::expected<std::vector<DienstEintrag>, ApiFehler> neuen_tresor_hochladen(TresorDienst& dienst,
                                                                             kdbx::ByteView bytes) {
  const std::string anzahl = std::to_string(bytes.size());
  if (auto r = dienst.hochladen(kServerOrdner, kTresorNeuName, bytes); !r) {
    (void)dienst.loeschen(kServerOrdner, kTresorNeuName);
    if (unveraendert_weitergeben(r.error())) return std::unexpected(r.error());
    return std::unexpected(unveraendert("Hochladen fehlgeschlagen", "Upload failed", r.error()));
  }
  auto liste = dienst.auflisten(kServerOrdner);
  if (!liste) {
    (void)dienst.loeschen(kServerOrdner, kTresorNeuName);
    return std::unexpected(unveraendert("Hochladen nicht prüfbar", "Upload could not be checked", liste.error()));
  }
  auto neu = datei_in(*liste, kTresorNeuName);
  if (!neu || neu->size != bytes.size()) {
    (void)dienst.loeschen(kServerOrdner, kTresorNeuName);
    std::string gross = std::to_string(neu ? neu->size : 0);
    return std::unexpected(ApiFehler::other(
        "Hochladen unvollständig (" + gross + " von " + anzahl + " Bytes) – der Tresor auf dem Server blieb unverändert.",
        "Upload incomplete (" + gross + " of " + anzahl + " bytes) – the vault on the server was left unchanged."));
  }
  return liste;
}

// Moves the uploaded vault over the old one, which waits under the side name
// meanwhile. Returns whether a vault under the side name is left to delete:
// the old one, or one that a broken-off replacement left as the only vault
// (the caller saw it as the vault and merged it).
std::expected<bool, ApiFehler> neuen_tresor_einsetzen(TresorDienst& dienst,
                                                      const std::vector<DienstEintrag>& liste) {
  const bool alter_da = datei_in(liste, kTresorName).has_value();
  if (alter_da) {
    // A leftover of an earlier replacement whose delete was refused.
    if (datei_in(liste, kTresorAltName)) (void)dienst.loeschen(kServerOrdner, kTresorAltName);
    if (auto r = dienst.verschieben(kServerOrdner, kTresorName, kTresorAltName); !r) {
      (void)dienst.loeschen(kServerOrdner, kTresorNeuName);
      return std::unexpected(unveraendert("Ersetzen verweigert", "Replacing refused", r.error()));
    }
  }
  auto eingesetzt = dienst.verschieben(kServerOrdner, kTresorNeuName, kTresorName);
  if (eingesetzt) return alter_da || datei_in(liste, kTresorAltName).has_value();
  if (!alter_da) {
    (void)dienst.loeschen(kServerOrdner, kTresorNeuName);
    return std::unexpected(unveraendert("Ersetzen verweigert", "Replacing refused", eingesetzt.error()));
  }
  if (dienst.verschieben(kServerOrdner, kTresorAltName, kTresorName)) {
    (void)dienst.loeschen(kServerOrdner, kTresorNeuName);
    return std::unexpected(unveraendert("Ersetzen verweigert", "Replacing refused", eingesetzt.error()));
  }
  const std::string text = api_fehler_text(eingesetzt.error());
  const std::string alt(kTresorAltName), neu(kTresorNeuName);
  return std::unexpected(ApiFehler::other(
      "Ersetzen verweigert (" + text + ") – der bisherige Tresor liegt vollständig als „" + alt +
          "“ auf dem Server, der neue als „" + neu + "“.",
      "Replacing refused (" + text + ") – the previous vault is kept whole on the server as “" + alt +
          "”, the new one as “" + neu + "”."));
}

}  // namespace

std::expected<void, ApiFehler> server_tresor_hochladen(TresorDienst& dienst, kdbx::ByteView bytes) {
  KV_TRY_ASSIGN(auto liste, neuen_tresor_hochladen(dienst, bytes));
  KV_TRY_ASSIGN(bool seite_loeschen, neuen_tresor_einsetzen(dienst, liste));
  if (seite_loeschen) (void)dienst.loeschen(kServerOrdner, kTresorAltName);
  return {};
}

}  // namespace kv::tresor
