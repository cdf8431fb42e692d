// The native open and save dialogs.
#include "framework/gtk/gtk_intern.hpp"

#include <filesystem>

#include "runtime/schranke.hpp"

namespace kv::framework {

// Builds a native GTK file chooser for opening files, picking a folder or saving, and passes the
// chosen paths to a callback. Both public entry points differ only in the save flag and return
// without waiting for the user. The answer arrives later through the response signal, as an empty
// list when the user cancels.
void GtkApp::dialog(const DialogOptionen& o, bool speichern, DialogAntwort fertig) {
  // The options are captured by value because this may run after the caller's reference has ended;
  // mutable lets the callback be moved out further down.
  auto los = [this, o, speichern, fertig = std::move(fertig)]() mutable {
    Fenster* eltern = finden("main");
    GtkFileChooserAction art = speichern ? GTK_FILE_CHOOSER_ACTION_SAVE
                                         : (o.ordner ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
    GtkFileChooserNative* d = gtk_file_chooser_native_new(o.titel.empty() ? nullptr : o.titel.c_str(),
                                                          eltern ? GTK_WINDOW(eltern->fenster) : nullptr, art, nullptr, nullptr);
    GtkFileChooser* c = GTK_FILE_CHOOSER(d);
    gtk_file_chooser_set_select_multiple(c, o.mehrfach && !speichern);
    if (speichern) gtk_file_chooser_set_do_overwrite_confirmation(c, TRUE);
    bool ordner_gesetzt = false;
    if (!o.standard_pfad.empty()) {
      std::filesystem::path p(o.standard_pfad);
      std::error_code ec;  // a path the system cannot look at is no folder
      if (std::filesystem::is_directory(p, ec))
        ordner_gesetzt = gtk_file_chooser_set_current_folder(c, p.c_str());
      else if (speichern) {
        // For saving, /home/a/x.pdf that is not a folder starts in /home/a with x.pdf as the name;
        // a bare x.pdf has no parent, so only the name is set.
        if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
          ordner_gesetzt = gtk_file_chooser_set_current_folder(c, p.parent_path().c_str());
        gtk_file_chooser_set_current_name(c, p.filename().c_str());
      }
    }
    // Without a start folder the chooser opens its list of recent files, in
    // which no folder can be chosen, not even one typed into the location
    // field: a folder choice starts in the home folder instead.
    if (!ordner_gesetzt && art == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER)
      gtk_file_chooser_set_current_folder(c, g_get_home_dir());
    // Endings come without a dot: "pdf" becomes the pattern *.pdf.
    for (const auto& [name, endungen] : o.filter) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, name.c_str());
      for (const auto& e : endungen) gtk_file_filter_add_pattern(f, ("*." + e).c_str());
      gtk_file_chooser_add_filter(c, f);
    }
    // The callback must outlive this function, so it goes to the heap; the response handler takes
    // it back into a unique_ptr and frees it.
    auto* rueck = new DialogAntwort(std::move(fertig));
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkNativeDialog* dlg, gint antwort, gpointer daten) {
                       std::unique_ptr<DialogAntwort> r(static_cast<DialogAntwort*>(daten));
                       std::vector<std::string> auswahl;
                       if (antwort == GTK_RESPONSE_ACCEPT) {
                         // The list and each name in it belong to the caller, hence the two kinds
                         // of free.
                         GSList* liste = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dlg));
                         for (GSList* l = liste; l; l = l->next) {
                           auswahl.emplace_back(static_cast<char*>(l->data));
                           g_free(l->data);
                         }
                         g_slist_free(liste);
                       }
                       runtime::abschirmen("dialog", [&] { (*r)(auswahl); });
                       // Gives up the reference from gtk_file_chooser_native_new, which had kept
                       // the dialog alive until the answer.
                       g_object_unref(dlg);
                     }),
                     rueck);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
  };
  if (auf_hauptthread_p())
    los();
  else
    auf_hauptthread(std::move(los));
}

void GtkApp::dialog_oeffnen(const DialogOptionen& o, DialogAntwort fertig) { dialog(o, false, std::move(fertig)); }
void GtkApp::dialog_speichern(const DialogOptionen& o, DialogAntwort fertig) { dialog(o, true, std::move(fertig)); }

}  // namespace kv::framework
