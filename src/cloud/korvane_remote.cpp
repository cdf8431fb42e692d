/*
 * Prepares what an rclone child needs to reach the service's WebDAV storage: the remote as
 * environment entries on a command, and the login password in the form rclone expects there.
 * rclone_obscure runs first, because korvane_remote_env takes its result as the obscured argument.
 * The device header is checked before anything is added, so a refused value leaves the command's
 * environment as it was.
 */
#include "cloud/korvane_remote.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "api/dienst_basis.hpp"
#include "basis/sprache.hpp"
#include "util/leerraum.hpp"

namespace kv::cloud {

namespace {

// A byte above ASCII is refused whether char is signed or not: 0xC3 reads as -61, which is <=
// 0x20, or as 195, which is >= 0x7f. Space and an empty value are refused too.
bool kopfwert_tragbar(const std::string& wert) {
  for (char c : wert)
    if (c <= 0x20 || c >= 0x7f || c == ',' || c == '"') return false;
  return !wert.empty();
}

}  // namespace

std::expected<void, ApiFehler> geraete_kopf_pruefen(const std::optional<std::string>& geraete_kopf) {
  if (geraete_kopf && !kopfwert_tragbar(*geraete_kopf))
    return std::unexpected(ApiFehler::other("Die Gerätekennung kann rclone nicht übergeben werden.",
                                            "The device identity can't be passed to rclone."));
  return {};
}

std::expected<void, ApiFehler> korvane_remote_env(RcloneBefehl& befehl, const std::string& benutzer,
                                                  const Geheim& obscured, const std::optional<std::string>& geraete_kopf) {
  KV_TRY(geraete_kopf_pruefen(geraete_kopf));
  auto& u = befehl.umgebung;
  u.emplace_back("RCLONE_CONFIG_KORVANE_TYPE", "webdav");
  u.emplace_back("RCLONE_CONFIG_KORVANE_URL", dienst_basis() + "/dav");
  u.emplace_back("RCLONE_CONFIG_KORVANE_VENDOR", "other");
  u.emplace_back("RCLONE_CONFIG_KORVANE_USER", benutzer);
  u.emplace_back("RCLONE_CONFIG_KORVANE_PASS", obscured.text());
  if (geraete_kopf) u.emplace_back("RCLONE_CONFIG_KORVANE_HEADERS", "X-KV-Geraet," + *geraete_kopf);
  return {};
}

std::expected<Geheim, ApiFehler> rclone_obscure(const Geheim& passwort) {
  // Not there or not executable: "not found"; a failure later on (the
  // password's pipe, the wait) is its own input/output error.
  const std::string programm = rclone_exe_path();
  int fehlt = 0;
  if (programm.find('/') != std::string::npos)
    fehlt = ::access(programm.c_str(), X_OK) == 0 ? 0 : errno;
  else if (!platform::programm_suchen(programm))
    fehlt = ENOENT;
  if (fehlt)
    return std::unexpected(ApiFehler::other(text_nach_sprache("rclone nicht gefunden (", "rclone not found (") +
                                            std::strerror(fehlt) + ")."));
  platform::ProzessOptionen o;
  o.eingabe = passwort.text();
  o.endet_mit_programm = true;
  auto r = platform::prozess_ausfuehren(programm, {"obscure", "-"}, o);
  // Overwrites the password copy held by the options before the result is looked at, so the error
  // return is covered as well.
  o.eingabe->assign(o.eingabe->size(), '\0');
  if (!r) return std::unexpected(ApiFehler::io(r.error()));
  Geheim roh(r->ausgabe);
  r->ausgabe.assign(r->ausgabe.size(), '\0');
  // Output that is blank after trimming counts as a failure even with exit code 0.
  const std::string_view t = leerraum::ascii_trimmen(roh.text());
  if (r->exit_code != 0 || t.empty())
    return std::unexpected(ApiFehler::other("rclone konnte das Passwort nicht verarbeiten.", "rclone couldn't process the password."));
  return Geheim(t);
}

}  // namespace kv::cloud
