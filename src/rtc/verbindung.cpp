#include "rtc/verbindung.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <atomic>
#include <cctype>
#include <map>
#include <string>

#include "basis/sprache.hpp"
#include "platform/bildschirm_aufnahme.hpp"
#include "platform/eingabe_geraet.hpp"
#include "util/base64.hpp"
#include "util/test_umgebung.hpp"

#define GST_USE_UNSTABLE_API
#include <gio/gio.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/ice.h>
#include <gst/webrtc/webrtc.h>

namespace kv::rtc {

using Json = nlohmann::json;

namespace {

// Gives the TURN server back its allocations (a refresh with lifetime 0)
// before the agent goes: libnice's asynchronous close, waited for at most
// 2 s. Its completion is delivered in the calling thread's default context,
// so a context of its own is pushed and run here: left to a context nobody
// runs (or runs only later), the pending close keeps the agent, and with it
// every socket of the connection, alive. libnice comes with the WebRTC
// plugin; its close is looked up there, as this program does not link it.
void relays_freigeben(GstElement* webrtc) {
  using Schliessen = void (*)(GObject*, GAsyncReadyCallback, gpointer);
  static Schliessen schliessen = [] {
    void* lib = dlopen("libnice.so.10", RTLD_NOW | RTLD_NOLOAD);
    return lib ? reinterpret_cast<Schliessen>(dlsym(lib, "nice_agent_close_async")) : nullptr;
  }();
  if (!schliessen || !webrtc) return;
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return;
  GObject* agent = nullptr;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
  g_object_unref(ice);
  if (!agent) return;
  // A server that no longer answers would hold the close for libnice's full
  // retransmission time (about 25 s): the release is sent a few times within
  // the wait instead, so the close ends in it either way.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "stun-max-retransmissions") &&
      g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "stun-initial-timeout"))
    g_object_set(agent, "stun-initial-timeout", 200u, "stun-max-retransmissions", 2u, nullptr);
  struct Warten {
    std::mutex m;
    std::condition_variable cv;
    bool fertig = false;
  };
  auto w = std::make_shared<Warten>();
  auto* halter = new std::shared_ptr<Warten>(w);
  GMainContext* kontext = g_main_context_new();
  g_main_context_push_thread_default(kontext);
  schliessen(
      agent,
      [](GObject*, GAsyncResult*, gpointer d) {
        auto* h = static_cast<std::shared_ptr<Warten>*>(d);
        {
          std::lock_guard l((*h)->m);
          (*h)->fertig = true;
        }
        (*h)->cv.notify_all();
        delete h;
      },
      halter);
  const auto grenze = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    {
      std::lock_guard l(w->m);
      if (w->fertig) break;
    }
    if (std::chrono::steady_clock::now() >= grenze) break;
    if (!g_main_context_iteration(kontext, FALSE)) g_usleep(2000);
  }
  g_main_context_pop_thread_default(kontext);
  g_main_context_unref(kontext);
  g_object_unref(agent);
}

}  // namespace

struct Verbindung::Zustand {
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  Melden melden;
  Optionen optionen;
  std::weak_ptr<Zustand> selbst;  // set once before any callback is connected
  std::map<std::string, GstWebRTCDataChannel*> kanaele;
  bool anbietend = false;
  bool empfang_bereit = false;  // the receiving transceiver is made
  // The screen track's elements (capture to payloader), when sharing.
  std::vector<GstElement*> teilen;
  GstPad* teilen_pad = nullptr;  // webrtcbin's sink pad of the track
  GstElement* empfang = nullptr;  // the appsink of received video
  // Counters webrtcbin's statistics lack; written on streaming threads.
  std::atomic<std::uint64_t> bilder_kodiert{0}, bilder_empfangen{0}, schluesselbilder{0};
  std::atomic<int> breite{0}, hoehe{0};
  std::uint64_t bilder_verworfen = 0;
  int unterwegs = 0;
  bool bis_schluessel = false;
  gint64 angefordert_us = 0;  // the last key-frame request

