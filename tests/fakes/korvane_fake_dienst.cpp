// korvane-fake-dienst <folder> [--demo user:password] [--update version] [user:password ...]
// Runs the fake service on a loopback port with a fresh test CA in the folder
// and prints its base address and the CA file. --demo adds a moderator account
// with a sample tree, --update offers a newer version in latest.json. Ends
// when standard input closes.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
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

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: korvane-fake-dienst <folder> [--demo user:password] [--update version] [user:password ...]\n", stderr);
    return 2;
  }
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
