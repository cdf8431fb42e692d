// auth_vergleich
// The authenticator against the command-line tools:
// - the code list of 2000 entries (auth_liste) against `oathtool --totp -w 1999`;
// - opening an Aegis password slot (scrypt N 2^15, r 8, p 1) against
//   `openssl kdf … SCRYPT`, with the memory growth of the reading;
// - the 2FAS key (PBKDF2-HMAC-SHA256, 10,000 rounds) against `openssl kdf … PBKDF2`.
// Wall times and ratios (ours / theirs). Needs oathtool, openssl and
// python3-cryptography (for the export files).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "auth_import/export_lesen.hpp"
#include "authenticator/authenticator.hpp"
#include "platform/prozess.hpp"
#include "totp/totp_schluessel.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "util/datei.hpp"

namespace {

namespace kdbx = kv::tresor::kdbx;
using Uhr = std::chrono::steady_clock;

double sekunden(const std::function<void()>& fn) {
  const auto a = Uhr::now();
  fn();
  return std::chrono::duration<double>(Uhr::now() - a).count();
}

// The best of five runs.
double bestzeit(const std::function<void()>& fn) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) best = std::min(best, sekunden(fn));
  return best;
}

bool ausfuehren(const std::string& programm, const std::vector<std::string>& args) {
  auto r = kv::platform::prozess_ausfuehren(programm, args);
  return r && r->exit_code == 0;
}

// The peak memory (KiB) a child reaches running fn, less an idle child's.
long speicher_zuwachs_kib(const std::function<void()>& fn) {
  auto kind = [](const std::function<void()>& f) {
    const pid_t pid = fork();
    if (pid == 0) {
      f();
      _exit(0);
    }
    int status = 0;
    rusage r{};
    wait4(pid, &status, 0, &r);
    return r.ru_maxrss;
  };
  return kind(fn) - kind([] {});
}

}  // namespace

int main() {
  // The code list.
  kv::tresor::TresorHalter h;
  kv::tresor::TresorOffen z;
  z.db = kdbx::test::sample_database();
  z.db.root.entries.clear();
  z.db.root.groups.clear();
  kv::totp::TotpSchluessel k;
  for (int i = 0; i < 20; ++i) k.secret.push_back(static_cast<std::uint8_t>(i * 7 + 1));
  const std::string b32(kv::totp::base32_schreiben(k.secret).view());
  for (int i = 0; i < 2000; ++i) {
    auto& e = kdbx::create_entry(z.db.root, kdbx::now_utc());
    kdbx::set_field(e, "Title", "Eintrag " + std::to_string(i), false);
    kdbx::set_field(e, "otp", "otpauth://totp/E" + std::to_string(i) + "?secret=" + b32 + "&issuer=E", true);
  }
  h.zustand = std::move(z);
  std::size_t zeilen = 0;
  const double liste = bestzeit([&] { zeilen = kv::authenticator::auth_liste(h, 1700000000)->size(); });
  const double oath = bestzeit([&] {
    if (!ausfuehren("oathtool", {"--totp", "-w", "1999", "-N", "@1700000000", "-b", b32})) std::exit(1);
  });
  std::printf("auth_liste, %zu entries: %.4f s; oathtool --totp -w 1999: %.4f s; ratio %.2f\n", zeilen, liste, oath,
              liste / oath);

  // The export files.
  const auto ordner = std::filesystem::temp_directory_path() / ("kv-auth-bench-" + std::to_string(getpid()));
  if (!ausfuehren("/usr/bin/python3", {KV_SOURCE_DIR "/tests/tools/auth_export_fixturen.py", ordner.string(), "15"})) {
    std::fprintf(stderr, "export files not written (apt-get install python3-cryptography)\n");
    return 1;
  }
  auto lesen = [&](const char* name, const char* pw) {
    const auto text = *kv::datei::lesen(ordner / name);
    auto r = kv::auth_import::auth_export_lesen(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, std::string_view(pw));
    if (!r || r->ergebnis.eintraege.empty()) std::exit(2);
  };
  const double aegis = bestzeit([&] { lesen("aegis-ein-slot.json", "aegis-pw"); });
  const double scrypt = bestzeit([&] {
    ausfuehren("openssl", {"kdf", "-keylen", "32", "-kdfopt", "pass:aegis-pw", "-kdfopt", "salt:0123456789abcdef",
                           "-kdfopt", "n:32768", "-kdfopt", "r:8", "-kdfopt", "p:1", "SCRYPT"});
  });
  const long kib = speicher_zuwachs_kib([&] { lesen("aegis-ein-slot.json", "aegis-pw"); });
  std::printf("Aegis slot (N 2^15, r 8, p 1): %.4f s; openssl kdf SCRYPT: %.4f s; ratio %.2f; memory growth %ld KiB "
              "(%.2f x 128 r N)\n",
              aegis, scrypt, aegis / scrypt, kib, kib * 1024.0 / (128.0 * 8 * 32768));
  const double zweifas = bestzeit([&] { lesen("2fas-verschluesselt.json", "2fas-pw"); });
  const double pbkdf2 = bestzeit([&] {
    ausfuehren("openssl", {"kdf", "-keylen", "32", "-kdfopt", "pass:2fas-pw", "-kdfopt", "salt:0123456789abcdef",
                           "-kdfopt", "iter:10000", "-kdfopt", "digest:SHA256", "PBKDF2"});
  });
  std::printf("2FAS key (PBKDF2 10000): %.4f s; openssl kdf PBKDF2: %.4f s; ratio %.2f\n", zweifas, pbkdf2,
              zweifas / pbkdf2);
  std::filesystem::remove_all(ordner);
  return 0;
}