  ~Zustand() {
    if (pipeline) {
      relays_freigeben(webrtc);
      // Off the streaming threads: this runs on the main loop only.
      gst_element_set_state(pipeline, GST_STATE_NULL);
      if (GstBus* bus = gst_element_get_bus(pipeline)) {
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
      }
      if (teilen_pad) gst_object_unref(teilen_pad);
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
  if (z->optionen.hauptthread) {
    z->optionen.hauptthread([ziel = z->selbst, tun = std::move(tun)] {
      if (auto z = ziel.lock()) tun(*z);
    });
    return;
  }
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

Json fehler_json(const char* de, const char* en) { return Json{{"typ", "fehler"}, {"text", text_nach_sprache(de, en)}}; }

void schluesselbild_anfordern(Z& z) {
  const gint64 jetzt = g_get_monotonic_time();
  if (!z.empfang || jetzt - z.angefordert_us < 500'000) return;
  z.angefordert_us = jetzt;
  GstPad* pad = gst_element_get_static_pad(z.empfang, "sink");
  gst_pad_push_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM,
                                               gst_structure_new("GstForceKeyUnit", "all-headers", G_TYPE_BOOLEAN, TRUE, nullptr)));
  gst_object_unref(pad);
}

// A received frame on the main thread: passed on unless the receiver lags,
// in which case frames drop up to the next key frame, which is requested
// (again every half second while none comes, as a request may be lost).
void bild_weitergeben(Z& z, Bild b) {
  if (!z.optionen.bild) return;
  if (z.bis_schluessel && !b.schluessel) {
    ++z.bilder_verworfen;
    if (z.unterwegs < z.optionen.bilder_unterwegs) schluesselbild_anfordern(z);
    return;
  }
  z.bis_schluessel = false;
  if (z.unterwegs >= z.optionen.bilder_unterwegs) {
    ++z.bilder_verworfen;
    z.bis_schluessel = true;
    return;
  }
  ++z.unterwegs;
  z.optionen.bild(std::move(b));
}

GstFlowReturn bild_angekommen(GstElement* sink, gpointer d) {
  auto* z = static_cast<Z*>(d);
  GstSample* probe = nullptr;
  g_signal_emit_by_name(sink, "pull-sample", &probe);
  if (!probe) return GST_FLOW_OK;
  Bild b;
  if (GstBuffer* buf = gst_sample_get_buffer(probe)) {
    GstMapInfo m;
    if (gst_buffer_map(buf, &m, GST_MAP_READ)) {
      b.daten.assign(m.data, m.data + m.size);
      gst_buffer_unmap(buf, &m);
    }
    b.schluessel = !GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_DELTA_UNIT);
    if (GST_BUFFER_PTS_IS_VALID(buf)) b.zeit_us = GST_BUFFER_PTS(buf) / 1000;
  }
  gst_sample_unref(probe);
  ++z->bilder_empfangen;
  if (b.schluessel) ++z->schluesselbilder;
  posten(z, [b = std::move(b)](Z& z) mutable { bild_weitergeben(z, std::move(b)); });
  return GST_FLOW_OK;
}

// The capture's preview picture (JPEG, once a second) for the page.
GstFlowReturn vorschau_angekommen(GstElement* sink, gpointer d) {
  auto* z = static_cast<Z*>(d);
  GstSample* probe = nullptr;
  g_signal_emit_by_name(sink, "pull-sample", &probe);
  if (!probe) return GST_FLOW_OK;
  std::vector<std::uint8_t> jpeg;
  if (GstBuffer* buf = gst_sample_get_buffer(probe)) {
    GstMapInfo m;
    if (gst_buffer_map(buf, &m, GST_MAP_READ)) {
      jpeg.assign(m.data, m.data + m.size);
      gst_buffer_unmap(buf, &m);
    }
  }
  gst_sample_unref(probe);
  posten(z, [jpeg = std::move(jpeg)](Z& z) {
    if (!z.teilen.empty()) melden(z, Json{{"typ", "vorschau"}, {"jpeg", base64::kodieren(jpeg)}});
  });
  return GST_FLOW_OK;
}

// A received stream's pad: depayloaded into an appsink. The link is made
// here, as the pad would otherwise push into nothing; no action signal of
// webrtcbin is called from this callback.
void empfang_anlegen(GstElement*, GstPad* pad, gpointer d) {
  auto* z = static_cast<Z*>(d);
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || z->empfang) return;
  GstElement* depay = gst_element_factory_make("rtpvp8depay", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!depay || !sink) {
    if (depay) gst_object_unref(depay);
    if (sink) gst_object_unref(sink);
    posten(z, [](Z& z) {
      melden(z, fehler_json("GStreamer-Element „rtpvp8depay“ oder „appsink“ fehlt (Paket gstreamer1.0-plugins-good).",
                            "GStreamer element \"rtpvp8depay\" or \"appsink\" is missing (package gstreamer1.0-plugins-good)."));
    });
    return;
  }
  // After a lost packet nothing is passed on until the next key frame, which
  // the depayloader asks the sender for (RTCP PLI): a frame decoded without
  // its reference would leave the picture broken or frozen.
  g_object_set(depay, "wait-for-keyframe", TRUE, "request-keyframe", TRUE, nullptr);
  g_object_set(sink, "emit-signals", TRUE, "sync", FALSE, "max-buffers", 4u, "drop", TRUE, nullptr);
  g_signal_connect(sink, "new-sample", G_CALLBACK(bild_angekommen), z);
  gst_bin_add_many(GST_BIN(z->pipeline), depay, sink, nullptr);
  gst_element_link(depay, sink);
  gst_element_sync_state_with_parent(depay);
  gst_element_sync_state_with_parent(sink);
  GstPad* ziel = gst_element_get_static_pad(depay, "sink");
  gst_pad_link(pad, ziel);
  gst_object_unref(ziel);
  z->empfang = sink;
}

