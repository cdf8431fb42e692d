// The clipboard: text in and out, pictures in.
#include "framework/gtk/gtk_intern.hpp"

namespace kv::framework {

std::expected<void, std::string> GtkApp::zwischenablage_text(std::string_view text) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    std::string t(text);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), t.c_str(), static_cast<gint>(t.size()));
    // Asks for the text to be kept beyond the end of the program, which otherwise serves it
    // itself.
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    return {};
  });
}

namespace {

// The secret's owner: wiped when another owner takes the clipboard.
struct GeheimerText {
  std::string text;
  ~GeheimerText() {
    // Writing through volatile keeps the compiler from dropping stores to memory that is freed
    // right afterwards.
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  }
};

// GTK calls this each time somebody asks for the content. `info` is the number given to the target
// in zwischenablage_geheim: 0 for the text formats, 1 for the hint.
void geheim_liefern(GtkClipboard*, GtkSelectionData* daten, guint info, gpointer nutzer) {
  const auto* g = static_cast<const GeheimerText*>(nutzer);
  if (info == 1) {
    static const char hinweis[] = "secret";
    // The data are units of 8 bits, and the length leaves out the closing zero: 6 bytes.
    gtk_selection_data_set(daten, gtk_selection_data_get_target(daten), 8, reinterpret_cast<const guchar*>(hinweis),
                           sizeof hinweis - 1);
    return;
  }
  gtk_selection_data_set_text(daten, g->text.c_str(), static_cast<gint>(g->text.size()));
}

void geheim_freigeben(GtkClipboard*, gpointer nutzer) { delete static_cast<GeheimerText*>(nutzer); }

}  // namespace

// Offers the text together with a hint that clipboard managers can read. Unlike
// zwischenablage_text it makes no gtk_clipboard_store call, which would ask for a copy that
// outlasts the program.
std::expected<void, std::string> GtkApp::zwischenablage_geheim(std::string_view text) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    GtkTargetList* liste = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(liste, 0);
    gtk_target_list_add(liste, gdk_atom_intern_static_string("x-kde-passwordManagerHint"), 0, 1);
    gint anzahl = 0;
    // The list gathers the text formats GTK knows; the clipboard call wants them as a table.
    GtkTargetEntry* ziele = gtk_target_table_new_from_list(liste, &anzahl);
    auto* g = new GeheimerText{std::string(text)};
    const bool ok = gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), ziele,
                                                static_cast<guint>(anzahl), geheim_liefern, geheim_freigeben, g);
    gtk_target_table_free(ziele, anzahl);
    gtk_target_list_unref(liste);
    if (!ok) {
      // After a refusal GTK ignores both callbacks, so the text is still ours to free. After
      // success it belongs to geheim_freigeben.
      delete g;
      return std::unexpected(std::string("the clipboard refused the text"));
    }
    return {};
  });
}

std::expected<std::string, std::string> GtkApp::zwischenablage_text_lesen() {
  return haupt_warten([&]() -> std::expected<std::string, std::string> {
    // Null when no owner offers text (or the owner gave up answering).
    gchar* t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!t) return std::unexpected(std::string("the clipboard holds no text"));
    std::string out = t;
    g_free(t);
    return out;
  });
}

std::expected<void, std::string> GtkApp::zwischenablage_bild(const std::vector<std::uint8_t>& bild) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    GdkPixbufLoader* lader = gdk_pixbuf_loader_new();
    GError* fehler = nullptr;
    // The loader is closed only after a good write, since a failed write closes it itself. Closing
    // also reports data that end too early.
    bool ok = gdk_pixbuf_loader_write(lader, bild.data(), bild.size(), &fehler) && gdk_pixbuf_loader_close(lader, &fehler);
    if (!ok) {
      // The message is copied before the error that owns it is freed.
      std::string t = fehler ? fehler->message : "picture could not be read";
      if (fehler) g_error_free(fehler);
      g_object_unref(lader);
      return std::unexpected(t);
    }
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_pixbuf_loader_get_pixbuf(lader));
    // The picture belongs to the loader, so the loader is released only after the clipboard has
    // taken its own reference.
    g_object_unref(lader);
    return {};
  });
}

}  // namespace kv::framework
