// upload_vergleich [MiB ...]   (run by hand: build/release/bench/upload_vergleich 256 1024;
//                               "upload_vergleich walk" runs the walk alone)
// One file to the fake service over loopback HTTPS through the upload list of
// korvane-headless, beside curl -T <file> -X POST with the same headers; for
// each size the wall time, the CPU time and the peak resident memory of both.
// Then the folder walk of enqueue_uploads over 100,000 files beside
// find <dir> -type f.
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "dienst_hilfen.hpp"
#include "vergleich_messung.hpp"

namespace {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;
using kvtest::Json;
using kvbench::Messung;
using kvbench::cpu_sekunden;
using kvbench::programm;
using kvbench::spitze_kib;
using kvbench::zeile;

std::string token_holen(const kvfake::FakeDienst& d) {
  const std::string aus = fs::temp_directory_path() / "kv-upload-token.json";
  programm({"curl", "-s", "--cacert", d.zertifikate().ca.string(), "-u", "anna:pw", "-o", aus, d.basis() + "/api/v2/user/token"});
  std::ifstream in(aus);
  return Json::parse(in)["access_token"];
}

Messung curl_hochladen(const kvfake::FakeDienst& d, const fs::path& datei, const std::string& ziel) {
  return programm({"curl", "-s", "-f", "--cacert", d.zertifikate().ca.string(), "-X", "POST", "-T", datei.string(), "-H",
                   "Authorization: Bearer " + token_holen(d), "-H", "x-kv-geraet;", "-H",
                   "Content-Type: application/octet-stream", "-H", "Expect:",
                   d.basis() + "/api/v2/user/files/upload?path=" + ziel + "&mkdir_parents=true"});
}

// One upload through a fresh headless program, from enqueue_uploads to "done".
Messung wir_hochladen(kvtest::Umfeld& u, const fs::path& datei) {
  auto sh = u.shell();
  sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}});
  sh.dialog({datei.string()});
  sh.rufen("dialog|open", {{"multiple", true}});
  const double cpu_vorher = cpu_sekunden(sh.pid());
  const auto start = Uhr::now();
  sh.rufen("enqueue_uploads", {{"paths", {datei.string()}}, {"persoDir", "/Persoenlich"}, {"free", nullptr}});
  for (;;) {
    const Json liste = sh.rufen("uploads")["ok"];
    if (liste.empty() || (liste[0]["state"] != "running" && liste[0]["state"] != "queued")) {
      if (liste.empty() || liste[0]["state"] != "done") std::cerr << "upload failed: " << liste << "\n";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Messung m;
  m.sekunden = std::chrono::duration<double>(Uhr::now() - start).count();
  m.cpu = cpu_sekunden(sh.pid()) - cpu_vorher;
  m.spitze_kib = spitze_kib(sh.pid());
  sh.beenden();
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> groessen;
  const bool nur_walk = argc == 2 && std::string_view(argv[1]) == "walk";
  for (int i = 1; i < argc && !nur_walk; ++i) groessen.push_back(std::stoull(argv[i]));
  if (groessen.empty() && !nur_walk) groessen = {256, 1024};

  kvtest::Umfeld u(false);
  u.dienst.nutzer_anlegen("anna", {"pw", false, "", ""});
  for (auto mib : groessen) {
    const fs::path datei = u.ordner.pfad() / ("gross-" + std::to_string(mib) + ".bin");
    {
      std::ofstream aus(datei, std::ios::binary);
      std::string block(1 << 20, '\0');
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
      for (std::uint64_t i = 0; i < mib; ++i) aus.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    std::printf("%llu MiB upload\n", static_cast<unsigned long long>(mib));
    const Messung c = curl_hochladen(u.dienst, datei, "/Persoenlich/curl-" + std::to_string(mib) + ".bin");
    const Messung w = wir_hochladen(u, datei);
    zeile("curl", c);
    zeile("korvane", w);
    std::printf("  ratio      time %.2f  CPU %.2f\n", w.sekunden / c.sekunden, w.cpu / c.cpu);
    auto angekommen = u.dienst.grosser_upload("/Persoenlich/" + datei.filename().string());
    std::printf("  received   %llu bytes\n", angekommen ? static_cast<unsigned long long>(angekommen->second) : 0ull);
    fs::remove(datei);
  }

  // The walk: 100,000 files in 100 folders; the space check refuses the lot
  // after the walk and the size reading, so nothing is queued.
  const fs::path baum = u.ordner.pfad() / "baum";
  for (int o = 0; o < 100; ++o) {
    fs::create_directories(baum / std::to_string(o));
    for (int d = 0; d < 1000; ++d) std::ofstream(baum / std::to_string(o) / ("datei-" + std::to_string(d) + ".mp3")) << 'x';
  }
  // Each side five times, the best run counts (the first warms the caches).
  Messung f, fs_groesse;
  f.sekunden = fs_groesse.sekunden = 1e9;
  for (int i = 0; i < 5; ++i) {
    f.sekunden = std::min(f.sekunden, programm({"find", baum.string(), "-type", "f"}).sekunden);
    // find with a size test reads every file's attributes, as the sizes need.
    fs_groesse.sekunden = std::min(fs_groesse.sekunden, programm({"find", baum.string(), "-type", "f", "-size", "-1G"}).sekunden);
  }
  auto sh = u.shell();
  double walk = 1e9;
  Json antwort;
  for (int i = 0; i < 5; ++i) {
    sh.dialog({baum.string()});
    sh.rufen("dialog|open", {{"multiple", true}, {"directory", true}});
    const auto start = Uhr::now();
    antwort = sh.rufen("enqueue_uploads", {{"paths", {baum.string()}}, {"persoDir", "/Persoenlich"}, {"free", 0}});
    walk = std::min(walk, std::chrono::duration<double>(Uhr::now() - start).count());
  }
  std::printf("walk of 100,000 files\n  find       %8.3f s  (with -size: %.3f s)\n  enqueue    %8.3f s  (%s)\n  ratio      %.2f\n",
              f.sekunden, fs_groesse.sekunden, walk, antwort.dump().substr(0, 80).c_str(), walk / f.sekunden);
  sh.beenden();
  return 0;
}
