/*
 * Handles remote paths and names purely as text; the parent folder and the delete guard first drop
 * trailing slashes through one shared helper.
 */
#include "ssh/sftp_pfad.hpp"

namespace kv::ssh {
namespace {

std::string_view ohne_schraegstriche_am_ende(std::string_view p) {
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  return p;
}

}  // namespace

std::string sftp_pfad_verbinden(std::string_view ordner, std::string_view name) {
  std::string out(ordner);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string sftp_elternordner(std::string_view pfad) {
  const std::string_view p = ohne_schraegstriche_am_ende(pfad);
  const auto schnitt = p.rfind('/');
  if (schnitt == std::string_view::npos) return ".";
  // "/etc/" is cut to "/etc", whose only slash sits at 0, so the parent must be named here: the
  // cut below would give an empty string.
  if (schnitt == 0) return "/";
  return std::string(p.substr(0, schnitt));
}

std::expected<void, ApiFehler> sftp_name_pruefen(std::string_view name) {
  // The explicit length 2 keeps the NUL in the searched set.
  if (name.empty() || name.size() > 255 || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return std::unexpected(ApiFehler::other("Ungültiger Name.", "Invalid name."));
  return {};
}

bool sftp_loeschschutz(std::string_view pfad) {
  const std::string_view p = ohne_schraegstriche_am_ende(pfad);
  return p.empty() || p == "." || p == "~";
}

}  // namespace kv::ssh
