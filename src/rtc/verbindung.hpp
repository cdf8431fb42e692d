#pragma once
// One peer connection of a help session on GStreamer's webrtcbin: offer and
// answer, ICE candidates both ways, and the data channels "chat" and
// "steuerung". Every call is made on the thread that runs the default GLib
// main context (the window's main loop); everything the connection reports
// reaches `Melden` there, in the order webrtcbin produced it. webrtcbin's own
// callbacks and promise replies only copy what they carry and post it to the
// main loop, so nothing calls into webrtcbin from inside its callbacks.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>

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
using Melden = std::function<void(const nlohmann::json&)>;

class Verbindung {
 public:
  // A stopped connection is one that webrtcbin could not be made for (an
  // element missing): the error says which, in both languages.
  static std::expected<std::unique_ptr<Verbindung>, ApiFehler> erstellen(const IceKonfiguration& ice, Melden melden);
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
