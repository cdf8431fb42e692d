#pragma once
// One peer connection of a help session on GStreamer's webrtcbin: offer and
// answer, ICE candidates both ways, and the data channels "chat" and
// "steuerung". Every call is made on the thread that runs the default GLib
// main context (the window's main loop); everything the connection reports
// reaches `Melden` there, in the order webrtcbin produced it. webrtcbin's own
// callbacks and promise replies only copy what they carry and post it to the
// main loop, so nothing calls into webrtcbin from inside its callbacks.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "rtc/ice_server.hpp"

namespace kv::rtc {

// What the connection reports, tagged by "typ":
//   {typ: "beschreibung", art: "offer" | "answer", sdp}
//   {typ: "kandidat", mline, kandidat}
//   {typ: "zustand", ice: "new" | "checking" | "connected" | "completed" | "failed" | "disconnected" | "closed"}
//   {typ: "kanal_offen", kanal}, {typ: "kanal_zu", kanal}
//   {typ: "nachricht", kanal, text}
//   {typ: "fehler", text}
//   {typ: "teilen_zu", text}: the screen capture stopped (its track ends)
//   {typ: "vorschau", jpeg}: the capture as a JPEG (base64), about once a second
using Melden = std::function<void(const nlohmann::json&)>;

// One received VP8 frame, as the depayloader gives it.
struct Bild {
  std::vector<std::uint8_t> daten;
  bool schluessel = false;     // a key frame
  std::uint64_t zeit_us = 0;   // presentation time
};

struct Optionen {
  // Runs a function on the main thread; empty: the default GLib main context.
  std::function<void(std::function<void()>)> hauptthread;
  // Received video frames; empty: video is not received.
  std::function<void(Bild)> bild;
  // Frames passed to `bild` and not yet taken back with `bild_genommen`
  // beyond which frames are dropped up to the next key frame, which is
  // requested from the sender.
  int bilder_unterwegs = 8;
};

// What the screen track is made of: the X display's root window
// (`ximagesrc`, without damage events) encoded with VP8 in real time on one
// thread, at this frame rate and bitrate, scaled down (never up) to fit.
struct Teilen {
  std::string anzeige;  // X display name; empty: $DISPLAY
  int bilder_pro_s = 15;
  int bitrate = 4'000'000;  // bits per second
  int max_breite = 1920;
  int max_hoehe = 1080;
};

class Verbindung {
 public:
  // A stopped connection is one that webrtcbin could not be made for (an
  // element missing): the error says which, in both languages.
  static std::expected<std::unique_ptr<Verbindung>, ApiFehler> erstellen(const IceKonfiguration& ice, Melden melden,
                                                                        Optionen optionen = {});
  ~Verbindung();  // stops the pipeline; no thread of it outlives this
  Verbindung(const Verbindung&) = delete;
  Verbindung& operator=(const Verbindung&) = delete;

  // Opens "chat" and "steuerung" and creates an offer.
  void anbieten();
  // The other side's "offer" (answered by an "answer") or "answer".
  std::expected<void, ApiFehler> beschreibung_setzen(std::string_view art, std::string_view sdp);
  // A remote candidate; malformed and mDNS ones are dropped.
  void kandidat_hinzufuegen(unsigned mline, std::string_view kandidat);
  // Text on an open data channel.
  std::expected<void, ApiFehler> senden(std::string_view kanal, std::string_view text);
  // Adds the screen track (before `anbieten`); fails with the missing
  // element's name when a GStreamer element is not installed. Answers the
  // capture's size as {breite, hoehe} once known, through `groesse`.
  std::expected<void, ApiFehler> teilen(const Teilen& t, std::function<void(int breite, int hoehe)> groesse = {});
  // Stops the capture; its track ends (reported as "teilen_zu").
  void teilen_beenden();
  // The receiver took a frame passed to `bild`.
  void bild_genommen();
  // The receiver cannot go on without a key frame (its decoder failed):
  // one is asked of the sender, at most every half second.
  void schluesselbild_anfordern();
  // The statistics records (as a peer connection's getStats gives them),
  // answered on the main thread.
  void statistik(std::function<void(nlohmann::json)> fertig);

  struct Zustand;

 private:
  explicit Verbindung(std::shared_ptr<Zustand> z) : z_(std::move(z)) {}
  std::shared_ptr<Zustand> z_;
};

// Runs the default main context until `fertig` holds or `grenze` passed;
// whether it held. For tests and for the connection test, which have no
// window loop of their own.
bool schleife_bis(const std::function<bool()>& fertig, std::chrono::milliseconds grenze);

}  // namespace kv::rtc
