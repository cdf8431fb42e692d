// The clipboard: text in and out, pictures in.
#include "framework/gtk/gtk_intern.hpp"

namespace kv::framework {

std::expected<void, std::string> GtkApp::zwischenablage_text(std::string_view text) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    std::string t(text);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), t.c_str(), static_cast<gint>(t.size()));
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    return {};
  });
}

std::expected<std::string, std::string> GtkApp::zwischenablage_text_lesen() {
  return haupt_warten([&]() -> std::expected<std::string, std::string> {
    gchar* t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string out = t ? t : "";
    g_free(t);
    return out;
  });
}

std::expected<void, std::string> GtkApp::zwischenablage_bild(const std::vector<std::uint8_t>& bild) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    GdkPixbufLoader* lader = gdk_pixbuf_loader_new();
    GError* fehler = nullptr;
    bool ok = gdk_pixbuf_loader_write(lader, bild.data(), bild.size(), &fehler) && gdk_pixbuf_loader_close(lader, &fehler);
    if (!ok) {
      std::string t = fehler ? fehler->message : "picture could not be read";
      if (fehler) g_error_free(fehler);
      g_object_unref(lader);
      return std::unexpected(t);
    }
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_pixbuf_loader_get_pixbuf(lader));
    g_object_unref(lader);
    return {};
  });
}

}  // namespace kv::framework
