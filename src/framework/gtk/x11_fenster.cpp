// What GDK does not offer on X11: bringing a minimised window back through
// the window manager without activating it (mapping it again would).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace kv::framework {

// Asks the window manager to take _NET_WM_STATE_HIDDEN off the window; false
// when the window is not on an X11 display.
bool x11_verborgen_aufheben(GtkWidget* fenster) {
  GdkWindow* g = gtk_widget_get_window(fenster);
  if (!g || !GDK_IS_X11_WINDOW(g)) return false;
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(g));
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = GDK_WINDOW_XID(g);
  e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 0;  // remove
  e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False));
  e.xclient.data.l[3] = 1;  // from an application
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
  return true;
}

bool x11_nicht_abgebildet(GtkWidget* fenster) {
  GdkWindow* g = gtk_widget_get_window(fenster);
  if (!g || !GDK_IS_X11_WINDOW(g)) return false;
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(g));
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, GDK_WINDOW_XID(g), &a)) return false;
  return a.map_state == IsUnmapped;
}

}  // namespace kv::framework
