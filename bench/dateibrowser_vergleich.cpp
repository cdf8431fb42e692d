// dateibrowser_vergleich [runs]   (needs Xvfb, openbox and WebKitWebDriver, like the window tests)
// The file browser of the real program against the fake service on loopback,
// each figure beside curl doing the same network work:
//  1. a personal folder of 20,000 entries, from the double-click to painted
//     rows, against curl fetching that listing once;
//  2. the whole-area search over 2,000 folders (a text found nowhere, so the
//     walk lists every folder), from the end of its 350 ms input pause to the
//     empty hit list, against curl fetching those 2,000 listings in turn on
//     one connection.
// The page's language follows the browser's, so its texts are matched in both.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"

namespace {

using namespace kve2e;
using Uhr = std::chrono::steady_clock;
constexpr int ORDNER = 2000;
constexpr int PAUSE_MS = 350;

const std::string HILFEN = EINGABE_HILFEN +
    "const zeile = (n) => [...document.querySelectorAll('.dateiliste .zeile')].find((z) => z.dataset.name === n);"
    "const gemalt = (bedingung) => new Promise((r) => { const f = () => bedingung() ? "
    "  requestAnimationFrame(() => requestAnimationFrame(r)) : requestAnimationFrame(f); f(); });";

double skript_ms(Treiber& t, const std::string& koerper) {
  auto r = wert(t.skript(seite(HILFEN + koerper)));
  if (!r.is_number()) throw std::runtime_error("page: " + r.dump());
  return r.get<double>();
}

double curl_ms(const std::vector<std::string>& args) {
  const auto t0 = Uhr::now();
  auto r = platform::prozess_ausfuehren("curl", args);
  const double ms = std::chrono::duration<double, std::milli>(Uhr::now() - t0).count();
  if (!r || r->exit_code != 0) throw std::runtime_error("curl failed: " + (r ? r->fehler_ausgabe : r.error()));
  return ms;
}

// Waits until the fake has answered no listing for a second: the page's
// usage count walks the whole personal area after sign-in and whenever the
// area is shown, and a figure taken beside it would measure both.
void ruhig(const kvfake::FakeDienst& dienst) {
  const auto ende = Uhr::now() + std::chrono::minutes(5);
  for (std::size_t vorher = SIZE_MAX; Uhr::now() < ende;) {
    const std::size_t jetzt = dienst.anzahl("/api/v2/user/dirs");
    if (jetzt == vorher) return;
    vorher = jetzt;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  throw std::runtime_error("the page kept listing folders for five minutes");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// Failures throw, so the display, the fake and the program end with their objects.
int vergleichen(int laeufe) {
  kv::testing::TempOrdner daten;
  Anzeige anzeige;
  if (!anzeige.bereit()) return 2;
  kvfake::FakeDienst dienst(daten.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  dienst.baum().viele_dateien("/Persoenlich/Gross", 20000);
  for (int i = 0; i < ORDNER; ++i) dienst.baum().datei("/Persoenlich/Suche/o" + std::to_string(i) + "/nadel-" + std::to_string(i) + ".txt", "x");
  kvtest::PrivateSitzung sitzung(daten.pfad() / "sitzung", true);

  // curl's figures: a token, then the listings.
  const std::vector<std::string> grund = {"-sS", "--fail", "--cacert", dienst.zertifikate().ca.string()};
  auto token = platform::prozess_ausfuehren("curl", [&] {
    auto a = grund;
    a.insert(a.end(), {"-u", "anna:geheim-1", dienst.basis() + "/api/v2/user/token"});
    return a;
  }());
  if (!token || token->exit_code != 0) throw std::runtime_error("no token from the fake");
  const std::string kopf = "Authorization: Bearer " + json::parse(token->ausgabe).value("access_token", "");
  auto listing = [&](const std::string& pfad) {
    char* k = curl_easy_escape(nullptr, pfad.c_str(), static_cast<int>(pfad.size()));
    std::string url = dienst.basis() + "/api/v2/user/dirs?path=" + k;
    curl_free(k);
    return url;
  };
  std::vector<double> curl_gross, curl_suche, seite_gross, seite_suche, quote_gross, quote_suche;
  auto curl_ordner = [&] {
    auto a = grund;
    a.insert(a.end(), {"-H", kopf, "-o", "/dev/null", listing("/Persoenlich/Gross")});
    return curl_ms(a);
  };
  auto curl_listings = [&] {
    auto b = grund;
    b.insert(b.end(), {"-H", kopf});
    for (int i = 0; i < ORDNER; ++i) b.insert(b.end(), {"-o", "/dev/null", listing("/Persoenlich/Suche/o" + std::to_string(i))});
    return curl_ms(b);
  };

  // The page's figures, each run in a fresh window (nothing cached), each
  // beside curl's taken just before it: the load of a shared machine drifts.
  for (int l = 0; l < laeufe; ++l) {
    Treiber t(daten.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
    if (!t.offen() || !t.skript_zeitlimit(600s)) return 1;
    skript_ms(t, warten_auf("q('form.anmeldung #benutzer')") + "setzen(q('#benutzer'), 'anna'); setzen(q('#passwort'), 'geheim-1');" +
                     warten_auf("!q('form.anmeldung button[type=\"submit\"]').disabled") +
                     "q('form.anmeldung button[type=\"submit\"]').click();" + warten_auf("[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('🏠'))") +
                     "[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('🏠')).click();" +
                     warten_auf("zeile('Gross') && zeile('Suche')") + "return 0;");
    ruhig(dienst);
    curl_gross.push_back(curl_ordner());
    // The bridge's share: the folder's listing call is timed from its message
    // to its answer, the parse of its long JSON text apart, and the page's
    // work up to the call.
    auto teile = wert(t.skript(seite(
        HILFEN +
        "const k = window.webkit.messageHandlers.kv, post = k.postMessage; let von = 0, bis = 0;"
        "k.postMessage = async (m) => { const a = performance.now(); const r = await post.call(k, m);"
        "  if (m.includes('/Persoenlich/Gross')) { von = a; bis = performance.now(); } return r; };"
        "const jp = JSON.parse; let parse = 0; JSON.parse = (x) => { const a = performance.now(); const r = jp(x); if (x.length > 100000) parse = performance.now() - a; return r; };"
        "let imDom = 0; const beob = new MutationObserver(() => { if (!imDom && zeile('Datei-0.bin')) imDom = performance.now(); });"
        "beob.observe(document.body, {childList: true, subtree: true});"
        "try { const t0 = performance.now();"
        "  zeile('Gross').dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));"
        "  await gemalt(() => zeile('Datei-0.bin'));"
        "  const ende = performance.now();"
        "  return [ende - t0, bis - von, parse, von - t0, imDom - bis, ende - imDom];"
        "} finally { k.postMessage = post; JSON.parse = jp; beob.disconnect(); }")));
    if (!teile.is_array()) throw std::runtime_error("page: " + teile.dump());
    seite_gross.push_back(teile[0].get<double>());
    quote_gross.push_back(seite_gross.back() / curl_gross.back());
    std::fprintf(stderr, "run %d: folder %.0f ms, of it its listing through the bridge %.0f ms, parsing it %.0f ms, up to the call %.0f ms, "
                 "from the answer to the rows in the document %.0f ms, from there to painted %.0f ms; one small listing %.1f ms\n", l + 1,
                 seite_gross.back(), teile[1].get<double>(), teile[2].get<double>(), teile[3].get<double>(),
                 teile[4].get<double>(), teile[5].get<double>(),
                 skript_ms(t, "const t0 = performance.now();"
                              "for (let i = 0; i < 50; i++) await b.invoke('list_dir', {path: '/Persoenlich/Suche/o' + i});"
                              "return (performance.now() - t0) / 50;"));
    ruhig(dienst);
    curl_suche.push_back(curl_listings());
    const std::size_t vorher = dienst.anzahl("/api/v2/user/dirs");
    seite_suche.push_back(skript_ms(t, "const feld = q('input.suche'); const t0 = performance.now();"
                                       "setzen(feld, 'kommt-nirgends-vor');"
                                       "await gemalt(() => { const k = q('.trefferkopf'); return k && /^0 (Treffer|hits) /.test(k.textContent); });"
                                       "return performance.now() - t0 - " + std::to_string(PAUSE_MS) + ";"));
    quote_suche.push_back(seite_suche.back() / curl_suche.back());
    std::fprintf(stderr, "run %d: search %.0f ms, curl %.0f ms\n", l + 1, seite_suche.back(), curl_suche.back());
    // A walk whose listings failed ends early with no hits too.
    if (dienst.anzahl("/api/v2/user/dirs") - vorher < ORDNER)
      throw std::runtime_error("the search listed " + std::to_string(dienst.anzahl("/api/v2/user/dirs") - vorher) + " folders");
    // The bridge's share of the walk, taken after it so as not to load it.
    std::fprintf(stderr, "run %d: 2,000 bare listing calls, eight at a time as the walk has them, %.0f ms\n", l + 1,
                 skript_ms(t, "const t0 = performance.now(); let n = 0;"
                              "const spur = async () => { while (n < " + std::to_string(ORDNER) + ") await b.invoke('list_dir', {path: '/Persoenlich/Suche/o' + n++}); };"
                              "await Promise.all([...Array(8)].map(spur)); return performance.now() - t0;"));
  }

  const double g = median(seite_gross), cg = median(curl_gross), s = median(seite_suche), cs = median(curl_suche);
  std::printf("median of %d runs (ratio: of the runs' own)   page        curl      ratio   goal\n", laeufe);
  std::printf("20,000-entry folder to painted rows        %8.0f ms %8.0f ms %8.2f   <= 3\n", g, cg, median(quote_gross));
  std::printf("whole-area search, 2,000 folders           %8.0f ms %8.0f ms %8.2f   <= 1.5\n", s, cs, median(quote_suche));
  return 0;
}

int main(int argc, char** argv) {
  try {
    return vergleichen(argc > 1 ? std::max(1, std::atoi(argv[1])) : 3);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