// Takes the screen track's elements out of the pipeline (main thread).
void teilen_abbauen(Z& z) {
  if (z.teilen.empty()) return;
  for (GstElement* e : z.teilen) gst_element_set_state(e, GST_STATE_NULL);
  for (GstElement* e : z.teilen) gst_bin_remove(GST_BIN(z.pipeline), e);
  z.teilen.clear();
}

// Errors of the pipeline's elements, on whatever thread posts them: the
// capture's end stops sharing, others are reported.
GstBusSyncReply bus_nachricht(GstBus*, GstMessage* msg, gpointer d) {
  auto* z = static_cast<Z*>(d);
  // Everything else goes on to the bus as before (dropping it here keeps
  // webrtcbin's agent threads alive past the teardown).
  if (GST_MESSAGE_TYPE(msg) != GST_MESSAGE_ERROR) return GST_BUS_PASS;
  GstObject* quelle = GST_MESSAGE_SRC(msg);
  bool vom_teilen = false;
  for (GstElement* e : z->teilen)
    if (quelle == GST_OBJECT(e)) vom_teilen = true;
  posten(z, [vom_teilen](Z& z) {
    if (vom_teilen) {
      teilen_abbauen(z);
      melden(z, Json{{"typ", "teilen_zu"},
                     {"text", text_nach_sprache("Die Bildschirmaufnahme ist abgebrochen.", "The screen capture stopped.")}});
    } else {
      melden(z, fehler_json("Die Übertragung ist gestört.", "The transmission failed."));
    }
  });
  return GST_BUS_DROP;
}

}  // namespace

