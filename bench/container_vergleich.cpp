// container_vergleich [MiB, default 1024]
// Encrypted containers through the headless shell (in a private mount
// namespace, as root, with the scripted VeraCrypt stand-in of the tests)
// against the fake service on loopback, beside the same work done by common
// tools:
// - opening a container of that size that is not here yet (segmented download
//   and digest) against aria2c -x3 then sha256sum;
// - closing it changed (digest and upload) against sha256sum then curl -T
//   with the same headers;
// - the shell's peak memory for a quarter of the size and for the size (flat
//   means independent of the size);
// - container_list of 200 containers, 100 with lock files, against curl
//   fetching the listing and those lock files on one connection.
// Prints wall times and ratios. Needs aria2c, curl, sha256sum and unshare.
// Memory figures mean something in the release tree only: the sanitizer
// tree's quarantine keeps freed memory (there, run it with
// ASAN_OPTIONS=quarantine_size_mb=0).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "api/sitzung.hpp"
#include "app/shell_helfer.hpp"
#include "dienst_hilfen.hpp"
#include "platform/prozess.hpp"

namespace {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;
using kvtest::Json;

constexpr const char* PASSWORT = "korrekt-pferd-1";

double sekunden_seit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

// The peak resident memory of a process in MiB.
double spitze_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string z; std::getline(in, z);)
    if (z.rfind("VmHWM:", 0) == 0) return std::stod(z.substr(6)) / 1024.0;
  return 0;
}

double lauf(const std::vector<std::string>& args) {
  const auto t = Uhr::now();
  auto r = kv::platform::prozess_ausfuehren(args[0], {args.begin() + 1, args.end()});
  if (!r || r->exit_code != 0) std::fprintf(stderr, "%s failed: %s\n", args[0].c_str(), r ? r->fehler_ausgabe.c_str() : r.error().c_str());
  return sekunden_seit(t);
}

struct Umfeld : kvtest::Umfeld {
  Umfeld() {
    fs::create_directories(ordner.pfad() / "vc/zustand");
    fs::copy_file(fs::path(KV_SOURCE_DIR) / "tests/integration/veracrypt_attrappe.sh", ordner.pfad() / "vc/veracrypt");
    ::chmod((ordner.pfad() / "vc/veracrypt").c_str(), 0755);
    umgebung.emplace_back("KORVANE_VERACRYPT", (ordner.pfad() / "vc/veracrypt").string());
    umgebung.emplace_back("COMPUTERNAME", "LAPTOP");
    dienst.nutzer_anlegen("anna", {"pw", false, "", ""});
    ::setenv("KORVANE_DIENST_BASIS", dienst.basis().c_str(), 1);
    ::setenv("KORVANE_DIENST_CA", dienst.zertifikate().ca.c_str(), 1);
  }
  std::unique_ptr<kvtest::Shell> shell(const std::string& daten) {
    auto sh = std::make_unique<kvtest::Shell>(std::vector<std::string>{"unshare", "-m", "--propagation", "private"},
                                              ordner.pfad() / daten, umgebung);
    sh->rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}});
    return sh;
  }
  std::string token() {
    auto s = kv::api::sitzung_bauen();
    if (!s) return "";
    (*s)->daten = kv::api::SitzungsDaten{"anna", kv::Geheim("pw"), kv::Geheim(""), {}, false};
    auto t = kv::api::token_gueltig(**s, true);
    return t ? std::string(t->text()) : "";
  }
  std::string url(const std::string& route, const std::string& pfad) {
    return dienst.basis() + "/api/v2/user/" + route + "?path=" + kv::http::url_kodieren(pfad);
  }
};

struct Runde {
  double oeffnen = 0, schliessen = 0, aria_sha = 0, sha_curl = 0, spitze = 0;
};

