/*
 * Accepts hand-over connections on the GTK main loop and passes each complete one to a single
 * callback. A source on the listening socket makes one Verbindung per peer, shared by a read
 * source and a deadline timer. Whichever of the two ends the connection removes the other and
 * frees it.
 */
#include "framework/gtk/uebergabe_empfang.hpp"

#include <glib-unix.h>

#include <memory>

#include "runtime/schranke.hpp"

namespace kv::framework {

namespace {

constexpr guint FRIST_SEKUNDEN = 5;

using Angekommen = std::function<void(const platform::Uebergabe&)>;

struct Lauscher {
  platform::Einzelinstanz* instanz;
  Angekommen angekommen;
};

// One connection: read as bytes arrive, dropped when done or out of time.
struct Verbindung {
  platform::Empfang empfang;
  const Angekommen* angekommen;
  guint lesen_id = 0;
  guint frist_id = 0;
};

gboolean verbindung_lesbar(gint, GIOCondition, gpointer daten) {
  auto* v = static_cast<Verbindung*>(daten);
  const auto stand = v->empfang.lesen();
  if (stand == platform::Empfang::Stand::Offen) return G_SOURCE_CONTINUE;
  if (stand == platform::Empfang::Stand::Fertig)
    runtime::abschirmen("hand-over", [&] { (*v->angekommen)(v->empfang.uebergabe()); });
  // The timer must go before the delete, or it would fire with a dangling pointer.
  g_source_remove(v->frist_id);
  delete v;
  return G_SOURCE_REMOVE;
}

gboolean verbindung_abgelaufen(gpointer daten) {
  auto* v = static_cast<Verbindung*>(daten);
  g_source_remove(v->lesen_id);
  delete v;
  return G_SOURCE_REMOVE;
}

gboolean lauscher_lesbar(gint, GIOCondition, gpointer daten) {
  auto* l = static_cast<Lauscher*>(daten);
  // One wake-up may stand for several waiting peers, so they are accepted until none is left.
  while (auto empfang = l->instanz->annehmen()) {
    auto* v = new Verbindung{std::move(*empfang), &l->angekommen};
    v->lesen_id = g_unix_fd_add(v->empfang.fd(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                verbindung_lesbar, v);
    v->frist_id = g_timeout_add_seconds(FRIST_SEKUNDEN, verbindung_abgelaufen, v);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void uebergaben_empfangen(platform::Einzelinstanz& instanz, Angekommen angekommen) {
  // The Lauscher is never freed: its source stays, and connections point at its callback.
  g_unix_fd_add(instanz.fd(), G_IO_IN, lauscher_lesbar, new Lauscher{&instanz, std::move(angekommen)});
}

}  // namespace kv::framework