std::expected<std::unique_ptr<Verbindung>, ApiFehler> Verbindung::erstellen(const IceKonfiguration& ice, Melden m,
                                                                           Optionen optionen) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  auto z = std::make_shared<Zustand>();
  z->selbst = z;
  z->melden = std::move(m);
  z->optionen = std::move(optionen);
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
  if (z->optionen.bild) g_signal_connect(z->webrtc, "pad-added", G_CALLBACK(empfang_anlegen), z.get());
  {
    GstBus* bus = gst_element_get_bus(z->pipeline);
    gst_bus_set_sync_handler(bus, bus_nachricht, z.get(), nullptr);
    gst_object_unref(bus);
  }
  if (gst_element_set_state(z->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return std::unexpected(ApiFehler::other("Die Verbindung konnte nicht gestartet werden.", "The connection could not be started."));
  return std::unique_ptr<Verbindung>(new Verbindung(std::move(z)));
}

Verbindung::~Verbindung() = default;

namespace {

constexpr const char* TWCC_URI = "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";

// The id the offer's first video section gives the transport-wide sequence
// number ("a=extmap:<id>[/<direction>] <uri>"); 0 when it has none.
int twcc_kennung(const GstSDPMessage* msg) {
  for (guint i = 0; i < gst_sdp_message_medias_len(msg); ++i) {
    const GstSDPMedia* m = gst_sdp_message_get_media(msg, i);
    if (std::string_view(gst_sdp_media_get_media(m) ? gst_sdp_media_get_media(m) : "") != "video") continue;
    for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
      const GstSDPAttribute* at = gst_sdp_media_get_attribute(m, a);
      if (!at->key || !at->value || std::string_view(at->key) != "extmap") continue;
      const std::string_view v = at->value;
      const auto leer = v.find(' ');
      if (leer == std::string_view::npos || v.substr(leer + 1) != TWCC_URI) continue;
      int id = 0;
      for (char c : v.substr(0, std::min(leer, v.find('/')))) {
        if (c < '0' || c > '9' || id > 14) return 0;
        id = id * 10 + (c - '0');
      }
      return id >= 1 && id <= 14 ? id : 0;
    }
    return 0;
  }
  return 0;
}

// What received video is taken as: VP8 only (the answer leaves other codecs
// out), key frames asked for with PLI, and, with the id of the transport-wide
// sequence number, congestion feedback (transport-cc) for every packet. The
// sender's bandwidth estimate rests on that feedback; without it, it stays
// near its start value and the encoder drops frames to keep to it.
GstCaps* empfang_caps(int twcc) {
  GstCaps* caps = gst_caps_from_string(
      "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,rtcp-fb-nack-pli=(boolean)true");
  if (twcc > 0) {
    const std::string feld = "extmap-" + std::to_string(twcc);
    gst_caps_set_simple(caps, "rtcp-fb-transport-cc", G_TYPE_BOOLEAN, TRUE, feld.c_str(), G_TYPE_STRING, TWCC_URI, nullptr);
  }
  return caps;
}

}  // namespace

// The receiving transceiver, made with the first description when nothing
// is shared: a screen track's pad requested later would otherwise be bound
// to it before it has a stream, which webrtcbin does not survive. The
// feedback's extension id is the offer's (0: the offer has none).
static void empfang_vorbereiten(Z& z, int twcc) {
  if (!z.optionen.bild || z.empfang_bereit || !z.teilen.empty()) return;
  z.empfang_bereit = true;
  GstCaps* caps = empfang_caps(twcc);
  GstWebRTCRTPTransceiver* t = nullptr;
  g_signal_emit_by_name(z.webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &t);
  gst_caps_unref(caps);
  if (t) gst_object_unref(t);
}

