// Runs the download-service paths that the page tests recorded through the
// back end's route allow-list: lines "+ <path>" must be accepted, lines
// "- <path>" (made from ids outside their forms) refused.
// mod-pfade-pruefen <file>
#include <fstream>
#include <iostream>
#include <string>

#include "api/konto.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mod-pfade-pruefen <recorded paths>\n";
    return 2;
  }
  std::ifstream ein(argv[1]);
  if (!ein) {
    std::cerr << "cannot read " << argv[1] << " (the page test ui_moderation writes it)\n";
    return 2;
  }
  int zeilen = 0, fehler = 0;
  for (std::string z; std::getline(ein, z);) {
    if (z.empty()) continue;
    ++zeilen;
    const bool soll = z.starts_with("+ ");
    const std::string pfad = z.size() > 2 ? z.substr(2) : "";
    if ((!soll && !z.starts_with("- ")) || kv::api::mod_route_erlaubt(pfad) != soll) {
      std::cerr << (soll ? "refused by the allow-list: " : "accepted although it must not be: ") << pfad << "\n";
      ++fehler;
    }
  }
  if (zeilen == 0) {
    std::cerr << "no paths recorded\n";
    return 1;
  }
  std::cout << zeilen << " paths checked, " << fehler << " wrong\n";
  return fehler ? 1 : 0;
}
