// korvane-headless <data folder>
// korvane-headless --kv-systemsicherung: the system backup's helper mode.
// Builds the application state with the real setup hook on the headless back
// end, reads one JSON call per line from stdin:
//   {"cmd": name, "args": {...}, "window": "main", "local": true,
//    "body_b64": "...", "headers": {...}}
// and answers each, in the order of the calls, with {"ok": result} or
// {"err": error}. Two lines stand for the user and are answered {"ok": null}:
//   {"dialog": [paths...]} sets what the next file dialog gives ([]: cancelled);
//   {"drop": {"window": label, "paths": [...]}} drops the files on that window.
// Emitted events are written as {"event": name, "payload": ...}; an address
// the program opens in the browser as {"event": "url_geoeffnet", "payload": url}.
// A call's argument {"channel": N} is page channel N; each message a command
// sends on it is written at once as {"channel": N, "message": ...}, the
// message as the JSON text it was sent as.
// Lines for the web content of windows of outside pages; each waits until
// every earlier line is answered, acts, and is answered before the next line
// is read:
//   {"webview": {"window": L, "address": U, "cookies": [...], "answer": T,
//    "answer_delay_ms": N, "cookie_error": E}} sets what the window's page has
//    (only the keys given): its address, the cookies of its context, the JSON
//    text T its page answers a script with (null: never answers) N ms later,
//    and the error its cookie listing fails with (null: none);
//   {"navigate": {"window": L, "url": U, "main_frame": true}} makes its page
//    navigate as a link or script would; answered with whether it loads;
//   {"destroy": L} destroys the window, as the program would;
//   {"open": "main"} opens the main window from its configuration, as the
//    window application does before its setup;
//   {"close": L} is the user's close request, through the window handler;
//    answered with whether the handler held it back;
//   {"window": L} answers {address, title, cookies, startscript, scripts,
//    cleared, visible, frameless, above, taskbar, resizable, size [w, h],
//    position {x, y}, focused, page_scripts} of the window (cleared: times
//    its browsing data was cleared; focused: times it was shown with the
//    focus; page_scripts: the scripts the program ran in its own page), or
//    null when there is none.
// A cookie is {name, value, domain, path, secure, http_only, expires (unix
// seconds or null), same_site ("strict", "lax", "none" or null)}.
// At the end of input it waits for running task commands to answer.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <openssl/evp.h>

#include "app/konfiguration.hpp"
#include "app/schliessen.hpp"
#include "app/setup.hpp"
#include "framework/argumente.hpp"
#include "framework/headless.hpp"
#include "framework/ziehen.hpp"
#include "runtime/laufzeit.hpp"
#include "systemsicherung/helfer.hpp"
#include "usb/helfer.hpp"
#include "systemsicherung_win/hauptprogramm.hpp"
#include "rtc/befehle.hpp"