void Verbindung::anbieten() {
  Z& z = *z_;
  z.anbietend = true;
  empfang_vorbereiten(z, 0);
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
  if (angebot) empfang_vorbereiten(z, twcc_kennung(msg));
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

std::expected<void, ApiFehler> Verbindung::teilen(const Teilen& t, std::function<void(int, int)> groesse) {
  Z& z = *z_;
  if (!z.teilen.empty()) return std::unexpected(ApiFehler::other("Der Bildschirm wird schon geteilt.", "The screen is already shared."));
  struct Teil {
    const char* fabrik;
    const char* paket;
  };
  // Capture, scaling, a tee; the encoder's branch; the preview's branch
  // (one JPEG a second for the page's picture of the track).
  static constexpr Teil TEILE[] = {
      {"ximagesrc", "gstreamer1.0-x"},          {"capsfilter", "gstreamer1.0-plugins-base"},
      {"videoconvert", "gstreamer1.0-plugins-base"}, {"videoscale", "gstreamer1.0-plugins-base"},
      {"capsfilter", "gstreamer1.0-plugins-base"}, {"tee", "gstreamer1.0 (core)"},
      {"queue", "gstreamer1.0 (core)"},          {"vp8enc", "gstreamer1.0-plugins-good"},
      {"rtpvp8pay", "gstreamer1.0-plugins-good"}, {"queue", "gstreamer1.0 (core)"},
      {"videorate", "gstreamer1.0-plugins-base"}, {"capsfilter", "gstreamer1.0-plugins-base"},
      {"jpegenc", "gstreamer1.0-plugins-good"},   {"appsink", "gstreamer1.0-plugins-base"}};
  constexpr std::size_t KODIERER = 7, PACKER = 8, VORSCHAU = 9, VORSCHAU_SENKE = 13;
  std::vector<GstElement*> e;
  for (const auto& teil : TEILE) {
    GstElement* el = gst_element_factory_make(teil.fabrik, nullptr);
    if (!el) {
      for (GstElement* x : e) gst_object_unref(x);
      return std::unexpected(ApiFehler::other(std::string("GStreamer-Element „") + teil.fabrik + "“ fehlt (Paket " + teil.paket + ").",
                                              std::string("GStreamer element \"") + teil.fabrik + "\" is missing (package " +
                                                  teil.paket + ")."));
    }
    e.push_back(el);
  }
  if (!t.anzeige.empty()) g_object_set(e[0], "display-name", t.anzeige.c_str(), nullptr);
  g_object_set(e[0], "use-damage", FALSE, "show-pointer", TRUE, nullptr);
  // The capture grabs the server for each frame: remote input's and the
  // screenshot's connections to it are opened now, as none can be opened
  // safely while it runs.
  (void)platform::x11_eingabe_vorbereiten();
  (void)platform::bildschirm_aufnahme_vorbereiten();
  const int fps = std::clamp(t.bilder_pro_s, 1, 60);
  GstCaps* rate = gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, fps, 1, nullptr);
  g_object_set(e[1], "caps", rate, nullptr);
  gst_caps_unref(rate);
  // Down-scaling only: the bound keeps the aspect ratio (square pixels) and
  // leaves a picture that fits as it is.
  GstCaps* masse = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", GST_TYPE_INT_RANGE, 16,
                                       std::max(16, t.max_breite), "height", GST_TYPE_INT_RANGE, 16,
                                       std::max(16, t.max_hoehe), "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  g_object_set(e[4], "caps", masse, nullptr);
  gst_caps_unref(masse);
  g_object_set(e[KODIERER], "deadline", static_cast<gint64>(1), "threads", 1, "target-bitrate",
               std::max(100'000, t.bitrate), "keyframe-max-dist", fps * 3, nullptr);
  gst_util_set_object_arg(G_OBJECT(e[KODIERER]), "end-usage", "cbr");
  g_object_set(e[PACKER], "pt", 96u, nullptr);
  // The preview never holds the encoder back: its queue drops.
  g_object_set(e[VORSCHAU], "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time", static_cast<guint64>(0), nullptr);
  gst_util_set_object_arg(G_OBJECT(e[VORSCHAU]), "leaky", "downstream");
  g_object_set(e[VORSCHAU + 1], "drop-only", TRUE, nullptr);
  GstCaps* sekunde = gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, 1, 1, nullptr);
  g_object_set(e[VORSCHAU + 2], "caps", sekunde, nullptr);
  gst_caps_unref(sekunde);
  g_object_set(e[VORSCHAU + 3], "quality", 60, nullptr);
  g_object_set(e[VORSCHAU_SENKE], "emit-signals", TRUE, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
  g_signal_connect(e[VORSCHAU_SENKE], "new-sample", G_CALLBACK(vorschau_angekommen), &z);
  for (GstElement* x : e) gst_bin_add(GST_BIN(z.pipeline), x);
  bool ok = true;
  for (size_t i = 0; i < PACKER; ++i) ok = ok && gst_element_link(e[i], e[i + 1]);
  ok = ok && gst_element_link(e[5], e[VORSCHAU]);
  for (size_t i = VORSCHAU; i < VORSCHAU_SENKE; ++i) ok = ok && gst_element_link(e[i], e[i + 1]);
  GstPad* ziel = gst_element_request_pad_simple(z.webrtc, "sink_%u");
  GstPad* quelle = gst_element_get_static_pad(e[PACKER], "src");
  ok = ok && ziel && gst_pad_link(quelle, ziel) == GST_PAD_LINK_OK;
  gst_object_unref(quelle);
  z.teilen = e;
  z.teilen_pad = ziel;
  if (!ok) {
    teilen_abbauen(z);
    return std::unexpected(ApiFehler::other("Die Bildschirmaufnahme konnte nicht aufgebaut werden.",
                                            "The screen capture could not be set up."));
  }
  GstWebRTCRTPTransceiver* tr = nullptr;
  g_object_get(ziel, "transceiver", &tr, nullptr);
  if (tr) {
    // The offer names VP8 before the first frame gives the pad its caps.
    GstCaps* vp8 = gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
    g_object_set(tr, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences", vp8, nullptr);
    gst_caps_unref(vp8);
    gst_object_unref(tr);
  }
  // The sent size, once negotiated, and the encoded frames.
  struct Groesse {
    Z* z;
    std::function<void(int, int)> fertig;
  };
  GstPad* skaliert = gst_element_get_static_pad(e[4], "src");
  gst_pad_add_probe(
      skaliert, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
        GstEvent* ev = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(ev) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(ev, &caps);
        int b = 0, h = 0;
        const GstStructure* st = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(st, "width", &b);
        gst_structure_get_int(st, "height", &h);
        auto* g = static_cast<Groesse*>(d);
        g->z->breite = b;
        g->z->hoehe = h;
        posten(g->z, [b, h, f = g->fertig](Z&) {
          if (f) f(b, h);
        });
        return GST_PAD_PROBE_OK;
      },
      new Groesse{&z, std::move(groesse)}, [](gpointer d) { delete static_cast<Groesse*>(d); });
  gst_object_unref(skaliert);
  GstPad* kodiert = gst_element_get_static_pad(e[KODIERER], "src");
  gst_pad_add_probe(
      kodiert, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        ++static_cast<Z*>(d)->bilder_kodiert;
        return GST_PAD_PROBE_OK;
      },
      &z, nullptr);
  gst_object_unref(kodiert);
  for (GstElement* x : e) gst_element_sync_state_with_parent(x);
  return {};
}

void Verbindung::teilen_beenden() {
  Z& z = *z_;
  if (z.teilen.empty()) return;
  teilen_abbauen(z);
  melden(z, Json{{"typ", "teilen_zu"}, {"text", text_nach_sprache("Teilen beendet.", "Sharing ended.")}});
}

void Verbindung::bild_genommen() {
  if (z_->unterwegs > 0) --z_->unterwegs;
}

void Verbindung::schluesselbild_anfordern() { ::kv::rtc::schluesselbild_anfordern(*z_); }

namespace {

const char* stats_art(GstWebRTCStatsType t) {
  switch (t) {
    case GST_WEBRTC_STATS_CODEC: return "codec";
    case GST_WEBRTC_STATS_INBOUND_RTP: return "inbound-rtp";
    case GST_WEBRTC_STATS_OUTBOUND_RTP: return "outbound-rtp";
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP: return "remote-inbound-rtp";
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP: return "remote-outbound-rtp";
    case GST_WEBRTC_STATS_CSRC: return "csrc";
    case GST_WEBRTC_STATS_PEER_CONNECTION: return "peer-connection";
    case GST_WEBRTC_STATS_DATA_CHANNEL: return "data-channel";
    case GST_WEBRTC_STATS_STREAM: return "stream";
    case GST_WEBRTC_STATS_TRANSPORT: return "transport";
    case GST_WEBRTC_STATS_CANDIDATE_PAIR: return "candidate-pair";
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE: return "local-candidate";
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE: return "remote-candidate";
    case GST_WEBRTC_STATS_CERTIFICATE: return "certificate";
  }
  return "unknown";
}

// "bytes-received" -> "bytesReceived", as the page reads the records.
std::string kamel(std::string_view n) {
  std::string out;
  bool gross = false;
  for (char c : n) {
    if (c == '-' || c == '_') {
      gross = true;
      continue;
    }
    out.push_back(gross ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    gross = false;
  }
  return out;
}

Json wert_json(const GValue* v) {
  const GType t = G_VALUE_TYPE(v);
  if (t == G_TYPE_STRING) return g_value_get_string(v) ? Json(g_value_get_string(v)) : Json();
  if (t == G_TYPE_BOOLEAN) return static_cast<bool>(g_value_get_boolean(v));
  if (t == G_TYPE_INT) return g_value_get_int(v);
  if (t == G_TYPE_UINT) return g_value_get_uint(v);
  if (t == G_TYPE_INT64) return g_value_get_int64(v);
  if (t == G_TYPE_UINT64) return g_value_get_uint64(v);
  if (t == G_TYPE_DOUBLE) return g_value_get_double(v);
  if (t == G_TYPE_FLOAT) return g_value_get_float(v);
  if (G_TYPE_IS_ENUM(t)) {
    GEnumClass* k = static_cast<GEnumClass*>(g_type_class_ref(t));
    GEnumValue* e = g_enum_get_value(k, g_value_get_enum(v));
    Json j = e ? Json(e->value_nick) : Json();
    g_type_class_unref(k);
    return j;
  }
  return nullptr;
}

Json stats_eintrag(const GstStructure* st) {
  Json r = Json::object();
  GstWebRTCStatsType art{};
  if (gst_structure_get_enum(st, "type", GST_TYPE_WEBRTC_STATS_TYPE, reinterpret_cast<gint*>(&art)))
    r["type"] = stats_art(art);
  const int n = gst_structure_n_fields(st);
  for (int i = 0; i < n; ++i) {
    const char* feld = gst_structure_nth_field_name(st, i);
    if (std::string_view(feld) == "type") continue;
    const GValue* v = gst_structure_get_value(st, feld);
    Json w = wert_json(v);
    if (!w.is_null()) r[kamel(feld)] = std::move(w);
  }
  return r;
}

// The chosen candidate pair, which webrtcbin's records leave out: as the
// engine's records chain it (transport → candidate-pair → candidates).
void gewaehltes_paar(Z& z, Json& liste) {
  for (const auto& r : liste)
    if (r.value("type", "") == "transport" && r.contains("selectedCandidatePairId")) return;
  GstWebRTCSCTPTransport* sctp = nullptr;
  g_object_get(z.webrtc, "sctp-transport", &sctp, nullptr);
  GstWebRTCICETransport* ice_tr = nullptr;
  if (sctp) {
    GstWebRTCDTLSTransport* dtls = nullptr;
    g_object_get(sctp, "transport", &dtls, nullptr);
    if (dtls) {
      g_object_get(dtls, "transport", &ice_tr, nullptr);
      gst_object_unref(dtls);
    }
    gst_object_unref(sctp);
  }
  if (!ice_tr) {
    GArray* tr = nullptr;
    g_signal_emit_by_name(z.webrtc, "get-transceivers", &tr);
    if (tr && tr->len > 0) {
      auto* t = g_array_index(tr, GstWebRTCRTPTransceiver*, 0);
      GstWebRTCRTPSender* sender = nullptr;
      g_object_get(t, "sender", &sender, nullptr);
      GstWebRTCRTPReceiver* empf = nullptr;
      g_object_get(t, "receiver", &empf, nullptr);
      GstWebRTCDTLSTransport* dtls = nullptr;
      if (sender) g_object_get(sender, "transport", &dtls, nullptr);
      if (!dtls && empf) g_object_get(empf, "transport", &dtls, nullptr);
      if (dtls) {
        g_object_get(dtls, "transport", &ice_tr, nullptr);
        gst_object_unref(dtls);
      }
      if (sender) gst_object_unref(sender);
      if (empf) gst_object_unref(empf);
    }
    if (tr) g_array_unref(tr);
  }
  if (!ice_tr) return;
  GstWebRTCICEStream* strom = nullptr;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice_tr), "stream"))
    g_object_get(ice_tr, "stream", &strom, nullptr);
  gst_object_unref(ice_tr);
  if (!strom) return;
  GstWebRTCICE* ice = nullptr;
  g_object_get(z.webrtc, "ice-agent", &ice, nullptr);
  GstWebRTCICECandidateStats *lokal = nullptr, *fern = nullptr;
  if (ice && gst_webrtc_ice_get_selected_pair(ice, strom, &lokal, &fern) && lokal && fern) {
    auto kandidat = [](const char* id, const GstWebRTCICECandidateStats* k, const char* art) {
      Json j = {{"type", art}, {"id", id}, {"candidateType", k->type ? k->type : ""},
                {"address", k->ipaddr ? k->ipaddr : ""}, {"port", k->port}, {"protocol", k->proto ? k->proto : ""}};
      if (k->relay_proto) j["relayProtocol"] = k->relay_proto;
      return j;
    };
    liste.push_back({{"type", "transport"}, {"id", "korvane-transport"}, {"selectedCandidatePairId", "korvane-paar"}});
    liste.push_back({{"type", "candidate-pair"}, {"id", "korvane-paar"}, {"state", "succeeded"}, {"nominated", true},
                     {"localCandidateId", "korvane-lokal"}, {"remoteCandidateId", "korvane-fern"}});
    liste.push_back(kandidat("korvane-lokal", lokal, "local-candidate"));
    liste.push_back(kandidat("korvane-fern", fern, "remote-candidate"));
  }
  if (lokal) gst_webrtc_ice_candidate_stats_free(lokal);
  if (fern) gst_webrtc_ice_candidate_stats_free(fern);
  if (ice) gst_object_unref(ice);
  gst_object_unref(strom);
}

}  // namespace

