// tresor_fenster_vergleich [entries, default 10000] [runs, default 3]
//   (needs Xvfb, openbox, WebKitWebDriver and keepassxc-cli, like the window tests)
// Unlocking the password vault in the real program against the fake service
// on loopback: from the click on "Entsperren" to the first entry rows
// painted, against `keepassxc-cli ls -R -f` on the same file. Each entry has
// two history items and sits in the root group, the one shown first. Also
// counts the entry rows the page keeps, which stay few however many entries
// the vault holds. The steps and their times go to standard error.
#include <cstdio>
#include <stdexcept>

#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "tresor_bench_hilfen.hpp"

namespace {

using namespace kve2e;

const std::string SEITE_HILFEN = EINGABE_HILFEN +
    "const knopf = (text) => [...document.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const text = () => document.body.innerText;"
    "const gemalt = (bedingung) => new Promise((r, f) => { const ende = Date.now() + 120000; const p = () => bedingung() ? "
    "  requestAnimationFrame(() => requestAnimationFrame(r)) : Date.now() > ende ? f(new Error('no rows painted:\\n' + text())) : "
    "  requestAnimationFrame(p); p(); });";

// Runs one step in the page, saying on standard error what it does and how
// long it took; a failed step leaves a photograph of the window in the working
// folder (bench-schritt-fehler.png) and ends the run.
json seite_wert(Treiber& t, const std::string& schritt, const std::string& koerper) {
  std::fprintf(stderr, "%s ...\n", schritt.c_str());
  const auto start = kvbench::Uhr::now();
  auto r = wert(t.skript(seite(SEITE_HILFEN + koerper)));
  std::fprintf(stderr, "%s: %.1f s\n", schritt.c_str(), std::chrono::duration<double>(kvbench::Uhr::now() - start).count());
  if (r.is_object() && r.contains("fehler")) {
    std::ofstream("bench-schritt-fehler.png", std::ios::binary) << base64_dekodieren(t.bildschirmfoto());
    throw std::runtime_error(schritt + ": " + r.dump());
  }
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int vergleichen(long eintraege, int laeufe) {
  kv::testing::TempOrdner daten;
  Anzeige anzeige;
  if (!anzeige.bereit()) return 2;
  kvfake::FakeDienst dienst(daten.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  kvtest::PrivateSitzung sitzung(daten.pfad() / "sitzung", true);

  kv::tresor::TresorSchluessel s;
  s.master.assign(kvbench::kMaster);
  std::string inhalt;
  {
    auto bytes = kv::tresor::tresor_serialisieren(kvbench::gross(eintraege), s);
    if (!bytes) return 2;
    inhalt.assign(bytes->begin(), bytes->end());
  }
  const fs::path datei = daten.pfad() / "vault.kdbx";
  std::ofstream(datei, std::ios::binary) << inhalt;
  dienst.baum().datei(std::string(kv::tresor::kServerOrdner) + "/" + std::string(kv::tresor::kTresorName), inhalt);

  std::vector<double> kx, fenster;
  for (int l = 0; l < laeufe; ++l) {
    const auto m = kvbench::keepassxc({"ls", "-q", "-R", "-f", datei.string()});
    if (m.status != 0) throw std::runtime_error("keepassxc-cli failed");
    kx.push_back(m.sekunden * 1000);
  }

  Treiber t(daten.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  if (!t.offen() || !t.skript_zeitlimit(600s)) throw std::runtime_error("no window: " + t.fehler());
  seite_wert(t, "sign in, open the vault tab", deutsch_anmelden("anna", "geheim-1") + reiter_oeffnen("Persönlicher Bereich", "Passwörter") + "return 0;");
  long zeilen = 0;
  for (int l = 0; l < laeufe; ++l) {
    seite_wert(t, "wait for the locked vault, type the master password", warten_auf("text().includes('🔐 Passwort-Tresor gesperrt')") +
                      "setzen(q('input[aria-label=\"Master-Passwort\"]'), " + json(kvbench::kMaster).dump() + ");" +
                      warten_auf("knopf('Entsperren')") + "return 0;");
    const json r = seite_wert(t, "unlock until rows are painted", "const t0 = performance.now(); knopf('Entsperren').click();"
                                 "await gemalt(() => q('.eintrag'));"
                                 "return [performance.now() - t0, document.querySelectorAll('.eintrag').length];");
    fenster.push_back(r[0].get<double>());
    zeilen = r[1].get<long>();
    std::fprintf(stderr, "run %d: window %.0f ms, keepassxc-cli %.0f ms\n", l + 1, fenster.back(), kx[static_cast<std::size_t>(l)]);
    seite_wert(t, "lock", "knopf('🔒 Sperren').click();" + warten_auf("text().includes('🔐 Passwort-Tresor gesperrt')") + "return 0;");
  }
  const double f = median(fenster), k = median(kx);
  std::printf("vault of %ld entries with history, %zu bytes; median of %d runs\n", eintraege, inhalt.size(), laeufe);
  std::printf("unlock to painted rows (window) %8.0f ms\n", f);
  std::printf("keepassxc-cli ls -R -f           %8.0f ms\n", k);
  std::printf("ratio %.2f (goal <= 1.5); entry rows in the page: %ld\n", f / k, zeilen);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return vergleichen(argc > 1 ? std::stol(argv[1]) : 10000, argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
