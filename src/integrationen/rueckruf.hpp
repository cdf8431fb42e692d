#pragma once
// The loopback server that receives the browser's redirect of an
// integration's OAuth sign-in: each connection is read once (8192 bytes, 5
// seconds), its request target judged against the sign-in's path and state,
// answered with a short page and closed; a code or an error word goes to the
// waiting sign-in through a bounded channel (capacity 4). A request without
// the sign-in's state is answered and otherwise ignored.
//
// One server runs per sign-in, on one task of the runtime: connections are
// served side by side in its poll loop, so hundreds of idle connections hold
// no thread each and the real redirect is answered meanwhile.
//
// Use by the sign-in:
//   auto lauscher = net::loopback_lauschen(port, true, true);   // net/loopback.hpp
//   auto [sender, empfaenger] = rueckruf_kanal();
//   RueckrufServer server = oauth_rueckruf_server_starten({std::move(*lauscher), pfad, state,
//                                                          erfolg, titel, std::move(sender)});
//   AbbruchGriff griff;  // into the slot; dropping it cancels
//   RueckrufWarten w = empfaenger.warten(frist_ende, griff.token());
//   server.abbrechen();  // the port is free when it returns
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "util/fd.hpp"

namespace kv::integrationen {

// The outcome of one request.
struct RueckrufErgebnis {
  enum class Art { Code, Fehler, Fremd };
  Art art = Art::Fremd;
  std::string text;  // Code: the authorization code; Fehler: the error word; Fremd: empty

  static RueckrufErgebnis code(std::string c) { return {Art::Code, std::move(c)}; }
  static RueckrufErgebnis fehler(std::string wort) { return {Art::Fehler, std::move(wort)}; }
  static RueckrufErgebnis fremd() { return {Art::Fremd, {}}; }
  bool operator==(const RueckrufErgebnis&) const = default;
};

struct RueckrufKanalZustand;

// What the wait of the sign-in ended with.
struct RueckrufWarten {
  enum class Art { Ergebnis, Zeit, Abgebrochen, Geschlossen };
  Art art = Art::Zeit;
  std::optional<RueckrufErgebnis> ergebnis;  // with Ergebnis
};

// The sending end; a copy is another sending end. When the last one is gone,
// the receiver sees the channel closed.
class RueckrufSender {
 public:
  RueckrufSender() = default;
  explicit RueckrufSender(std::shared_ptr<RueckrufKanalZustand> z);
  RueckrufSender(const RueckrufSender& o);
  RueckrufSender(RueckrufSender&& o) noexcept;
  RueckrufSender& operator=(RueckrufSender o) noexcept;
  ~RueckrufSender();

  enum class Versuch { Gesendet, Voll, Weg };
  // Without waiting: Voll leaves the outcome with the caller; Weg: the
  // receiver is gone and the outcome is dropped.
  Versuch versuchen(RueckrufErgebnis& e);
  // Waits for room while the channel is full (until `stop`); false when the
  // outcome was dropped.
  bool senden(RueckrufErgebnis e, std::stop_token stop = {});

 private:
  void loslassen() noexcept;
  std::shared_ptr<RueckrufKanalZustand> z_;
};

// The receiving end; destroying it drops every later outcome.
class RueckrufEmpfaenger {
 public:
  RueckrufEmpfaenger() = default;
  explicit RueckrufEmpfaenger(std::shared_ptr<RueckrufKanalZustand> z) : z_(std::move(z)) {}
  RueckrufEmpfaenger(RueckrufEmpfaenger&&) noexcept = default;
  RueckrufEmpfaenger& operator=(RueckrufEmpfaenger&& o) noexcept;
  RueckrufEmpfaenger(const RueckrufEmpfaenger&) = delete;
  RueckrufEmpfaenger& operator=(const RueckrufEmpfaenger&) = delete;
  ~RueckrufEmpfaenger();

  // The first of: the next outcome (queued ones first), the channel closed
  // with nothing queued, `abbruch` requested, the clock passing `bis`.
  RueckrufWarten warten(std::chrono::steady_clock::time_point bis, std::stop_token abbruch);

