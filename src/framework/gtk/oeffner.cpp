// Opening addresses with the system's default handler.
#include "framework/gtk/gtk_intern.hpp"

namespace kv::framework {

// The system's default handler, started with an argument vector.
std::expected<void, std::string> GtkApp::url_oeffnen(std::string_view url) {
  std::string u(url);
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), u.data(), nullptr};
  GError* fehler = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &fehler)) {
    std::string t = fehler ? fehler->message : "xdg-open could not be started";
    if (fehler) g_error_free(fehler);
    return std::unexpected(t);
  }
  return {};
}

}  // namespace kv::framework
