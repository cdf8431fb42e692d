#include "rtc/verbindung.hpp"

#include <map>
#include <string>

#include "basis/sprache.hpp"
#include "util/test_umgebung.hpp"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

namespace kv::rtc {

using Json = nlohmann::json;

struct Verbindung::Zustand {
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  Melden melden;
  std::weak_ptr<Zustand> selbst;  // set once before any callback is connected
  std::map<std::string, GstWebRTCDataChannel*> kanaele;
  bool anbietend = false;

  ~Zustand() {
    if (pipeline) {
      // Off the streaming threads: this runs on the main loop only.
      gst_element_set_state(pipeline, GST_STATE_NULL);
      for (auto& [name, k] : kanaele) {
        g_signal_handlers_disconnect_by_data(k, this);
        g_object_unref(k);
      }
      g_signal_handlers_disconnect_by_data(webrtc, this);
      gst_object_unref(pipeline);  // finalizes webrtcbin and joins its threads
    }
  }
};

namespace {

using Z = Verbindung::Zustand;

// Carries a copied payload from any thread to the main loop.
struct Post {
  std::weak_ptr<Z> ziel;
  std::function<void(Z&)> tun;
};

void posten(Z* z, std::function<void(Z&)> tun) {
  auto* p = new Post{z->selbst, std::move(tun)};
  GSource* s = g_idle_source_new();
  g_source_set_callback(
      s,
      [](gpointer d) -> gboolean {
        auto* p = static_cast<Post*>(d);
        if (auto z = p->ziel.lock()) p->tun(*z);
        return G_SOURCE_REMOVE;
      },
      p, [](gpointer d) { delete static_cast<Post*>(d); });
  g_source_attach(s, g_main_context_default());
  g_source_unref(s);
}

void melden(Z& z, Json j) {
  if (z.melden) z.melden(j);
}

std::string kanal_name(GstWebRTCDataChannel* k) {
  gchar* label = nullptr;
  g_object_get(k, "label", &label, nullptr);
  std::string s = label ? label : "";
  g_free(label);
  return s;
}

void kanal_verbinden(Z& z, GstWebRTCDataChannel* k);

void kanal_offen_pruefen(Z& z, const std::string& name) {
  auto it = z.kanaele.find(name);
  if (it == z.kanaele.end()) return;
  GstWebRTCDataChannelState st{};
  g_object_get(it->second, "ready-state", &st, nullptr);
  if (st == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) melden(z, Json{{"typ", "kanal_offen"}, {"kanal", name}});
}

void kanal_verbinden(Z& z, GstWebRTCDataChannel* k) {
  const std::string name = kanal_name(k);
  if (name != "chat" && name != "steuerung") return;
  if (z.kanaele.contains(name)) return;
  z.kanaele[name] = GST_WEBRTC_DATA_CHANNEL(g_object_ref(k));
  g_signal_connect(k, "on-open", G_CALLBACK(+[](GstWebRTCDataChannel* k, gpointer d) {
                     posten(static_cast<Z*>(d), [name = kanal_name(k)](Z& z) {
                       melden(z, Json{{"typ", "kanal_offen"}, {"kanal", name}});
                     });
                   }),
                   &z);
  g_signal_connect(k, "on-close", G_CALLBACK(+[](GstWebRTCDataChannel* k, gpointer d) {
                     posten(static_cast<Z*>(d), [name = kanal_name(k)](Z& z) {
                       melden(z, Json{{"typ", "kanal_zu"}, {"kanal", name}});
                     });
                   }),
                   &z);
  g_signal_connect(k, "on-message-string", G_CALLBACK(+[](GstWebRTCDataChannel* k, gchar* text, gpointer d) {
                     posten(static_cast<Z*>(d), [name = kanal_name(k), t = std::string(text ? text : "")](Z& z) {
                       melden(z, Json{{"typ", "nachricht"}, {"kanal", name}, {"text", t}});
                     });
                   }),
                   &z);
  // A channel that arrives already open fires no "on-open" any more.
  posten(&z, [name](Z& z) { kanal_offen_pruefen(z, name); });
}

const char* ice_text(GstWebRTCICEConnectionState s) {
  switch (s) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return "new";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return "checking";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return "connected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return "completed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return "failed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return "disconnected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return "closed";
  }
  return "new";
}

// A promise whose reply is read on the main loop.
GstPromise* versprechen(Z& z, std::function<void(Z&, const GstStructure*)> weiter) {
  struct P {
    Z* z;
    std::function<void(Z&, const GstStructure*)> weiter;
  };
  auto* p = new P{&z, std::move(weiter)};
  return gst_promise_new_with_change_func(
      [](GstPromise* pr, gpointer d) {
        auto* p = static_cast<P*>(d);
        if (gst_promise_wait(pr) != GST_PROMISE_RESULT_REPLIED) return;
        const GstStructure* r = gst_promise_get_reply(pr);
        GstStructure* kopie = r ? gst_structure_copy(r) : nullptr;
        posten(p->z, [kopie, w = p->weiter](Z& z) {
          w(z, kopie);
          if (kopie) gst_structure_free(kopie);
        });
      },
      p, [](gpointer d) { delete static_cast<P*>(d); });
}

std::string sdp_text(GstWebRTCSessionDescription* d) {
  gchar* t = gst_sdp_message_as_text(d->sdp);
  std::string s = t ? t : "";
  g_free(t);
  return s;
}

void beschreibung_fertig(Z& z, const GstStructure* r, const char* art) {
  GstWebRTCSessionDescription* d = nullptr;
  if (!r || !gst_structure_get(r, art, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr) || !d) {
    melden(z, Json{{"typ", "fehler"}, {"text", text_nach_sprache("Die Verbindung konnte nicht ausgehandelt werden.",
                                                                 "The connection could not be negotiated.")}});
    return;
  }
  g_signal_emit_by_name(z.webrtc, "set-local-description", d, nullptr);
  melden(z, Json{{"typ", "beschreibung"}, {"art", art}, {"sdp", sdp_text(d)}});
  gst_webrtc_session_description_free(d);
}

void signale_verbinden(Z& z) {
  g_signal_connect(z.webrtc, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint mline, gchar* c, gpointer d) {
                     posten(static_cast<Z*>(d), [mline, t = std::string(c ? c : "")](Z& z) {
                       melden(z, Json{{"typ", "kandidat"}, {"mline", mline}, {"kandidat", t}});
                     });
                   }),
                   &z);
  g_signal_connect(z.webrtc, "on-data-channel", G_CALLBACK(+[](GstElement*, GstWebRTCDataChannel* k, gpointer d) {
                     g_object_ref(k);
                     posten(static_cast<Z*>(d), [k](Z& z) {
                       kanal_verbinden(z, k);
                       g_object_unref(k);
                     });
                   }),
                   &z);
  g_signal_connect(z.webrtc, "notify::ice-connection-state", G_CALLBACK(+[](GstElement* w, GParamSpec*, gpointer d) {
                     GstWebRTCICEConnectionState s{};
                     g_object_get(w, "ice-connection-state", &s, nullptr);
                     posten(static_cast<Z*>(d), [s](Z& z) { melden(z, Json{{"typ", "zustand"}, {"ice", ice_text(s)}}); });
                   }),
                   &z);
}

}  // namespace

