// The tray icon with its menu.
#include "framework/gtk/gtk_intern.hpp"

#include <libayatana-appindicator/app-indicator.h>

namespace kv::framework {

namespace {

// A left click on the icon: StatusNotifier hosts call "Activate" on the item,
// a method AppIndicator does not offer. A filter on the session bus takes
// such calls, answers them and opens the window as the secondary click does.
struct LinksKlick {
  // Non-null only while an icon exists. It is set, cleared and read on the main thread alone,
  // which is why the bus filter does not look at it.
  GtkApp* app = nullptr;
  // The connection and its filter are set up once and kept when the icon is removed, so a later
  // icon uses them again and no second filter is added.
  GDBusConnection* bus = nullptr;
  guint filter = 0;
};

LinksKlick& links_klick() {
  static LinksKlick k;
  return k;
}

// A method call may come without an interface name; g_strcmp0 takes the null and reports a
// difference.
bool ist_aktivieren(GDBusMessage* m) {
  return g_dbus_message_get_message_type(m) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
         g_strcmp0(g_dbus_message_get_interface(m), "org.kde.StatusNotifierItem") == 0 &&
         g_strcmp0(g_dbus_message_get_member(m), "Activate") == 0;
}

}  // namespace

// Builds menu and icon on the main thread while the caller waits. An existing icon is an error and
// stays as it is.
std::expected<void, std::string> GtkApp::tray_erstellen(std::string_view tooltip, const std::vector<TrayEintrag>& menue) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    if (tray_) return std::unexpected("the tray icon exists already");
    AppIndicator* symbol = app_indicator_new("ch.korvane.download", "folder-download", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(symbol, std::string(tooltip).c_str());
    GtkWidget* m = gtk_menu_new();
    for (const auto& e : menue) {
      GtkWidget* eintrag = gtk_menu_item_new_with_label(e.text.c_str());
      // The item owns a copy of the id, freed with it, because `menue` belongs to the caller and
      // clicks come long after this call.
      g_object_set_data_full(G_OBJECT(eintrag), "kv-id", g_strdup(e.id.c_str()), g_free);
      g_signal_connect(eintrag, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer daten) {
                         static_cast<GtkApp*>(daten)->tray_gewaehlt(
                             static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kv-id")));
                       }),
                       this);
      gtk_menu_shell_append(GTK_MENU_SHELL(m), eintrag);
      // With two entries of the same id the later one is kept here, so only that one can be
      // relabelled.
      tray_eintraege_[e.id] = eintrag;
      if (e.id == "open") app_indicator_set_secondary_activate_target(symbol, eintrag);
    }
    gtk_widget_show_all(m);
    app_indicator_set_menu(symbol, GTK_MENU(m));
    app_indicator_set_status(symbol, APP_INDICATOR_STATUS_ACTIVE);
    tray_ = symbol;
    auto& k = links_klick();
    k.app = this;
    // Without a session bus the icon still appears, only without the left click; the next
    // tray_erstellen tries again.
    if (!k.bus) k.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (k.bus && !k.filter)
      k.filter = g_dbus_connection_add_filter(
          k.bus,
          +[](GDBusConnection* bus, GDBusMessage* nachricht, gboolean eingehend, gpointer) -> GDBusMessage* {
            // Returning the message hands it on to its normal handling; this covers outgoing
            // messages and every other call.
            if (!eingehend || !ist_aktivieren(nachricht)) return nachricht;
            GDBusMessage* antwort = g_dbus_message_new_method_reply(nachricht);
            g_dbus_connection_send_message(bus, antwort, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
            g_object_unref(antwort);
            // The filter owns the message it was given, so one that is not returned has to be
            // released here.
            g_object_unref(nachricht);
            // On the main loop: the filter runs on the bus's own thread.
            g_idle_add(+[](gpointer) -> gboolean {
                         if (GtkApp* app = links_klick().app) app->tray_gewaehlt("open");
                         return G_SOURCE_REMOVE;
                       },
                       nullptr);
            // Null tells GDBus that the message is used up, so no second answer is sent for it.
            return nullptr;
          },
          nullptr, nullptr);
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
    links_klick().app = nullptr;
    // The map holds plain pointers to menu items, so it is emptied together with the icon.
    tray_eintraege_.clear();
  });
}

void GtkApp::tray_tooltip_setzen(std::string_view text) {
  // The call does not wait, so the text is copied into the closure: the caller's view may be gone
  // when it runs.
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
