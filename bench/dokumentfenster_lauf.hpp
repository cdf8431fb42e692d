#pragma once
// The window benchmarks' side of the document window: page helpers with a
// tight poll (their waits are measured), a script run in the page, and the
// document window opened on a small file and switched to.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fenster_e2e_hilfen.hpp"

namespace kvbench {

inline std::string inhalt_von(const std::filesystem::path& p) {
  std::ifstream ein(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(ein), {}};
}

const std::string MESS_HILFEN = kve2e::EINGABE_HILFEN +
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const bis = async (f, ms = 600000) => { const ende = Date.now() + ms;"
    "  while (!f()) { if (Date.now() > ende) throw new Error('waited in vain: ' + f + '\\n' + document.body.innerText.slice(0, 400)); await new Promise((r) => setTimeout(r, 5)); } };";

// Runs `koerper` after `hilfen` in the page; its value, a failure added when it threw.
inline kve2e::json lauf(kve2e::Treiber& t, const std::string& hilfen, const std::string& koerper) {
  auto r = t.skript(kve2e::seite(hilfen + koerper));
  auto w = kve2e::wert(r);
  if (w.is_object() && w.contains("fehler")) ADD_FAILURE() << r.dump();
  return w;
}

// Signs "anna" in, opens the personal area's Start.txt in the document window and switches to it.
inline void dokumentfenster(kve2e::Treiber& t) {
  using namespace std::chrono_literals;
  lauf(t, MESS_HILFEN,
       "localStorage.setItem('kv-sprache', 'de'); await b.invoke('login', {username: 'anna', password: 'geheim-1', remember: false});"
       "await b.invoke('dokument_oeffnen', {bereich: 'perso', ordner: '/Persoenlich', datei: 'Start.txt', neu: false}); return true;");
  const std::string haupt = t.fenster_griff();
  std::vector<std::string> griffe;
  for (int i = 0; i < 600 && griffe.size() < 2; ++i, std::this_thread::sleep_for(50ms)) griffe = t.fenster_griffe();
  ASSERT_EQ(griffe.size(), 2u);
  ASSERT_TRUE(t.fenster_wechseln(griffe[0] == haupt ? griffe[1] : griffe[0]));
  lauf(t, MESS_HILFEN, "await bis(() => q('.office-dokument'), 60000); return true;");
}

}  // namespace kvbench