std::expected<std::unique_ptr<Verbindung>, ApiFehler> Verbindung::erstellen(const IceKonfiguration& ice, Melden m) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  auto z = std::make_shared<Zustand>();
  z->selbst = z;
  z->melden = std::move(m);
  z->pipeline = gst_pipeline_new(nullptr);
  z->webrtc = gst_element_factory_make("webrtcbin", nullptr);
  if (!z->webrtc)
    return std::unexpected(ApiFehler::other("GStreamer-Element „webrtcbin“ fehlt (Paket gstreamer1.0-plugins-bad).",
                                            "GStreamer element \"webrtcbin\" is missing (package gstreamer1.0-plugins-bad)."));
  gst_bin_add(GST_BIN(z->pipeline), z->webrtc);
  g_object_set(z->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  if (!ice.stun_server.empty()) g_object_set(z->webrtc, "stun-server", ice.stun_server.c_str(), nullptr);
  for (const auto& t : ice.turn_server) {
    gboolean ok = FALSE;
    g_signal_emit_by_name(z->webrtc, "add-turn-server", t.c_str(), &ok);
  }
  // Tests in a namespace with loopback only: the agent leaves loopback out
  // unless it is named.
  if (test_einstellung("KORVANE_ICE_LOOPBACK") == "1") {
    GObject* agent = nullptr;
    g_object_get(z->webrtc, "ice-agent", &agent, nullptr);
    if (agent) {
      gboolean ok = FALSE;
      g_signal_emit_by_name(agent, "add-local-ip-address", "127.0.0.1", &ok);
      g_object_unref(agent);
    }
  }
  if (ice.nur_relay) g_object_set(z->webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
  signale_verbinden(*z);
  if (gst_element_set_state(z->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return std::unexpected(ApiFehler::other("Die Verbindung konnte nicht gestartet werden.", "The connection could not be started."));
  return std::unique_ptr<Verbindung>(new Verbindung(std::move(z)));
}

Verbindung::~Verbindung() = default;

void Verbindung::anbieten() {
  Z& z = *z_;
  z.anbietend = true;
  for (const char* name : {"chat", "steuerung"}) {
    if (z.kanaele.contains(name)) continue;
    GstWebRTCDataChannel* k = nullptr;
    g_signal_emit_by_name(z.webrtc, "create-data-channel", name, nullptr, &k);
    if (!k) continue;
    kanal_verbinden(z, k);
    g_object_unref(k);
  }
  GstPromise* p = versprechen(z, [](Z& z, const GstStructure* r) { beschreibung_fertig(z, r, "offer"); });
  g_signal_emit_by_name(z.webrtc, "create-offer", nullptr, p);
  gst_promise_unref(p);
}

std::expected<void, ApiFehler> Verbindung::beschreibung_setzen(std::string_view art, std::string_view sdp) {
  Z& z = *z_;
  const bool angebot = art == "offer";
  if (!angebot && art != "answer")
    return std::unexpected(ApiFehler::other("Unbekannte Art der Beschreibung.", "Unknown kind of description."));
  GstSDPMessage* msg = nullptr;
  gst_sdp_message_new(&msg);
  const std::string text(sdp);
  if (text.empty() || gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()), text.size(), msg) != GST_SDP_OK ||
      gst_sdp_message_medias_len(msg) == 0) {
    gst_sdp_message_free(msg);
    return std::unexpected(ApiFehler::other("Die Sitzungsbeschreibung ist ungültig.", "The session description is invalid."));
  }
  auto* d = gst_webrtc_session_description_new(angebot ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, msg);
  GstPromise* p = versprechen(z, [angebot](Z& z, const GstStructure*) {
    if (!angebot) return;
    GstPromise* a = versprechen(z, [](Z& z, const GstStructure* r) { beschreibung_fertig(z, r, "answer"); });
    g_signal_emit_by_name(z.webrtc, "create-answer", nullptr, a);
    gst_promise_unref(a);
  });
  g_signal_emit_by_name(z.webrtc, "set-remote-description", d, p);
  gst_promise_unref(p);
  gst_webrtc_session_description_free(d);
  return {};
}

void Verbindung::kandidat_hinzufuegen(unsigned mline, std::string_view kandidat) {
  if (!kandidat_annehmen(kandidat)) return;
  const std::string t(kandidat);
  g_signal_emit_by_name(z_->webrtc, "add-ice-candidate", mline, t.c_str());
}

std::expected<void, ApiFehler> Verbindung::senden(std::string_view kanal, std::string_view text) {
  auto it = z_->kanaele.find(std::string(kanal));
  GstWebRTCDataChannelState st{};
  if (it != z_->kanaele.end()) g_object_get(it->second, "ready-state", &st, nullptr);
  if (it == z_->kanaele.end() || st != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
    return std::unexpected(ApiFehler::other("Der Kanal ist nicht offen.", "The channel is not open."));
  const std::string t(text);
  g_signal_emit_by_name(it->second, "send-string", t.c_str());
  return {};
}

bool schleife_bis(const std::function<bool()>& fertig, std::chrono::milliseconds grenze) {
  const auto ende = std::chrono::steady_clock::now() + grenze;
  GMainContext* k = g_main_context_default();
  while (!fertig()) {
    if (std::chrono::steady_clock::now() >= ende) return false;
    if (!g_main_context_iteration(k, FALSE)) g_usleep(2000);
  }
  return true;
}

}  // namespace kv::rtc
