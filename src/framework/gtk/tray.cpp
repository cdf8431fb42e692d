// The tray icon with its menu.
#include "framework/gtk/gtk_intern.hpp"

#include <libayatana-appindicator/app-indicator.h>

namespace kv::framework {

std::expected<void, std::string> GtkApp::tray_erstellen(std::string_view tooltip, const std::vector<TrayEintrag>& menue) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    if (tray_) return std::unexpected("the tray icon exists already");
    AppIndicator* symbol = app_indicator_new("ch.korvane.download", "folder-download", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(symbol, std::string(tooltip).c_str());
    GtkWidget* m = gtk_menu_new();
    for (const auto& e : menue) {
      GtkWidget* eintrag = gtk_menu_item_new_with_label(e.text.c_str());
      g_object_set_data_full(G_OBJECT(eintrag), "kv-id", g_strdup(e.id.c_str()), g_free);
      g_signal_connect(eintrag, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer daten) {
                         static_cast<GtkApp*>(daten)->tray_gewaehlt(
                             static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kv-id")));
                       }),
                       this);
      gtk_menu_shell_append(GTK_MENU_SHELL(m), eintrag);
      tray_eintraege_[e.id] = eintrag;
      if (e.id == "open") app_indicator_set_secondary_activate_target(symbol, eintrag);
    }
    gtk_widget_show_all(m);
    app_indicator_set_menu(symbol, GTK_MENU(m));
    app_indicator_set_status(symbol, APP_INDICATOR_STATUS_ACTIVE);
    tray_ = symbol;
    return {};
  });
}

bool GtkApp::tray_vorhanden() const {
  return const_cast<GtkApp*>(this)->haupt_warten([this] { return tray_ != nullptr; });
}

void GtkApp::tray_entfernen() {
  haupt_warten([this] {
    if (!tray_) return;
    auto* symbol = static_cast<AppIndicator*>(tray_);
    app_indicator_set_status(symbol, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(symbol);
    tray_ = nullptr;
    tray_eintraege_.clear();
  });
}

void GtkApp::tray_tooltip_setzen(std::string_view text) {
  auf_hauptthread([this, t = std::string(text)] {
    if (tray_) app_indicator_set_title(static_cast<AppIndicator*>(tray_), t.c_str());
  });
}

void GtkApp::tray_beschriften(std::string_view id, std::string_view text) {
  auf_hauptthread([this, i = std::string(id), t = std::string(text)] {
    if (auto it = tray_eintraege_.find(i); tray_ && it != tray_eintraege_.end())
      gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), t.c_str());
  });
}

void GtkApp::tray_gewaehlt(const std::string& id) {
  if (handler().tray) handler().tray(id);
}

}  // namespace kv::framework
