// auth_vergleich [liste|aegis|pin|dokument]…  (no argument: all)
// The authenticator and the emergency sheet against the command-line tools:
// - the code list of 2000 entries with distinct keys (auth_liste) against
//   `oathtool --totp -w 1999` (2000 codes in one process start, the floor of
//   the work) and against one python3 process that computes the same 2000
//   codes from the stored otpauth addresses (urllib.parse, base64, hmac);
// - opening an Aegis password slot (scrypt N 2^15, r 8, p 1) against
//   `openssl kdf … SCRYPT`, with the memory growth of the reading, and the
//   2FAS key (PBKDF2-HMAC-SHA256, 10,000 rounds) against `openssl kdf … PBKDF2`;
// - saving the sheet with a new PIN (PBKDF2-HMAC-SHA256, 120,000 rounds)
//   against `openssl kdf … PBKDF2`;
// - adding a 3 MiB document to the sheet of a local vault file against
//   `keepassxc-cli attachment-import` into a copy of the same file, with the
//   memory growth of the addition.
// Wall times and ratios (ours / theirs). Needs oathtool, openssl, python3,
// python3-cryptography (for the export files) and keepassxc-cli.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <fstream>
#include <set>

#include "auth_import/export_lesen.hpp"
#include "authenticator/authenticator.hpp"
#include "notfall/dokumente.hpp"
#include "notfall/speichern.hpp"
#include "platform/prozess.hpp"
#include "totp/totp_schluessel.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "util/datei.hpp"

