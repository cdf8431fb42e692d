// The software catalogue of 5,000 programs: `software_katalog` {neu: true}
// through the headless shell against the fake service, beside `curl -s | jq -c .`
// fetching and writing out the same document. One run each (run by hand:
// build/release/bench/software_katalog_vergleich [programs]).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "dienst_hilfen.hpp"
#include "platform/prozess.hpp"
#include "software/katalog.hpp"
#include "testing/hilfen.hpp"

namespace {

// Builds the catalogue document as compact JSON text, with every entry derived from its index so
// that two runs with the same arguments give identical bytes. The remainders mix the cases: entry
// 7 gets category k7, version 1.7.3, eula true and a null linux part, while entry 18 gets k6,
// 1.18.3, geprueft false and a flatpak.
std::string katalog(const std::string& basis, int anzahl) {
  // Starts as an explicit array, so a count of zero or less still yields [] rather than null.
  nlohmann::ordered_json programme = nlohmann::ordered_json::array();
  for (int i = 0; i < anzahl; ++i) {
    const std::string id = "programm-" + std::to_string(i);
    programme.push_back({{"id", id}, {"name", "Programm " + std::to_string(i)}, {"kategorie", "k" + std::to_string(i % 12)},
                         {"hersteller", "Hersteller GmbH"}, {"lizenz", "GPL-3.0"}, {"lizenz_url", "https://example.org/lizenz"},
                         {"seite", "https://example.org/" + id}, {"beschreibung", "Ein nützliches Werkzeug für den Alltag, Nummer " + std::to_string(i)},
                         {"version", "1." + std::to_string(i % 40) + ".3"}, {"datum", "2026-11-30"}, {"eula", i % 7 == 0},
                         {"logo", nullptr}, {"geprueft", i % 9 != 0}, {"stichprobe", "ok"}, {"fehler", nullptr},
                         {"windows", {{"datei", id + ".msi"}, {"url", basis + "/client/" + id + ".msi"}, {"sha256", std::string(64, 'a')},
                                      {"groesse", 12345678 + i}, {"art", "msi"}, {"architektur", "x64"}, {"scope", "machine"},
                                      {"silent", ""}, {"silent_fortschritt", ""}, {"installierbar", true},
                                      {"product_codes", {"{0000-" + std::to_string(i) + "}"}}, {"display_names", {"Programm " + std::to_string(i) + "*"}},
                                      {"upgrade_codes", nlohmann::ordered_json::array()}}},
                         {"linux", i % 2 ? nlohmann::ordered_json(nullptr)
                                         : nlohmann::ordered_json{{"flatpak", "org.example.P" + std::to_string(i)}, {"version", "1.0"},
                                                                  {"groesse", 1000}, {"seite", ""}}}});
  }
  // ordered_json keeps insertion order, so "format" comes first in the served text.
  nlohmann::ordered_json k = {{"format", 1}, {"erstellt", "2026-12-01T08:00:00Z"}, {"hinweis", ""},
                              {"kategorien", nlohmann::ordered_json::array()}, {"programme", programme},
                              {"fehler", nlohmann::ordered_json::array()}};
  return k.dump();
}

// Uses the steady clock, so setting the system time during a run does not distort the result.
double sekunden_seit(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// Times the shell's answer first, then reading and writing in this process, then the curl
// pipeline, one after another so that they do not compete. Returns 1 if the shell or the pipeline
// fails; a missed goal still returns 0.
int main(int argc, char** argv) {
  // atoi turns text that is not a number into 0, which gives a catalogue without programs.
  const int anzahl = argc > 1 ? std::atoi(argv[1]) : 5000;
  kvtest::Umfeld u(false);
  const std::string text = katalog(u.dienst.basis(), anzahl);
  // The document has to be in place before the shell asks for it; curl later fetches the same one
  // through url.
  u.dienst.client_datei("software-katalog.json", text);
  const std::string url = u.dienst.basis() + "/client/software-katalog.json";
  std::printf("catalogue: %d programs, %zu bytes\n", anzahl, text.size());

  // The shell's answer line is read whole but not parsed here: the clock
  // stops when the program has written the catalogue out.
  kvtest::Kind sh({KV_HEADLESS_BIN, (u.ordner.pfad() / "daten").string()}, u.umgebung, true);
  // Waiting for this first answer keeps the shell's startup out of the measurement, and reading it
  // ensures that the next line read belongs to software_katalog.
  sh.zeile(R"({"cmd":"software_aktionen","args":{}})");
  (void)sh.zeile_lesen();
  auto t = std::chrono::steady_clock::now();
  sh.zeile(R"({"cmd":"software_katalog","args":{"neu":true}})");
  const std::string antwort = sh.zeile_lesen();
  const double unser = sekunden_seit(t);
  // An error answer lacks this prefix. The size check also rejects a catalogue that lost most of
  // its entries: for a text of 3,000,000 bytes, an answer under 1,500,000 fails.
  if (!antwort.starts_with(R"({"ok":{"format":1,)") || antwort.size() < text.size() / 2) {
    std::cerr << "software_katalog failed: " << antwort.substr(0, 300) << "\n";
    return 1;
  }
  std::printf("answer: %zu bytes\n", antwort.size());
  // The program's own share, in this process: reading and writing out.
  t = std::chrono::steady_clock::now();
  // Works on the text already in memory, so neither the transfer nor the pipe to the shell counts
  // here.
  auto gelesen = kv::software::katalog_lesen(text);
  const double lesen = sekunden_seit(t);
  t = std::chrono::steady_clock::now();
  const auto geschrieben = kv::software::katalog_json_text(*gelesen);
  std::printf("of it reading %.3f s, writing %.3f s (%zu bytes)\n", lesen, sekunden_seit(t), geschrieben.size());

  kv::platform::ProzessOptionen o;
  t = std::chrono::steady_clock::now();
  // The second "sh" becomes $0, so the certificate is $1 and the address $2; passing them as
  // arguments spares quoting them inside the script.
  auto c = kv::platform::prozess_ausfuehren(
      "sh", {"-c", "curl -s --cacert \"$1\" \"$2\" | jq -c . > /dev/null", "sh", u.dienst.zertifikate().ca.string(), url}, o);
  const double referenz = sekunden_seit(t);
  if (!c || c->exit_code != 0) {
    std::cerr << "curl | jq failed (install curl and jq)\n";
    return 1;
  }
  // Below 1 means the shell was faster: 0.30 s against 0.40 s prints 0.75x.
  std::printf("software_katalog {neu:true}: %.3f s\ncurl -s | jq -c .:           %.3f s\nratio: %.2fx (goal <= 1.0x)\n", unser,
              referenz, unser / referenz);
  return 0;
}
