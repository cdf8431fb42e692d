#pragma once
// The processes of a program run by the window driver: the program started
// with a given HOME and its web processes, and fields of their status.
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kvbench {

inline long status_kib(pid_t p, const std::string& feld) {
  std::ifstream in("/proc/" + std::to_string(p) + "/status");
  for (std::string z; std::getline(in, z);)
    if (z.starts_with(feld + ":")) return std::stol(z.substr(feld.size() + 1));
  return 0;
}

// The program started with this HOME (by the driver) and its web processes.
inline std::vector<pid_t> programm_prozesse(const std::filesystem::path& home) {
  std::map<pid_t, pid_t> eltern;
  std::map<pid_t, std::string> namen;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string n = e.path().filename();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    auto auf = stat.find('('), zu = stat.rfind(')');
    if (auf == std::string::npos || zu == std::string::npos) continue;
    pid_t p = std::stoi(n);
    namen[p] = stat.substr(auf + 1, zu - auf - 1);
    std::istringstream rest(stat.substr(zu + 2));
    std::string zustand;
    rest >> zustand >> eltern[p];
  }
  auto mit_home = [&](pid_t p) {
    std::ifstream in("/proc/" + std::to_string(p) + "/environ", std::ios::binary);
    std::string env((std::istreambuf_iterator<char>(in)), {});
    return env.find(std::string("HOME=") + home.string() + '\0') != std::string::npos;
  };
  std::vector<pid_t> out;
  for (const auto& [p, name] : namen)
    if (name == "korvane" && mit_home(p)) out.push_back(p);
  if (out.empty()) return out;
  for (const auto& [p, name] : namen)
    if (name.starts_with("WebKitWebProces") && eltern[p] == out.front()) out.push_back(p);
  return out;
}

// The highest peak of the web processes (all but the program) since
// `spitze_zuruecksetzen`, in KiB; and that reset of their high-water marks.
inline long web_spitze(const std::vector<pid_t>& prozesse) {
  long hoch = 0;
  for (std::size_t i = 1; i < prozesse.size(); ++i) hoch = std::max(hoch, status_kib(prozesse[i], "VmHWM"));
  return hoch;
}
inline void spitze_zuruecksetzen(const std::vector<pid_t>& prozesse) {
  for (std::size_t i = 1; i < prozesse.size(); ++i) std::ofstream("/proc/" + std::to_string(prozesse[i]) + "/clear_refs") << "5";
}

// LibreOffice without a window, on a profile of its own, with `rest` after it.
inline std::vector<std::string> soffice(const std::filesystem::path& profil, const std::vector<std::string>& rest) {
  std::vector<std::string> a = {"soffice", "--headless", "-env:UserInstallation=file://" + profil.string()};
  a.insert(a.end(), rest.begin(), rest.end());
  return a;
}

}  // namespace kvbench
