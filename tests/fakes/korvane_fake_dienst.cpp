// korvane-fake-dienst <folder> [user:password ...]
// Runs the fake service on a loopback port with a fresh test CA in the folder
// and prints its base address and the CA file. Ends when standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "fake_dienst.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: korvane-fake-dienst <folder> [user:password ...]\n", stderr);
    return 2;
  }
  try {
    kvfake::FakeDienst dienst(argv[1]);
    for (int i = 2; i < argc; ++i) {
      std::string a = argv[i];
      auto dp = a.find(':');
      if (dp == std::string::npos) continue;
      dienst.nutzer_anlegen(a.substr(0, dp), {a.substr(dp + 1), false, ""});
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
