// Driving the program through WebDriver: a new session starts in the main
// window; every window of the program's own pages is one of the session's
// windows (fenster.cpp marks its view as controlled by automation).
#include "framework/gtk/gtk_intern.hpp"

namespace kv::framework {

namespace {

WebKitWebView* automation_ansicht_cb(WebKitAutomationSession*, gpointer daten) {
  return static_cast<GtkApp*>(daten)->automation_ansicht();
}

}  // namespace

namespace signale {

void automation_cb(WebKitWebContext*, WebKitAutomationSession* sitzung, gpointer daten) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Korvane Download");
  webkit_automation_session_set_application_info(sitzung, info);
  webkit_application_info_unref(info);
  g_signal_connect(sitzung, "create-web-view", G_CALLBACK(automation_ansicht_cb), daten);
}

}  // namespace signale

WebKitWebView* GtkApp::automation_ansicht() {
  Fenster* f = finden("main");
  return f ? f->ansicht : nullptr;
}

}  // namespace kv::framework
