// The page channels of a window: each page load has its own stream, whose
// batches go to the page as one script each; the script has been run (the
// page's callbacks have had every message of it) when its evaluation
// completes, and that frees its room for the senders.
#include "framework/gtk/gtk_intern.hpp"

namespace kv::framework {

namespace {

void angenommen_cb(GObject* quelle, GAsyncResult* ergebnis, gpointer daten) {
  std::unique_ptr<std::function<void()>> angenommen(static_cast<std::function<void()>*>(daten));
  GError* fehler = nullptr;
  if (JSCValue* wert = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(quelle), ergebnis, &fehler))
    g_object_unref(wert);
  if (fehler) g_error_free(fehler);
  (*angenommen)();
}

}  // namespace

void kanaele_neu(GtkApp::Fenster& f) {
  kanaele_schliessen(f);
  if (!f.bruecke) return;
  // The view outlives the stream's open time: it is closed on the main thread
  // before the view goes, and batches are handed over only while it is open.
  WebKitWebView* ansicht = f.ansicht;
  f.kanaele = std::make_shared<Kanalversand>(
      idle_posten,
      [ansicht](std::string skript, std::function<void()> angenommen) {
        webkit_web_view_evaluate_javascript(ansicht, skript.data(), static_cast<gssize>(skript.size()), nullptr,
                                            nullptr, nullptr, angenommen_cb,
                                            new std::function<void()>(std::move(angenommen)));
      },
      "window.__kvKanal&&window.__kvKanal([", "])");
}

void kanaele_schliessen(GtkApp::Fenster& f) {
  if (f.kanaele) f.kanaele->schliessen();
}

}  // namespace kv::framework
