// Files dragged onto a window of our own page: the webview's drag signals are
// taken before WebKit's for drags that carry files (text/uri-list), and each
// step goes to the page through App::ziehen_melden. Other drags (text, links
// inside the page) stay WebKit's.
#include "framework/gtk/gtk_intern.hpp"
#include "framework/ziehen.hpp"

#include <vector>

namespace kv::framework {

namespace {

// One window's drag, kept on its webview (freed with it).
struct Zug {
  GtkApp* app = nullptr;
  std::string label;
  std::vector<std::string> pfade;  // known once the data came
  bool angefragt = false;
  bool drinnen = false;
  bool abgelegt = false;

  void melden(Ziehschritt schritt, Punkt position) { ziehen_melden(*app, label, schritt, pfade, position); }
  void zuruecksetzen() {
    pfade.clear();
    angefragt = drinnen = false;
  }
};

GdkAtom uri_liste() { return gdk_atom_intern_static_string("text/uri-list"); }

bool traegt_dateien(GdkDragContext* kontext) {
  for (GList* z = gdk_drag_context_list_targets(kontext); z; z = z->next)
    if (GDK_POINTER_TO_ATOM(z->data) == uri_liste()) return true;
  return false;
}

gboolean bewegung_cb(GtkWidget* w, GdkDragContext* kontext, gint x, gint y, guint zeit, gpointer daten) {
  auto* z = static_cast<Zug*>(daten);
  if (!traegt_dateien(kontext)) return FALSE;
  z->abgelegt = false;
  if (!z->angefragt) {
    // The paths come with drag-data-received; "enter" is told then.
    z->angefragt = true;
    gtk_drag_get_data(w, kontext, uri_liste(), zeit);
  } else if (z->drinnen) {
    z->melden(Ziehschritt::Ueber, {x, y});
  }
  gdk_drag_status(kontext, GDK_ACTION_COPY, zeit);
  return TRUE;
}

void daten_cb(GtkWidget* w, GdkDragContext* kontext, gint x, gint y, GtkSelectionData* auswahl, guint, guint,
              gpointer daten) {
  auto* z = static_cast<Zug*>(daten);
  if (!z->angefragt || z->drinnen || !traegt_dateien(kontext)) return;
  g_signal_stop_emission_by_name(w, "drag-data-received");
  if (gchar** uris = gtk_selection_data_get_uris(auswahl)) {
    for (gchar** u = uris; *u; ++u)
      if (gchar* pfad = g_filename_from_uri(*u, nullptr, nullptr)) {
        z->pfade.emplace_back(pfad);
        g_free(pfad);
      }
    g_strfreev(uris);
  }
  z->drinnen = true;
  z->melden(Ziehschritt::Betreten, {x, y});
}

gboolean ablegen_cb(GtkWidget*, GdkDragContext* kontext, gint x, gint y, guint zeit, gpointer daten) {
  auto* z = static_cast<Zug*>(daten);
  if (!traegt_dateien(kontext)) return FALSE;
  z->abgelegt = true;
  if (z->drinnen) z->melden(Ziehschritt::Ablegen, {x, y});
  gtk_drag_finish(kontext, z->drinnen, FALSE, zeit);
  z->zuruecksetzen();
  return TRUE;
}

// GTK sends a leave before every drop too: the leave is told only when no
// drop came right after it.
gboolean verlassen_spaeter(gpointer daten) {
  auto* ansicht = static_cast<GObject*>(daten);
  if (auto* z = static_cast<Zug*>(g_object_get_data(ansicht, "kv-zug")); z && !z->abgelegt) {
    if (z->drinnen) z->melden(Ziehschritt::Verlassen, {});
    z->zuruecksetzen();
  }
  g_object_unref(ansicht);
  return G_SOURCE_REMOVE;
}

void verlassen_cb(GtkWidget* w, GdkDragContext* kontext, guint, gpointer) {
  if (!traegt_dateien(kontext)) return;
  g_signal_stop_emission_by_name(w, "drag-leave");
  g_idle_add(verlassen_spaeter, g_object_ref(w));
}

}  // namespace

void signale::ziehen_verbinden(GtkApp::Fenster* f) {
  auto* z = new Zug{f->app, f->konfig.label};
  g_object_set_data_full(G_OBJECT(f->ansicht), "kv-zug", z, [](gpointer d) { delete static_cast<Zug*>(d); });
  g_signal_connect(f->ansicht, "drag-motion", G_CALLBACK(bewegung_cb), z);
  g_signal_connect(f->ansicht, "drag-data-received", G_CALLBACK(daten_cb), z);
  g_signal_connect(f->ansicht, "drag-drop", G_CALLBACK(ablegen_cb), z);
  g_signal_connect(f->ansicht, "drag-leave", G_CALLBACK(verlassen_cb), z);
}

}  // namespace kv::framework