void Verbindung::statistik(std::function<void(Json)> fertig) {
  Z& z = *z_;
  GstPromise* p = versprechen(z, [fertig = std::move(fertig)](Z& z, const GstStructure* r) {
    Json liste = Json::array();
    if (r) {
      const int n = gst_structure_n_fields(r);
      for (int i = 0; i < n; ++i) {
        const GValue* v = gst_structure_get_value(r, gst_structure_nth_field_name(r, i));
        if (G_VALUE_TYPE(v) == GST_TYPE_STRUCTURE) liste.push_back(stats_eintrag(gst_value_get_structure(v)));
      }
    }
    gewaehltes_paar(z, liste);
    // What webrtcbin does not count itself: the track's frames.
    Json eigen = {{"type", "korvane-video"}, {"id", "korvane-video"},
                  {"framesEncoded", z.bilder_kodiert.load()}, {"framesReceived", z.bilder_empfangen.load()},
                  {"keyFramesReceived", z.schluesselbilder.load()}, {"framesDropped", z.bilder_verworfen},
                  {"frameWidth", z.breite.load()}, {"frameHeight", z.hoehe.load()}, {"sharing", !z.teilen.empty()}};
    liste.push_back(std::move(eigen));
    fertig(std::move(liste));
  });
  g_signal_emit_by_name(z.webrtc, "get-stats", nullptr, p);
  gst_promise_unref(p);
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
