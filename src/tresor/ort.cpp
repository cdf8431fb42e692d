/*
 * Checks, stores and reads back the choice of where the vault lives. A change runs in a fixed
 * order: the path is checked, the vault is locked, the JSON text replaces the old one, and then
 * the location in memory follows. An empty string stands for the personal storage area in the
 * stored text, and reading turns it back into no location.
 */
#include "tresor/ort.hpp"

#include <nlohmann/json.hpp>

#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"

namespace kv::tresor {
namespace {

namespace fs = std::filesystem;

bool kdbx_endung(const fs::path& p) {
  std::string e = p.extension().string();  // ".kdbx" alone is a name without extension
  // Folds ASCII letters only, so "A.KDBX" passes.
  for (auto& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return e == ".kdbx";
}

// An empty optional is a success and means the personal storage area. The file itself need not
// exist, but its folder must.
std::expected<std::optional<fs::path>, ApiFehler> ort_pruefen(const std::optional<std::string>& pfad) {
  if (!pfad) return std::nullopt;
  const fs::path p(std::string(leerraum::unicode_trimmen(*pfad)));
  if (p.empty() || !p.is_absolute() || !kdbx_endung(p))
    return std::unexpected(ApiFehler::other("Bitte eine KeePass-Datei (.kdbx) mit vollständigem Pfad wählen.",
                                            "Please choose a KeePass file (.kdbx) with its full path."));
  std::error_code ec;
  // With the error code, an unreachable folder gives false instead of an exception.
  if (!fs::is_directory(p.parent_path(), ec))
    return std::unexpected(ApiFehler::other("Der Ordner der Datei ist nicht erreichbar – ist das Laufwerk eingehängt?",
                                            "The file's folder can't be reached – is the drive mounted?"));
  return p;
}

}  // namespace

std::optional<fs::path> tresor_ort_datei(const fs::path& datenordner) {
  if (datenordner.empty()) return std::nullopt;
  return datenordner / "tresor" / "ort.json";
}

std::string ort_json_text(std::string_view lokal) {
  // dump() adds the quotes and escapes the path.
  return "{\n  \"lokal\": " + nlohmann::json(std::string(lokal)).dump() + "\n}";
}

std::optional<fs::path> ort_lesen(const fs::path& datenordner) {
  auto datei = tresor_ort_datei(datenordner);
  if (!datei) return std::nullopt;
  auto text = datei::lesen(*datei);
  if (!text) return std::nullopt;
  // Without exceptions, broken JSON gives a discarded value, which the object test below turns
  // away.
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("lokal");
  if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return fs::path(it->get<std::string>());
}

std::expected<TresorStatus, ApiFehler> tresor_ort_setzen(TresorHalter& h, const std::optional<std::string>& pfad) {
  // Checked before locking, so a refused path leaves an open vault open.
  KV_TRY_ASSIGN(std::optional<fs::path> neu, ort_pruefen(pfad));
  // The vault lock is held until the new location is in place: no state can
  // be opened for the old one in between.
  std::lock_guard lock(h.mutex);
  h.sperren_unter_sperre();
  // Without a data folder the choice is kept in memory alone.
  if (tresor_ort_datei(h.datenordner)) {
    KV_TRY_ASSIGN(fs::path lokal, lokale_tresor_datei(h.datenordner));  // creates the folder (0700)
    const std::string text = ort_json_text(neu ? neu->string() : "");
    // If this fails, the old location stays in force, but the vault is already locked.
    if (auto r = datei_atomar_ersetzen(lokal.parent_path() / "ort.json", kdbx::as_bytes(text)); !r)
      return std::unexpected(ApiFehler::io(r.error()));
  }
  {
    // Taken while h.mutex is held; code needing both must keep this order to avoid a deadlock.
    std::lock_guard ort_lock(h.ort_mutex);
    h.ort = std::move(neu);
  }
  return tresor_status_unter_sperre(h, h.zustand);
}

}  // namespace kv::tresor
