// Desktop notifications through libnotify.
#include "framework/gtk/gtk_intern.hpp"

#include <libnotify/notify.h>

namespace kv::framework {

// Shows a desktop notification from inside haupt_warten and returns libnotify's own message on
// failure, or "unknown error" when no error was set; both views are copied into strings because
// libnotify expects null-terminated text.
std::expected<void, std::string> GtkApp::benachrichtigung(std::string_view titel, std::string_view text) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    NotifyNotification* n = notify_notification_new(std::string(titel).c_str(), std::string(text).c_str(), nullptr);
    GError* fehler = nullptr;
    const bool ok = notify_notification_show(n, &fehler);
    g_object_unref(n);
    if (ok) return {};
    std::string t = fehler ? fehler->message : "unknown error";
    if (fehler) g_error_free(fehler);
    return std::unexpected(t);
  });
}

}  // namespace kv::framework
