/*
 * Prepares, runs and interprets calls of the rclone program. A call usually begins in
 * rclone_command, which joins the program path, the configuration path and the password from the
 * keyring; the caller appends its arguments and rclone_starten returns the output or a one-line
 * error. The password is created on first use, and is stored and read back before anything is
 * encrypted with it. rclone_config_encrypted relies on that order when it turns a plain or absent
 * configuration into an encrypted one. The name and path checks stand apart and touch neither
 * files nor processes.
 */
#include "cloud/rclone.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include <openssl/rand.h>

#include "api/dienst_basis.hpp"
#include "basis/sprache.hpp"
#include "cloud/konfig_verschluesseln.hpp"
#include "framework/app.hpp"
#include "platform/schluesselbund.hpp"
#include "util/datei.hpp"
#include "util/hex.hpp"
#include "util/test_umgebung.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::cloud {

namespace {

constexpr std::string_view KOPF = "# Encrypted rclone configuration File";
// The name under which the keyring holds the password. With another name the stored one would no
// longer be found, and an existing encrypted configuration could not be opened.
constexpr std::string_view PASSWORT_EINTRAG = "rclone-config";

// The link leads to the running binary itself, whatever the working directory or the name it was
// started with.
std::expected<std::filesystem::path, ApiFehler> eigener_pfad() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  return p;
}



}  // namespace

// The test setting wins, then an executable neighbour of this program, then PATH. A neighbour that
// is missing or not executable is passed over without an error.
std::string rclone_exe_path() {
  if (auto v = test_einstellung("KORVANE_RCLONE")) return *v;
  if (auto selbst = eigener_pfad()) {
    auto daneben = selbst->parent_path() / "korvane-rclone";
    if (::access(daneben.c_str(), X_OK) == 0) return daneben.string();
  }
  return "rclone";
}

std::vector<std::string> rclone_grundargumente() {
  if (auto ca = dienst_ca()) return {"--ca-cert", *ca};
  return {};
}