namespace {

std::mutex ausgabe_mutex;

// One line as it is.
void zeile_roh(std::string_view text) {
  std::lock_guard lock(ausgabe_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void zeile_schreiben(const nlohmann::ordered_json& j) { zeile_roh(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); }

std::string base64(const std::vector<std::uint8_t>& daten) {
  std::string out(4 * ((daten.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), daten.data(), static_cast<int>(daten.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_lesen(const std::string& text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t polster = 0;
  if (!text.empty() && text.back() == '=') ++polster;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++polster;
  out.resize(static_cast<std::size_t>(n) - polster);
  return out;
}

nlohmann::ordered_json antwort_json(kv::framework::Antwort a) {
  nlohmann::ordered_json j;
  if (auto* bin = std::get_if<kv::framework::Binaer>(&a.wert)) {
    j[a.ok ? "ok" : "err"] = {{"bytes_b64", base64(bin->daten)}, {"type", bin->typ}};
  } else {
    j[a.ok ? "ok" : "err"] = kv::framework::json_wert(std::move(a.wert));
  }
  return j;
}

// A result its producer wrote as JSON text goes out as it is, as it reaches a page.
void antwort_schreiben(kv::framework::Antwort a) {
  if (auto* text = std::get_if<kv::framework::JsonText>(&a.wert); text && a.ok) {
    text->text.insert(0, "{\"ok\":");
    text->text += '}';
    return zeile_roh(text->text);
  }
  zeile_schreiben(antwort_json(std::move(a)));
}

std::optional<std::vector<std::string>> pfadliste(const nlohmann::json& j) {
  if (!j.is_array()) return std::nullopt;
  std::vector<std::string> pfade;
  for (const auto& p : j) {
    if (!p.is_string()) return std::nullopt;
    pfade.push_back(p.get<std::string>());
  }
  return pfade;
}

// The one key of a line that stands for the user, or nothing.
const nlohmann::json* nutzerzeile(const nlohmann::json& zeile, const char* schluessel) {
  if (!zeile.is_object() || zeile.size() != 1 || !zeile.contains(schluessel)) return nullptr;
  return &zeile[schluessel];
}

nlohmann::ordered_json cookie_json(const kv::framework::WebCookie& c) {
  nlohmann::ordered_json j;
  j["name"] = c.name;
  j["value"] = c.value;
  j["domain"] = c.domain;
  j["path"] = c.path;
  j["secure"] = c.secure;
  j["http_only"] = c.http_only;
  j["expires"] = c.expires ? nlohmann::ordered_json(*c.expires) : nlohmann::ordered_json(nullptr);
  j["same_site"] = c.same_site ? nlohmann::ordered_json(*c.same_site) : nlohmann::ordered_json(nullptr);
  return j;
}

std::optional<kv::framework::WebCookie> cookie_lesen(const nlohmann::json& j) {
  if (!j.is_object() || !j.contains("name") || !j["name"].is_string()) return std::nullopt;
  kv::framework::WebCookie c;
  for (const auto& [k, v] : j.items()) {
    if (k == "name" || k == "value" || k == "domain" || k == "path") {
      if (!v.is_string()) return std::nullopt;
      (k == "name" ? c.name : k == "value" ? c.value : k == "domain" ? c.domain : c.path) = v.get<std::string>();
    } else if (k == "secure" || k == "http_only") {
      if (!v.is_boolean()) return std::nullopt;
      (k == "secure" ? c.secure : c.http_only) = v.get<bool>();
    } else if (k == "expires") {
      if (v.is_number_integer()) c.expires = v.get<std::int64_t>();
      else if (!v.is_null()) return std::nullopt;
    } else if (k == "same_site") {
      if (v.is_string()) c.same_site = v.get<std::string>();
      else if (!v.is_null()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return c;
}

// What a line for the web content of a window does.
kv::framework::Antwort webansicht_setzen(kv::framework::HeadlessApp& app, const nlohmann::json& w) {
  using kv::framework::Antwort;
  using Vorgabe = kv::framework::HeadlessApp::Webvorgabe;
  const Antwort falsch = Antwort::fehler("webview: {window, address, cookies, answer, answer_delay_ms, cookie_error} is needed");
  if (!w.is_object() || !w.contains("window") || !w["window"].is_string()) return falsch;
  const std::string label = w["window"].get<std::string>();
  auto ansicht = app.webansicht(label);
  if (!ansicht) return Antwort::fehler("webview: no window `" + label + "`");
  Vorgabe v;
  auto antwort = ansicht->antwort;
  for (const auto& [k, wert] : w.items()) {
    if (k == "window") continue;
    if (k == "address" && wert.is_string()) {
      v.adresse = wert.get<std::string>();
    } else if (k == "cookies" && wert.is_array()) {
      v.cookies.emplace();
      for (const auto& c : wert) {
        auto cookie = cookie_lesen(c);
        if (!cookie) return Antwort::fehler("webview: unreadable cookie " + c.dump());
        v.cookies->push_back(std::move(*cookie));
      }
    } else if (k == "answer" && (wert.is_string() || wert.is_null())) {
      antwort.art = wert.is_null() ? decltype(antwort)::Art::Nie : decltype(antwort)::Art::Text;
      if (wert.is_string()) antwort.text = wert.get<std::string>();
      v.antwort = antwort;
    } else if (k == "answer_delay_ms" && wert.is_number_integer() && wert.get<std::int64_t>() >= 0 &&
               wert.get<std::int64_t>() <= 600000) {
      antwort.verzoegerung_ms = wert.get<int>();
      v.antwort = antwort;
    } else if (k == "cookie_error" && (wert.is_string() || wert.is_null())) {
      v.cookie_fehler = wert.is_null() ? std::optional<std::string>() : wert.get<std::string>();
    } else {
      return falsch;
    }
  }
  if (v.antwort) v.antwort = antwort;
  if (!app.webansicht_setzen(label, v)) return Antwort::fehler("webview: no window `" + label + "`");
  return Antwort::erfolg(kv::framework::AntwortJson(nullptr));
}

// The lines for windows of outside pages, or nothing.
std::optional<kv::framework::Antwort> fenster_zeile(kv::framework::HeadlessApp& app, const nlohmann::json& zeile) {
  using kv::framework::Antwort;
  using kv::framework::AntwortJson;
  if (const auto* w = nutzerzeile(zeile, "webview")) return webansicht_setzen(app, *w);
  if (const auto* n = nutzerzeile(zeile, "navigate")) {
    if (!n->is_object() || !(*n)["window"].is_string() || !(*n)["url"].is_string() ||
        (n->contains("main_frame") && !(*n)["main_frame"].is_boolean()))
      return Antwort::fehler("navigate: {window, url, main_frame} is needed");
    const bool haupt = n->value("main_frame", true);
    return Antwort::erfolg(AntwortJson(app.navigieren_simulieren((*n)["window"].get<std::string>(), (*n)["url"].get<std::string>(), haupt)));
  }
  if (const auto* l = nutzerzeile(zeile, "destroy")) {
    if (!l->is_string()) return Antwort::fehler("destroy: a window label is needed");
    app.auf_hauptthread_warten([&] { app.fenster_zerstoeren(l->get<std::string>()); });
    return Antwort::erfolg(AntwortJson(nullptr));
  }
  if (const auto* l = nutzerzeile(zeile, "open")) {
    if (*l != "main") return Antwort::fehler("open: only `main` is opened");
    std::expected<void, std::string> r;
    app.auf_hauptthread_warten([&] { r = app.fenster_oeffnen(kv::app::hauptfenster_konfig(app)); });
    if (!r) return Antwort::fehler("open: " + r.error());
    return Antwort::erfolg(AntwortJson(nullptr));
  }
  if (const auto* l = nutzerzeile(zeile, "close")) {
    if (!l->is_string()) return Antwort::fehler("close: a window label is needed");
    const std::string label = l->get<std::string>();
    std::optional<bool> gehalten;
    app.auf_hauptthread_warten([&] {
      if (!app.fenster_existiert(label)) return;
      gehalten = app.handler().schliessen_anfrage && app.handler().schliessen_anfrage(label);
      if (!*gehalten) app.fenster_zerstoeren(label);
    });
    if (!gehalten) return Antwort::fehler("close: no window `" + label + "`");
    return Antwort::erfolg(AntwortJson(*gehalten));
  }
  if (const auto* l = nutzerzeile(zeile, "window")) {
    if (!l->is_string()) return Antwort::fehler("window: a window label is needed");
    const std::string label = l->get<std::string>();
    auto konfig = app.fenster(label);
    auto ansicht = app.webansicht(label);
    if (!konfig || !ansicht) return Antwort::erfolg(AntwortJson(nullptr));
    AntwortJson j;
    j["address"] = ansicht->adresse;
    j["title"] = konfig->titel;
    j["cookies"] = AntwortJson::array();
    for (const auto& c : app.cookies(label)) j["cookies"].push_back(cookie_json(c));
    j["startscript"] = konfig->startskript;
    j["scripts"] = ansicht->skripte;
    j["cleared"] = ansicht->geloescht;
    j["visible"] = konfig->sichtbar;
    j["frameless"] = konfig->rahmenlos;
    j["above"] = konfig->immer_oben;
    j["taskbar"] = konfig->in_taskleiste;
    j["resizable"] = konfig->groesse_aenderbar;
    j["size"] = {konfig->breite, konfig->hoehe};
    j["position"] = app.fenster_operation(label, "outer_position", nlohmann::json::object()).value_or(nullptr);
    j["page_scripts"] = nlohmann::json::array();
    for (const auto& [fenster, skript] : app.skripte())
      if (fenster == label) j["page_scripts"].push_back(skript);
    const auto fokus = app.fokussiert();
    j["focused"] = std::ranges::count(fokus, label);
    return Antwort::erfolg(std::move(j));
  }
  return std::nullopt;
}

// Does what the user would: picks in the next dialog, or drops on a window.
std::optional<kv::framework::Antwort> nutzer_handelt(kv::framework::HeadlessApp& app, const nlohmann::json& zeile) {
  using kv::framework::Antwort;
  if (const auto* d = nutzerzeile(zeile, "dialog")) {
    auto pfade = pfadliste(*d);
    if (!pfade) return Antwort::fehler("dialog: a list of paths is needed");
    app.dialog_vorgeben(std::move(*pfade));
    return Antwort::erfolg(kv::framework::AntwortJson(nullptr));
  }
  if (const auto* d = nutzerzeile(zeile, "drop")) {
    auto pfade = d->is_object() && d->contains("paths") ? pfadliste((*d)["paths"]) : std::nullopt;
    if (!pfade || !(*d)["window"].is_string()) return Antwort::fehler("drop: a window label and a list of paths are needed");
    const std::string fenster = (*d)["window"].get<std::string>();
    kv::framework::ziehen_melden(app, fenster, kv::framework::Ziehschritt::Ablegen, *pfade, {});
    return Antwort::erfolg(kv::framework::AntwortJson(nullptr));
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // The USB writer's root helper, started by this program as by the window application.
  if (argc >= 2 && std::string_view(argv[1]) == "--kv-usb-helfer")
    return kv::usb::usb_helfer(argc > 2 ? argv[2] : "", argc > 3 ? argv[3] : "");
  // The system backup's helper mode, as the program takes it.
  if (argc >= 2 && std::string_view(argv[1]) == "--kv-systemsicherung") return kv::systemsicherung_win::helfer_hauptprogramm();
  // The system backup's set-up mode, so that a test's program can install itself.
  if (argc >= 2 && std::string_view(argv[1]) == "--kv-systemsicherung-einrichten")
    return kv::systemsicherung::helfer_einrichten(argc > 2 ? argv[2] : "", argc > 3 ? argv[3] : "");
  if (argc < 2) {
    std::fputs("usage: korvane-headless <data folder>\n", stderr);
    return 2;
  }
  int code = 0;
  {
    kv::framework::HeadlessApp app(argv[1]);
    kv::runtime::Laufzeit::global().hauptthread_setzen([&app](std::function<void()> fn) { app.auf_hauptthread(std::move(fn)); });
    app.ereignis_beobachter([](const kv::framework::HeadlessApp::Ereignis& e) {
      nlohmann::ordered_json j;
      j["event"] = e.name;
      j["payload"] = nlohmann::ordered_json::parse(e.text);
      if (!e.ziel.empty()) j["target"] = e.ziel;
      zeile_schreiben(j);
    });
    app.kanal_beobachter([](const kv::framework::HeadlessApp::Kanalnachricht& n) { zeile_roh(kanalzeile(n)); });
    app.url_beobachter([](const std::string& url) {
      nlohmann::ordered_json j;
      j["event"] = "url_geoeffnet";
      j["payload"] = url;
      zeile_schreiben(j);
    });
    std::shared_ptr<kv::app::AppState> state;
    // A close request of a window goes to the program's window handler, as in the window application.
    kv::framework::Handler h;
    h.schliessen_anfrage = [&app, &state](std::string_view label) { return kv::app::fenster_ereignis(app, state, label); };
    app.handler_setzen(std::move(h));
    app.auf_hauptthread_warten([&] { state = kv::app::setup(app, {}); });
    app.bruecke_setzen(kv::app::bruecke_bauen(app, state));

    // Answers are written in the order of the calls by one writer thread.
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::future<kv::framework::Antwort>> offen;
    std::size_t eingereiht = 0, geschrieben = 0;
    bool eingabe_zu_ende = false;
    std::thread schreiber([&] {
      for (;;) {
        std::future<kv::framework::Antwort> naechste;
        {
          std::unique_lock lock(mutex);
          cv.wait(lock, [&] { return eingabe_zu_ende || !offen.empty(); });
          if (offen.empty()) return;
          naechste = std::move(offen.front());
          offen.pop_front();
        }
        antwort_schreiben(naechste.get());
        std::lock_guard lock(mutex);
        ++geschrieben;
        cv.notify_all();
      }
    });

    auto fertig = [](kv::framework::Antwort a) {
      std::promise<kv::framework::Antwort> p;
      p.set_value(std::move(a));
      return p.get_future();
    };

    std::string zeile;
    while (std::getline(std::cin, zeile)) {
      if (zeile.find_first_not_of(" \t\r") == std::string::npos) continue;
      std::future<kv::framework::Antwort> antwort;
      auto nachricht = kv::framework::aufrufnachricht_lesen(zeile);
      auto aufruf = nachricht ? std::move(nachricht->wert) : nlohmann::json(nlohmann::json::value_t::discarded);
      if (auto a = nutzer_handelt(app, aufruf)) {
        antwort = fertig(std::move(*a));
      } else if (nutzerzeile(aufruf, "webview") || nutzerzeile(aufruf, "navigate") || nutzerzeile(aufruf, "destroy") ||
                 nutzerzeile(aufruf, "close") || nutzerzeile(aufruf, "window") || nutzerzeile(aufruf, "open")) {
        {
          std::unique_lock lock(mutex);
          cv.wait(lock, [&] { return geschrieben == eingereiht; });
        }
        antwort = fertig(*fenster_zeile(app, aufruf));
      } else if (aufruf.is_discarded() || !aufruf.is_object() || !aufruf.contains("cmd") || !aufruf["cmd"].is_string()) {
        antwort = fertig(kv::framework::Antwort::fehler("invalid call line: " + zeile));
      } else {
        std::string fenster = aufruf.value("window", std::string("main"));
        bool lokal = aufruf.value("local", true);
        std::map<std::string, std::string> kopf;
        if (aufruf.contains("headers") && aufruf["headers"].is_object())
          for (auto& [k, v] : aufruf["headers"].items())
            if (v.is_string()) kopf[k] = v.get<std::string>();
        std::variant<nlohmann::json, kv::framework::Bytes> nutzlast = aufruf.value("args", nlohmann::json::object());
        bool ok = true;
        if (aufruf.contains("body_b64") && aufruf["body_b64"].is_string()) {
          auto bytes = base64_lesen(aufruf["body_b64"].get<std::string>());
          if (bytes)
            nutzlast = std::move(*bytes);
          else
            ok = false;
        }
        antwort = ok ? app.aufrufen(fenster, aufruf["cmd"].get<std::string>(), std::move(nutzlast), lokal, std::move(kopf),
                                    std::move(nachricht->doppelter_schluessel))
                     : fertig(kv::framework::Antwort::fehler("invalid base64 body"));
      }
      std::lock_guard lock(mutex);
      offen.push_back(std::move(antwort));
      ++eingereiht;
      cv.notify_all();
    }
    {
      std::lock_guard lock(mutex);
      eingabe_zu_ende = true;
    }
    cv.notify_all();
    schreiber.join();
    kv::runtime::Laufzeit::global().warten_bis_leer(std::chrono::seconds(30));
    if (auto c = app.exit_code()) code = *c;
    // Peer connections end while the main thread their reports go to still runs.
    app.auf_hauptthread_warten([] { kv::rtc::rtc_alle_beenden(); });
    kv::runtime::Laufzeit::global().beenden();
  }
  return code;
}