Runde runde(Umfeld& u, std::uint64_t mib, const std::string& name) {
  Runde r;
  auto sh = u.shell("daten-" + name);
  const fs::path ordner = u.ordner.pfad() / ("daten-" + name) / "container";
  Json a = {{"name", name}, {"sizeMb", mib}, {"password", PASSWORT}, {"encryption", "aes"}, {"hash", "sha512"}, {"keyfile", nullptr}};
  if (sh->rufen("container_create", a) != kvtest::OK_NULL) std::fprintf(stderr, "create failed: %s\n", sh->letzte_antwort.c_str());
  // Not here yet: the open downloads it.
  fs::remove(ordner / (name + ".hc"));
  fs::remove(ordner / (name + ".json"));
  auto t = Uhr::now();
  auto o = sh->rufen("container_open", {{"name", name}, {"target", "V"}, {"password", PASSWORT}, {"keyfile", nullptr}, {"readonly", false}, {"force", false}});
  r.oeffnen = sekunden_seit(t);
  if (!o.contains("ok")) std::fprintf(stderr, "open failed: %s\n", o.dump().c_str());
  {
    std::fstream f(ordner / (name + ".hc"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096);
    f << "geaendert";
  }
  t = Uhr::now();
  auto c = sh->rufen("container_close", {{"name", name}, {"force", false}});
  r.schliessen = sekunden_seit(t);
  if (c != Json({{"ok", true}})) std::fprintf(stderr, "close failed: %s\n", c.dump().c_str());
  r.spitze = spitze_mib(sh->pid());

  const std::string token = u.token(), ca = u.dienst.zertifikate().ca.string();
  const fs::path ziel = u.ordner.pfad() / ("aria-" + name);
  fs::create_directories(ziel);
  t = Uhr::now();
  lauf({"aria2c", "-q", "-x3", "-s3", "--ca-certificate=" + ca, "--header=Authorization: Bearer " + token, "-d", ziel.string(),
        "-o", "kopie.hc", u.url("files", "/Persoenlich/Container/" + name + ".hc")});
  lauf({"sha256sum", (ziel / "kopie.hc").string()});
  r.aria_sha = sekunden_seit(t);
  t = Uhr::now();
  lauf({"sha256sum", (ziel / "kopie.hc").string()});
  lauf({"curl", "-sS", "-f", "-o", "/dev/null", "--cacert", ca, "-H", "Authorization: Bearer " + token, "-H",
        "Content-Type: application/octet-stream", "-X", "POST", "-T", (ziel / "kopie.hc").string(),
        u.url("files/upload", "/Persoenlich/Vergleich/" + name + ".hc") + "&mkdir_parents=true"});
  r.sha_curl = sekunden_seit(t);
  fs::remove_all(ziel);
  sh->beenden();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  Umfeld u;
  const Runde viertel = runde(u, mib / 4, "Viertel");
  const Runde voll = runde(u, mib, "Voll");
  std::printf("open %llu MiB:  ours %.2f s   aria2c -x3 + sha256sum %.2f s   ratio %.2f (goal <= 1.1)\n",
              static_cast<unsigned long long>(mib), voll.oeffnen, voll.aria_sha, voll.oeffnen / voll.aria_sha);
  std::printf("close changed: ours %.2f s   sha256sum + curl -T %.2f s   ratio %.2f (goal <= 1.1)\n", voll.schliessen,
              voll.sha_curl, voll.schliessen / voll.sha_curl);
  std::printf("peak memory:   %.1f MiB for %llu MiB, %.1f MiB for %llu MiB (goal: equal within a few MiB)\n", viertel.spitze,
              static_cast<unsigned long long>(mib / 4), voll.spitze, static_cast<unsigned long long>(mib));

  // 200 containers, every second one with a lock file of another device.
  for (int i = 0; i < 200; ++i) {
    const std::string n = "/Persoenlich/Container/Liste " + std::to_string(i) + ".hc";
    u.dienst.baum().datei(n, "x");
    if (i % 2 == 0) u.dienst.baum().datei(n + ".lock", R"({"geraet":"BUERO","benutzer":"b","zeit":"2026-12-20T00:00:00+00:00"})");
  }
  auto sh = u.shell("daten-liste");
  sh->rufen("container_list");  // the connection is up, as in the program
  auto t = Uhr::now();
  auto l = sh->rufen("container_list");
  const double ours = sekunden_seit(t);
  if (!l.contains("ok") || l["ok"].size() < 200) std::fprintf(stderr, "list failed: %s\n", l.dump().substr(0, 200).c_str());
  std::vector<std::string> curl = {"curl", "-sS", "-f", "--cacert", u.dienst.zertifikate().ca.string(), "-H", "Authorization: Bearer " + u.token()};
  curl.push_back(u.url("dirs", "/Persoenlich/Container"));
  for (int i = 0; i < 200; i += 2) curl.insert(curl.end(), {"-o", "/dev/null", u.url("files", "/Persoenlich/Container/Liste " + std::to_string(i) + ".hc.lock")});
  curl.insert(curl.begin() + 3, {"-o", "/dev/null"});
  const double ref = lauf(curl);
  std::printf("list of 200 (100 locked): ours %.3f s   curl on one connection %.3f s   ratio %.2f (goal <= 1.2)\n", ours, ref, ours / ref);
  sh->beenden();
  return 0;
}