std::expected<std::filesystem::path, ApiFehler> rclone_config_path(const framework::App& app) {
  // With an empty folder the path would become "rclone/rclone.conf" relative to the working
  // directory, so the call stops here.
  if (app.datenordner().empty()) return std::unexpected(ApiFehler::other("Datenordner unbekannt", "Data folder unknown"));
  auto ordner = app.datenordner() / "rclone";
  std::error_code ec;
  std::filesystem::create_directories(ordner, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  ::chmod(ordner.c_str(), 0700);
  return ordner / "rclone.conf";
}

std::expected<void, ApiFehler> passwort_behalten(std::string_view neu,
                                                 const std::expected<std::optional<Geheim>, std::string>& zurueck) {
  if (!zurueck) return std::unexpected(ApiFehler::keyring(zurueck.error()));
  // An absent entry and a different text count the same: in both cases the configuration could not
  // be opened later with what the keyring returns.
  if (!*zurueck || (*zurueck)->text() != neu)
    return std::unexpected(ApiFehler::keyring(
        text_nach_sprache("Der Schlüsselbund hat das Passwort der rclone-Konfiguration nicht behalten.",
                          "The keyring did not keep the password of the rclone configuration.")));
  return {};
}

std::expected<Geheim, ApiFehler> rclone_config_passwort(const framework::App& app) {
  // One creation for concurrent first callers: the lock spans read and store.
  static std::mutex erzeugung;
  std::lock_guard lock(erzeugung);
  auto gelesen = platform::geheimnis_lesen(PASSWORT_EINTRAG);
  if (!gelesen)
    return std::unexpected(ApiFehler::keyring(text_nach_sprache("Für Cloud-Verbindungen wird der System-Schlüsselbund gebraucht (",
                                                                "Cloud connections need the system keyring (") +
                                              gelesen.error() + ")."));
  if (*gelesen) return std::move(**gelesen);
  KV_TRY_ASSIGN(auto pfad, rclone_config_path(app));
  // A new password could not open a file encrypted with the lost one, so none is made. A missing
  // or plain file passes, as on first use.
  if (auto inhalt = datei::lesen(pfad); inhalt && ist_verschluesselt(*inhalt))
    return std::unexpected(ApiFehler::keyring(
        text_nach_sprache("Das Passwort der verschlüsselten rclone-Konfiguration fehlt im Schlüsselbund.",
                          "The password of the encrypted rclone configuration is missing from the keyring.")));
  unsigned char zufall[24];
  if (RAND_bytes(zufall, sizeof zufall) != 1) return std::unexpected(ApiFehler::io("RAND_bytes"));
  Geheim neu(hex::kodieren({zufall, sizeof zufall}));
  if (auto r = platform::geheimnis_speichern(PASSWORT_EINTRAG, neu.text()); !r)
    return std::unexpected(ApiFehler::keyring(r.error()));
  // Read back before anything is encrypted with it: a store that answered
  // yes without keeping it would leave the configuration unreadable.
  KV_TRY(passwort_behalten(neu.text(), platform::geheimnis_lesen(PASSWORT_EINTRAG)));
  return neu;
}

std::expected<RcloneBefehl, ApiFehler> rclone_command(const framework::App& app) {
  KV_TRY_ASSIGN(Geheim passwort, rclone_config_passwort(app));
  KV_TRY_ASSIGN(auto pfad, rclone_config_path(app));
  RcloneBefehl b;
  b.programm = rclone_exe_path();
  b.args = rclone_grundargumente();
  // Without --ask-password=false rclone would prompt for a password when the one supplied doesn't
  // fit, and a child without a user at its terminal can't answer.
  for (std::string a : {std::string("--config"), pfad.string(), std::string("--ask-password=false")}) b.args.push_back(std::move(a));
  // The password reaches rclone in its environment (readable by this user
  // only, like every child's), never on the command line. Starting this
  // whole program as a password command would cost every rclone call the
  // program's own start-up.
  b.umgebung.emplace_back("RCLONE_CONFIG_PASS", passwort.text());
  return b;
}

// Searches from the end, one line per pass, each pass cutting off at least one character. For "a:
// b\n\n" the first pass finds an empty line and leaves "a: b\n"; the second finds "a: b", and the
// text after the last ": " gives "rclone: b".
std::string rclone_fehlerzeile(std::string_view fehler) {
  std::string_view gefunden;
  while (!fehler.empty()) {
    auto ende = fehler.size();
    if (fehler.back() == '\n') --ende;
    auto anfang = fehler.substr(0, ende).rfind('\n');
    anfang = anfang == std::string_view::npos ? 0 : anfang + 1;
    std::string_view zeile = fehler.substr(anfang, ende - anfang);
    fehler = fehler.substr(0, anfang);
    if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
    // Trimming only decides whether the line is blank; the line itself is kept with its spaces.
    if (!leerraum::unicode_trimmen(zeile).empty()) {
      gefunden = zeile;
      break;
    }
  }
  if (gefunden.empty()) return "rclone: unbekannter Fehler";
  auto trenner = gefunden.rfind(": ");
  return "rclone: " + std::string(trenner == std::string_view::npos ? gefunden : gefunden.substr(trenner + 2));
}

std::expected<std::string, ApiFehler> rclone_starten(const RcloneBefehl& befehl, std::stop_token stop,
                                                     const std::optional<std::string>& eingabe) {
  platform::ProzessOptionen o;
  o.umgebung = befehl.umgebung;
  o.stop = stop;
  o.eingabe = eingabe;
  o.endet_mit_programm = true;
  auto r = platform::prozess_ausfuehren(befehl.programm, befehl.args, o);
  if (!r) return std::unexpected(ApiFehler::io(r.error()));
  // Output of a failed run is dropped, even if some was written; the error text comes from
  // standard error alone.
  if (r->exit_code != 0) return std::unexpected(ApiFehler::other(rclone_fehlerzeile(utf8::ersetzen(r->fehler_ausgabe))));
  // Valid output is moved out without a copy; otherwise invalid bytes are replaced first, since
  // callers parse the text as UTF-8 or JSON.
  if (utf8::gueltig(r->ausgabe)) return std::move(r->ausgabe);
  return utf8::ersetzen(r->ausgabe);
}

std::expected<std::string, ApiFehler> rclone_run(const framework::App& app, const std::vector<std::string>& args,
                                                 std::stop_token stop) {
  KV_TRY_ASSIGN(auto befehl, rclone_command(app));
  befehl.args.insert(befehl.args.end(), args.begin(), args.end());
  return rclone_starten(befehl, stop);
}

// Each character other than an ASCII letter or digit becomes one dash, then dashes at both ends
// go. " My Cloud! " is trimmed and lower-cased to "my cloud!", becomes "my-cloud-" and ends as
// "kv-my-cloud". Dashes inside are not merged, so "a  b" gives "kv-a--b", and different names can
// end up the same.
std::expected<std::string, ApiFehler> cloud_remote_name_check(std::string_view name) {
  const std::string klein = utf8::klein(leerraum::unicode_trimmen(name));
  std::string out;
  for (std::size_t i = 0; i < klein.size();) {
    auto z = utf8::lesen(klein, i);
    const char32_t c = z.wert;
    const bool ok = z.gueltig && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    out.push_back(ok ? static_cast<char>(c) : '-');
    // Advances by the whole encoded character, so the two bytes of "ä" yield one dash and not two.
    i += z.laenge;
  }
  while (!out.empty() && out.front() == '-') out.erase(out.begin());
  while (!out.empty() && out.back() == '-') out.pop_back();
  // Checked after the dashes are stripped and before the prefix is added, so "---" counts as empty
  // and the result can be 43 characters long. By now the text is pure ASCII, so bytes equal
  // characters.
  if (out.empty() || out.size() > 40)
    return std::unexpected(ApiFehler::other("Bitte einen Namen mit 1–40 Buchstaben/Ziffern angeben.",
                                            "Please enter a name with 1–40 letters/digits."));
  return "kv-" + out;
}

// The empty path means the root of the connection and is allowed.
std::expected<void, ApiFehler> cloud_path_check(std::string_view pfad) {
  auto falsch = [] { return std::unexpected(ApiFehler::other("Ungültiger Pfad in der Cloud.", "Invalid path in the cloud.")); };
  if (pfad.empty()) return {};
  if (pfad.front() == '/' || pfad.find("//") != std::string_view::npos) return falsch();
  for (char c : pfad)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return falsch();
  std::string_view rest = pfad;
  while (true) {
    auto s = rest.find('/');
    auto teil = rest.substr(0, s);
    // Compares whole parts, so "..." and ".b" pass while "a/.." fails. A closing slash leaves an
    // empty last part, which is accepted.
    if (teil == "." || teil == "..") return falsch();
    if (s == std::string_view::npos) break;
    rest.remove_prefix(s + 1);
  }
  return {};
}

bool ist_verschluesselt(std::string_view inhalt) { return inhalt.starts_with(KOPF); }

std::expected<void, ApiFehler> rclone_config_encrypted(const framework::App& app, std::stop_token stop) {
  KV_TRY_ASSIGN(auto pfad, rclone_config_path(app));
  auto inhalt = datei::lesen(pfad);
  // Returns before the keyring is asked, so an encrypted file costs one read and no password
  // lookup.
  if (inhalt && ist_verschluesselt(*inhalt)) return {};
  KV_TRY_ASSIGN(Geheim passwort, rclone_config_passwort(app));
  // Built by hand and not through rclone_command, because the interactive "config" command has to
  // ask for its password at a terminal. The password is passed to the helper separately.
  std::vector<std::string> args = rclone_grundargumente();
  for (std::string a : {std::string("--config"), pfad.string(), std::string("config")}) args.push_back(std::move(a));
  KV_TRY(konfig_per_terminal_verschluesseln(rclone_exe_path(), args, passwort, stop));
  // The file itself decides: success is reported only if the encryption header is really there
  // after the run.
  auto danach = datei::lesen(pfad);
  if (!danach || !ist_verschluesselt(*danach))
    return std::unexpected(ApiFehler::other("rclone-Konfiguration konnte nicht verschlüsselt werden.",
                                            "The rclone configuration couldn't be encrypted."));
  ::chmod(pfad.c_str(), 0600);
  return {};
}

}  // namespace kv::cloud