 private:
  std::shared_ptr<RueckrufKanalZustand> z_;
};

// A new channel of outcomes with room for `kapazitaet` of them.
std::pair<RueckrufSender, RueckrufEmpfaenger> rueckruf_kanal(std::size_t kapazitaet = 4);

// The cancel handle of a waiting sign-in: nothing is ever sent through it;
// destroying it, or assigning another handle over it, cancels the wait that
// holds its token. A moved-from handle cancels nothing.
class AbbruchGriff {
 public:
  AbbruchGriff() = default;
  AbbruchGriff(AbbruchGriff&&) noexcept = default;
  AbbruchGriff& operator=(AbbruchGriff&& o) noexcept {
    if (this != &o) {
      quelle_.request_stop();
      quelle_ = std::move(o.quelle_);
    }
    return *this;
  }
  AbbruchGriff(const AbbruchGriff&) = delete;
  AbbruchGriff& operator=(const AbbruchGriff&) = delete;
  ~AbbruchGriff() { quelle_.request_stop(); }

  // Given to RueckrufEmpfaenger::warten; equal tokens name the same handle.
  std::stop_token token() const { return quelle_.get_token(); }

 private:
  std::stop_source quelle_;
};

// What the sign-in hands to the server (moved into its task).
struct RueckrufKontext {
  Fd listener;                 // listening on 127.0.0.1 (net::loopback_lauschen)
  std::string rueckruf_pfad;   // compared byte for byte with the request path
  std::string state;           // the state of the authorization request
  std::string text_erfolg;     // success text in the UI language
  std::string titel_fehler;    // failure title in the UI language
  RueckrufSender sender;
};

// The four texts every connection is judged with.
struct RueckrufTexte {
  std::string rueckruf_pfad, state, text_erfolg, titel_fehler;
};

// How one request is answered: the bytes to write, and the outcome (none for
// another path).
struct RueckrufAntwort {
  std::string antwort;
  std::optional<RueckrufErgebnis> ergebnis;
};

// Judges the bytes of a connection's one read.
RueckrufAntwort rueckruf_anfrage(std::string_view gelesen, const RueckrufTexte& t);

// The outcome of a request's query for the expected state.
RueckrufErgebnis rueckruf_query_lesen(std::string_view query, std::string_view state);

// The whole HTTP answer around a page body (status 200 always).
std::string rueckruf_antwort(std::string_view body);

// '"', '&', '<' and '>' as entities; everything else unchanged.
std::string html_escapen(std::string_view text);

// The server's loop on the calling thread: accepts and serves connections
// until `stop` is requested or accepting fails. On a stop the listener is
// closed first (then `lauscher_zu` is called) and the connections already
// accepted are finished; the sending end is dropped when it returns.
struct RueckrufSteuerung;
void oauth_rueckruf_server(RueckrufKontext k, std::stop_token stop, std::shared_ptr<RueckrufSteuerung> steuerung = {});

// The running server of a sign-in.
class RueckrufServer {
 public:
  RueckrufServer() = default;
  explicit RueckrufServer(std::shared_ptr<RueckrufSteuerung> s) : s_(std::move(s)) {}
  RueckrufServer(RueckrufServer&&) noexcept = default;
  RueckrufServer& operator=(RueckrufServer&& o) noexcept;
  RueckrufServer(const RueckrufServer&) = delete;
  RueckrufServer& operator=(const RueckrufServer&) = delete;
  ~RueckrufServer() { abbrechen(); }

  // Stops accepting; the listener is closed (its port free) when this
  // returns. Connections already accepted finish on their own. Again: nothing.
  void abbrechen();

 private:
  std::shared_ptr<RueckrufSteuerung> s_;
};

// Starts oauth_rueckruf_server as a task on the runtime.
RueckrufServer oauth_rueckruf_server_starten(RueckrufKontext k);

}  // namespace kv::integrationen