namespace {

namespace kdbx = kv::tresor::kdbx;
using Uhr = std::chrono::steady_clock;

// Wall time on the monotonic clock, so changes to the system time don't distort it and the waiting
// for a child process counts in full.
double sekunden(const std::function<void()>& fn) {
  const auto a = Uhr::now();
  fn();
  return std::chrono::duration<double>(Uhr::now() - a).count();
}

// The best of five runs.
double bestzeit(const std::function<void()>& fn) {
  // Starts above any real run, so the first run always replaces it. The minimum is kept because
  // other load on the machine can only lengthen a run.
  double best = 1e9;
  for (int i = 0; i < 5; ++i) best = std::min(best, sekunden(fn));
  return best;
}

// True only if the program started and exited with 0. A non-zero exit prints the program's error
// output; a failed start gives false without a message from here.
bool ausfuehren(const std::string& programm, const std::vector<std::string>& args, const std::string& eingabe = "") {
  kv::platform::ProzessOptionen o;
  if (!eingabe.empty()) o.eingabe = eingabe;
  auto r = kv::platform::prozess_ausfuehren(programm, args, o);
  if (r && r->exit_code != 0) std::fprintf(stderr, "%s: %s\n", programm.c_str(), r->fehler_ausgabe.c_str());
  return r && r->exit_code == 0;
}

// The peak memory (KiB) a child reaches running fn, less an idle child's.
long speicher_zuwachs_kib(const std::function<void()>& fn) {
  auto kind = [](const std::function<void()>& f) {
    // The child works on a copy of this process, so whatever fn changes in memory is gone
    // afterwards and the caller's state stays as it was.
    const pid_t pid = fork();
    if (pid == 0) {
      f();
      // Leaves without exit handlers or a stdio flush; otherwise output still buffered from the
      // parent would be printed a second time.
      _exit(0);
    }
    int status = 0;
    rusage r{};
    // wait4 reports the usage of exactly this child. getrusage(RUSAGE_CHILDREN) would give the
    // largest of all children so far, including the command-line tools.
    wait4(pid, &status, 0, &r);
    return r.ru_maxrss;
  };
  // A forked child starts with the pages of its parent resident. The idle child measures that
  // base, and the difference is what fn itself added.
  return kind(fn) - kind([] {});
}

// One fixed Unix time for all three sides, so each run does the same work. With a period of 30 s
// it falls in step 1700000000 / 30 = 56666666.
constexpr std::uint64_t ZEIT = 1700000000;

// 2000 entries with distinct 20-byte keys; their addresses as stored.
std::vector<std::string> adressen_anlegen(kv::tresor::TresorHalter& h) {
  // Built in memory only. The sample's own entries and groups are cleared so that the list holds
  // just the 2000 made here.
  kv::tresor::TresorOffen z;
  z.db = kdbx::test::sample_database();
  z.db.root.entries.clear();
  z.db.root.groups.clear();
  std::vector<std::string> adressen;
  for (int i = 0; i < 2000; ++i) {
    kv::totp::TotpSchluessel k;
    for (int j = 0; j < 20; ++j) k.secret.push_back(static_cast<std::uint8_t>(i * 31 + j * 7 + 1));
    // 20 bytes are 160 bits, so base32 gives 32 characters and no padding; liste_vergleichen cuts
    // out exactly that many.
    const std::string b32(kv::totp::base32_schreiben(k.secret).view());
    auto& e = kdbx::create_entry(z.db.root, kdbx::now_utc());
    kdbx::set_field(e, "Title", "Eintrag " + std::to_string(i), false);
    // Neither period nor digits is given, so the Python code falls back to 30 seconds and 6
    // digits.
    adressen.push_back("otpauth://totp/E" + std::to_string(i) + "?secret=" + b32 + "&issuer=E");
    kdbx::set_field(e, "otp", adressen.back(), true);
  }
  h.zustand = std::move(z);
  return adressen;
}

// The same codes in one python3 process: the addresses one per line on stdin.
constexpr const char* PYTHON_CODES =
    "import sys,hmac,base64,struct,urllib.parse\n"
    "t=int(sys.argv[1])\n"
    "codes=[]\n"
    "for z in sys.stdin.read().split():\n"
    " q=urllib.parse.parse_qs(urllib.parse.urlparse(z).query)\n"
    " s=q['secret'][0].upper();s+='='*(-len(s)%8)\n"
    " k=base64.b32decode(s)\n"
    " p=int(q.get('period',['30'])[0]);d=int(q.get('digits',['6'])[0])\n"
    " m=hmac.new(k,struct.pack('>Q',t//p),'sha1').digest()\n"
    " o=m[-1]&15\n"
    " codes.append('%0*d'%(d,(struct.unpack('>I',m[o:o+4])[0]&0x7fffffff)%10**d))\n"
    "assert len(codes)==2000\n";

void liste_vergleichen() {
  kv::tresor::TresorHalter h;
  const auto adressen = adressen_anlegen(h);
  std::size_t zeilen = 0;
  const double liste = bestzeit([&] { zeilen = kv::authenticator::auth_liste(h, ZEIT)->size(); });
  // Skips the 7 characters of "secret=" and takes the 32 of the key, stopping before "&issuer".
  const std::string b32 = adressen[0].substr(adressen[0].find("secret=") + 7, 32);
  // The window of 1999 adds that many further time steps to the first one: 2000 codes, all from
  // the key of entry 0. A failing tool ends the program, so no ratio is printed from a run that
  // did not do the work.
  const double oath = bestzeit([&] {
    if (!ausfuehren("oathtool", {"--totp", "-w", "1999", "-N", "@" + std::to_string(ZEIT), "-b", b32})) std::exit(1);
  });
  std::string eingabe;
  // One address per line, as the Python code splits its input at white space. Its assert turns any
  // count other than 2000 into a non-zero exit.
  for (const auto& a : adressen) eingabe += a + "\n";
  const double python = bestzeit([&] {
    if (!ausfuehren("/usr/bin/python3", {"-c", PYTHON_CODES, std::to_string(ZEIT)}, eingabe)) std::exit(1);
  });
  std::printf("auth_liste, %zu entries: %.4f s; oathtool --totp -w 1999: %.4f s; ratio %.2f (goal <= 2)\n", zeilen,
              liste, oath, liste / oath);
  std::printf("auth_liste against python3 (urllib.parse, base64, hmac) over the 2000 addresses: %.4f s; ratio %.2f "
              "(goal <= 0.5)\n",
              python, liste / python);
}

void exporte_vergleichen() {
  const auto ordner = std::filesystem::temp_directory_path() / ("kv-auth-bench-" + std::to_string(getpid()));
  if (!ausfuehren("/usr/bin/python3", {KV_SOURCE_DIR "/tests/tools/auth_export_fixturen.py", ordner.string(), "15"})) {
    std::fprintf(stderr, "export files not written (apt-get install python3-cryptography)\n");
    std::exit(1);
  }
  // Reads the file anew in each call, so file access and parsing are part of our time. An export
  // without entries counts as failed, since its time would mean nothing.
  auto lesen = [&](const char* name, const char* pw) {
    const auto text = *kv::datei::lesen(ordner / name);
    auto r = kv::auth_import::auth_export_lesen(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, std::string_view(pw));
    if (!r || r->ergebnis.eintraege.empty()) std::exit(2);
  };
  const double aegis = bestzeit([&] { lesen("aegis-ein-slot.json", "aegis-pw"); });
  // Same cost parameters as the slot, n 32768 being 2^15. The salt is an arbitrary one, as the
  // cost doesn't depend on it. This time includes the start of the process, ours does not.
  const double scrypt = bestzeit([&] {
    ausfuehren("openssl", {"kdf", "-keylen", "32", "-kdfopt", "pass:aegis-pw", "-kdfopt", "salt:0123456789abcdef",
                           "-kdfopt", "n:32768", "-kdfopt", "r:8", "-kdfopt", "p:1", "SCRYPT"});
  });
  const long kib = speicher_zuwachs_kib([&] { lesen("aegis-ein-slot.json", "aegis-pw"); });
  // The last figure relates the growth to scrypt's main table of 128 * r * N bytes: 128 * 8 *
  // 32768 = 33554432, or 32 MiB. A growth of 32768 KiB would show as 1.00.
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
}

kv::notfall::Blatt ein_blatt() {
  kv::notfall::Blatt b;
  b.sprache = "de";
  b.person.vorname = "Anna";
  b.person.nachname = "Muster";
  b.kontakte.push_back({});
  b.kontakte.back().name = "Beat";
  b.kontakte.back().telefon = "+41 79 111 22 33";
  return b;
}

// An open vault saved to a local file of its own, holding the sheet.
struct BlattTresor {
  // Must stay declared before datei, whose initialiser uses it. The process id keeps runs at the
  // same time in separate folders.
  std::filesystem::path ordner = std::filesystem::temp_directory_path() / ("kv-notfall-bench-" + std::to_string(getpid()));
  std::filesystem::path datei = ordner / "tresor.kdbx";
  kv::tresor::TresorHalter h;
  BlattTresor() {
    std::filesystem::create_directories(ordner);
    h.datenordner = ordner / "daten";
    kv::tresor::TresorOffen z;
    z.db = kdbx::test::sample_database();
    // dokument_vergleichen passes the same password to keepassxc-cli on stdin; change both
    // together.
    z.schluessel.master.assign("Master 1");
    {
      // The location is written under its mutex, and the inner block releases the lock before the
      // save below is called.
      std::lock_guard lock(h.ort_mutex);
      h.ort = datei;
    }
    h.zustand = std::move(z);
    kv::notfall::PinAktion keine;
    // This first save creates the file, so the location and the open state have to be set before
    // it.
    if (!kv::notfall::notfall_speichern(h, ein_blatt(), keine)) std::exit(3);
  }
  ~BlattTresor() { std::filesystem::remove_all(ordner); }
};

void pin_vergleichen() {
  BlattTresor t;
  const double ohne = bestzeit([&] {
    if (!kv::notfall::notfall_speichern(t.h, ein_blatt(), kv::notfall::PinAktion{})) std::exit(3);
  });
  const double mit = bestzeit([&] {
    // Built anew in each run, because the save takes it by move.
    kv::notfall::PinAktion neu{kv::notfall::PinAktion::Art::Neu, "1234"};
    if (!kv::notfall::notfall_speichern(t.h, ein_blatt(), std::move(neu))) std::exit(3);
  });
  const double openssl = bestzeit([&] {
    ausfuehren("openssl", {"kdf", "-keylen", "32", "-kdfopt", "pass:1234", "-kdfopt", "salt:0123456789abcdef",
                           "-kdfopt", "iter:120000", "-kdfopt", "digest:SHA256", "PBKDF2"});
  });
  std::printf("sheet saved with a new PIN: %.4f s, without: %.4f s, so the PIN (PBKDF2 120000): %.4f s; openssl kdf "
              "PBKDF2: %.4f s; ratio %.2f (goal <= 1.1)\n",
              mit, ohne, mit - ohne, openssl, (mit - ohne) / openssl);
}

void dokument_vergleichen() {
  BlattTresor t;
  std::string pdf = "%PDF-1.4\n";
  // The size includes the header line, so the document has exactly 3145728 bytes.
  pdf.resize(3u * 1024 * 1024, 'x');
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size());
  const std::filesystem::path anhang = t.ordner / "vorsorge.pdf";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // keepassxc-cli reads it.
  std::ofstream(anhang, std::ios::binary) << pdf;
  // A full copy of the database without the document. Putting it back before each addition keeps
  // documents from piling up in the sheet and making later runs dearer.
  const kdbx::Database vorher = std::get<kv::tresor::TresorOffen>(t.h.zustand).db;
  auto zuruecksetzen = [&] { std::get<kv::tresor::TresorOffen>(t.h.zustand).db = vorher; };
  double unsere = 1e9;
  // Not bestzeit, because the reset has to happen before each run but outside the measured time.
  for (int i = 0; i < 5; ++i) {
    zuruecksetzen();
    unsere = std::min(unsere, sekunden([&] {
      if (!kv::notfall::notfall_dokument_hinzufuegen(t.h, bytes, "Vorsorgeauftrag", "vorsorge.pdf")) std::exit(4);
    }));
  }
  zuruecksetzen();
  const long kib = speicher_zuwachs_kib([&] {
    if (!kv::notfall::notfall_dokument_hinzufuegen(t.h, bytes, "Vorsorgeauftrag", "vorsorge.pdf")) std::exit(4);
  });
  double keepassxc = 1e9;
  const std::filesystem::path kopie = t.ordner / "kopie.kdbx";
  for (int i = 0; i < 5; ++i) {
    // A fresh copy for each run, outside the timing, so the attachment of the run before is not in
    // it. From the second run on the target exists, and without overwrite_existing copy_file would
    // throw.
    std::filesystem::copy_file(t.datei, kopie, std::filesystem::copy_options::overwrite_existing);
    keepassxc = std::min(keepassxc, sekunden([&] {
      if (!ausfuehren("keepassxc-cli", {"attachment-import", "-q", kopie.string(), "/Web/Mail", "vorsorge.pdf",
                                         anhang.string()},
                      "Master 1\n"))
        std::exit(5);
    }));
  }
  // The memory factor is growth over document size: 12288 KiB for the 3072 KiB document would show
  // as 4.00.
  std::printf("3 MiB document added to the sheet: %.4f s; keepassxc-cli attachment-import: %.4f s; ratio %.2f (goal "
              "<= 1.0); memory growth %ld KiB (%.2f x the document, goal < 8)\n",
              unsere, keepassxc, unsere / keepassxc, kib, kib * 1024.0 / static_cast<double>(pdf.size()));
}

}  // namespace

// The parts run in the fixed order below, whatever the order of the arguments; repeated words
// count once, and a word that names no part selects nothing. Exit codes tell what failed: 1 a tool
// of the list or the writing of the export files, 2 reading an export, 3 saving the sheet, 4
// adding the document, 5 keepassxc-cli.
int main(int argc, char** argv) {
  std::set<std::string> teile(argv + 1, argv + argc);
  auto soll = [&](const char* teil) { return teile.empty() || teile.contains(teil); };
  if (soll("liste")) liste_vergleichen();
  if (soll("aegis")) exporte_vergleichen();
  if (soll("pin")) pin_vergleichen();
  if (soll("dokument")) dokument_vergleichen();
  return 0;
}
