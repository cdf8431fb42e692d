/*
 * Replaces the running process with the installed program once the update's flag asks for it. The
 * path comes from the process's own link, is cleaned of the kernel's mark for a replaced file, and
 * falls back to the link itself.
 */
#include "app/neustart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "update/update.hpp"

namespace kv::app {

namespace {
constexpr std::string_view EIGENES_PROGRAMM = "/proc/self/exe";
constexpr std::string_view GELOESCHT = " (deleted)";
}  // namespace

bool neustart_faellig() { return update::neustart_gewuenscht.load(); }

std::string neustart_programm(std::string_view link_ziel) {
  if (link_ziel.empty()) return std::string(EIGENES_PROGRAMM);
  if (link_ziel.ends_with(GELOESCHT)) link_ziel.remove_suffix(GELOESCHT.size());
  return std::string(link_ziel);
}

std::vector<std::string> neustart_argumente(const std::string& programm, const std::vector<std::string>& args) {
  std::vector<std::string> out;
  out.reserve(args.size() + 1);
  out.push_back(programm);
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

std::string neustart_ausfuehren(const std::vector<std::string>& args) {
  std::error_code ec;
  // The overload with `ec` doesn't throw on failure; an unreadable link becomes an empty target
  // and so the fallback.
  const auto ziel = std::filesystem::read_symlink(std::string(EIGENES_PROGRAMM), ec);
  std::string programm = neustart_programm(ec ? std::string() : ziel.string());
  // The replaced file is gone when the path does not exist; run ourselves then.
  if (::access(programm.c_str(), X_OK) != 0) programm = std::string(EIGENES_PROGRAMM);
  // Built after the fallback, so the first argument names the file that is really started.
  auto argumente = neustart_argumente(programm, args);
  std::vector<char*> argv;
  argv.reserve(argumente.size() + 1);
  // The pointers refer to the strings in `argumente`, which must not change or go away before
  // `execv`. It also needs the closing null pointer.
  for (auto& a : argumente) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(programm.c_str(), argv.data());
  return "execv " + programm + ": " + std::strerror(errno);
}

}  // namespace kv::app
