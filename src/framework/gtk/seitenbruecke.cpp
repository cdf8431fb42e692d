// The command bridge of the pages: their messages become calls, answers go
// back as JSON (bytes wait under a token for the page to fetch them), and
// events reach the pages as scripts.
#include "framework/gtk/gtk_intern.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>

#include "framework/argumente.hpp"

namespace kv::framework {

namespace {

const auto PROZESS_START = std::chrono::steady_clock::now();

std::string zufall_kennung() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s.push_back(HEX[c >> 4]);
    s.push_back(HEX[c & 15]);
  }
  return s;
}

}  // namespace

namespace signale {

gboolean nachricht_cb(WebKitUserContentManager*, JSCValue* wert, WebKitScriptMessageReply* antwort, gpointer daten) {
  auto* f = static_cast<GtkApp::Fenster*>(daten);
  gchar* text = jsc_value_is_string(wert) ? jsc_value_to_string(wert) : nullptr;
  std::string nachricht = text ? text : "";
  g_free(text);
  webkit_script_message_reply_ref(antwort);
  JSCContext* ctx = jsc_value_get_context(wert);
  g_object_ref(ctx);
  f->app->nachricht(*f, nachricht, [antwort, ctx](std::string json) {
    JSCValue* v = jsc_value_new_string(ctx, json.c_str());
    webkit_script_message_reply_return_value(antwort, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(antwort);
    g_object_unref(ctx);
  });
  return TRUE;
}

}  // namespace signale

void GtkApp::nachricht(Fenster& f, const std::string& text, std::function<void(std::string)> antworten) {
  if (optionen_.zeitmessung && !erster_befehl_) {
    erster_befehl_ = true;
    std::fprintf(stderr, "kv-zeit erster-befehl-ms %lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - PROZESS_START)
                                            .count()));
  }
  auto fehler = [&](const std::string& t) { antworten(nlohmann::json{{"ok", false}, {"wert", t}}.dump()); };
  auto nachricht = aufrufnachricht_lesen(text);
  if (!nachricht || !nachricht->wert.is_object() || !nachricht->wert.contains("cmd") || !nachricht->wert["cmd"].is_string())
    return fehler("invalid bridge message");
  if (!bruecke_) return fehler("no command bridge");
  auto& j = nachricht->wert;
  Aufruf a;
  a.befehl = j["cmd"].get<std::string>();
  a.nutzlast = j.contains("args") && j["args"].is_object() ? j["args"] : nlohmann::json::object();
  a.doppelter_schluessel = std::move(nachricht->doppelter_schluessel);
  a.fenster = f.konfig.label;
  a.webview = f.konfig.label;
  a.lokal = eigene_seite(webkit_web_view_get_uri(f.ansicht));
  const std::string label = f.konfig.label;
  a.antwort = [this, label, antworten = std::move(antworten)](Antwort antwort) mutable {
    auto senden = [this, label, antworten = std::move(antworten), antwort = std::move(antwort)]() mutable {
      nlohmann::ordered_json j;
      j["ok"] = antwort.ok;
      if (auto* bin = std::get_if<Binaer>(&antwort.wert)) {
        const std::string kennung = zufall_kennung();
        ergebnisse_[kennung] = {label, std::move(*bin)};
        j["binaer"] = kennung;
      } else {
        j["wert"] = std::move(std::get<AntwortJson>(antwort.wert));
      }
      antworten(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    };
    if (auf_hauptthread_p())
      senden();
    else
      auf_hauptthread(std::move(senden));
  };
  bruecke_->aufrufen(std::move(a));
}

void GtkApp::ereignis_an(Fenster& f, std::string_view ereignis, const AntwortJson& nutzlast) {
  if (!f.bruecke) return;
  const std::string skript = "window.__kvEreignis && window.__kvEreignis(" + nlohmann::json(ereignis).dump() + ", " +
                             nutzlast.dump(-1, ' ', false, AntwortJson::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(f.ansicht, skript.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkApp::emit(std::string_view ereignis, const AntwortJson& nutzlast) {
  if (!auf_hauptthread_p())
    return auf_hauptthread([this, e = std::string(ereignis), n = nutzlast] { emit(e, n); });
  std::vector<Fenster*> alle;
  {
    std::lock_guard lock(mutex_);
    for (auto& [_, f] : fenster_) alle.push_back(f.get());
  }
  for (Fenster* f : alle) ereignis_an(*f, ereignis, nutzlast);
}

void GtkApp::emit_an(std::string_view fenster, std::string_view ereignis, const AntwortJson& nutzlast) {
  if (!auf_hauptthread_p())
    return auf_hauptthread(
        [this, l = std::string(fenster), e = std::string(ereignis), n = nutzlast] { emit_an(l, e, n); });
  if (Fenster* f = finden(fenster)) ereignis_an(*f, ereignis, nutzlast);
}

}  // namespace kv::framework
