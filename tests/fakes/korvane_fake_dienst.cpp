// korvane-fake-dienst <folder> [--demo user:password] [--update version] [user:password ...]
// Runs the fake service on a loopback port with a fresh test CA in the folder
// and prints its base address and the CA file. --demo adds a moderator account
// with a sample tree, --update offers a newer version in latest.json. Ends
// when standard input closes.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fake_demo.hpp"
#include "fake_dienst.hpp"

namespace {

std::optional<std::pair<std::string, std::string>> name_und_kennwort(const std::string& a) {
  auto dp = a.find(':');
  if (dp == std::string::npos || dp == 0) return std::nullopt;
  return std::make_pair(a.substr(0, dp), a.substr(dp + 1));
}

}  // namespace

constexpr const char* NUTZUNG =
    "usage: korvane-fake-dienst <folder> [--demo user:password] [--update version] [user:password ...]\n"
    "Runs the fake service on a loopback port with a fresh test CA in <folder> and prints\n"
    "KORVANE_DIENST_BASIS=... and KORVANE_DIENST_CA=...; ends when standard input closes.\n"
    "  --demo user:password  a moderator with every right and a sample tree\n"
    "  --update version      latest.json offers this newer version\n"
    "  user:password         a plain account\n";

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") return std::fputs(NUTZUNG, stdout), 0;
  const std::string erstes = argc >= 2 ? argv[1] : "";
  // A folder name that looks like an option is a mistake, not a folder to make.
  if (argc < 2 || erstes.empty() || erstes.starts_with('-')) return std::fputs(NUTZUNG, stderr), 2;
  try {
    kvfake::FakeDienst dienst(argv[1]);
    for (int i = 2; i < argc; ++i) {
      std::string a = argv[i];
      if ((a == "--demo" || a == "--update") && i + 1 == argc) {
        std::fprintf(stderr, "korvane-fake-dienst: %s needs a value\n", a.c_str());
        return 2;
      }
      if (a == "--update") {
        dienst.update_anbieten(argv[++i]);
      } else if (a == "--demo") {
        auto nk = name_und_kennwort(argv[++i]);
        if (!nk) return std::fputs("korvane-fake-dienst: --demo needs user:password\n", stderr), 2;
        kvfake::demo_einrichten(dienst, nk->first, nk->second);
      } else if (auto nk = name_und_kennwort(a)) {
        dienst.nutzer_anlegen(nk->first, {nk->second, false, ""});
      } else {
        std::fprintf(stderr, "korvane-fake-dienst: unknown argument %s\n%s", a.c_str(), NUTZUNG);
        return 2;
      }
    }
    std::printf("KORVANE_DIENST_BASIS=%s\nKORVANE_DIENST_CA=%s\n", dienst.basis().c_str(),
                dienst.zertifikate().ca.c_str());
    std::fflush(stdout);
    std::string zeile;
    while (std::getline(std::cin, zeile)) {
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane-fake-dienst: %s\n", e.what());
    return 1;
  }
  return 0;
}
