/*
 * Runs a small HTTP listener for an OAuth redirect and hands the result to a waiting thread. One
 * poll loop accepts connections, reads each once, judges the request line, writes a page and then
 * drains the connection. Codes and errors enter a bounded, mutex-guarded queue only after their
 * answer was written or given up; requests with a wrong state are answered but not passed on. The
 * loop and the cancelling side share a control block whose stand goes from Neu through Laeuft to
 * Zu, so a cancel can close the listener before or after the loop has begun.
 */
#include "integrationen/rueckruf.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

#include "integrationen/texte.hpp"
#include "net/loopback.hpp"
#include "runtime/laufzeit.hpp"
#include "util/leerraum.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace kv::integrationen {

// ---- the channel of outcomes ----

struct RueckrufKanalZustand {
  std::mutex mutex;
  // Serves both senders waiting for room and the receiver waiting for an outcome, hence notify_all
  // at each change; the _any form is the one whose waits accept a stop_token.
  std::condition_variable_any cv;
  std::deque<RueckrufErgebnis> warteschlange;
  std::size_t kapazitaet = 4;
  std::size_t sender = 0;
  bool empfaenger = true;
};

RueckrufSender::RueckrufSender(std::shared_ptr<RueckrufKanalZustand> z) : z_(std::move(z)) {
  if (z_) {
    std::lock_guard lock(z_->mutex);
    ++z_->sender;
  }
}

RueckrufSender::RueckrufSender(const RueckrufSender& o) : RueckrufSender(o.z_) {}

// Takes over the other end's place in the count, so sender stays unchanged; the moved-from end
// holds null and releases nothing.
RueckrufSender::RueckrufSender(RueckrufSender&& o) noexcept : z_(std::move(o.z_)) {}

// The parameter is already counted or moved in, so letting go of the old channel first is enough.
// Copy-assigning a sole end to itself takes the count from 1 to 2 and back to 1, never to 0.
RueckrufSender& RueckrufSender::operator=(RueckrufSender o) noexcept {
  loslassen();
  z_ = std::move(o.z_);
  return *this;
}

RueckrufSender::~RueckrufSender() { loslassen(); }

void RueckrufSender::loslassen() noexcept {
  if (!z_) return;
  {
    std::lock_guard lock(z_->mutex);
    --z_->sender;
  }
  z_->cv.notify_all();
  z_.reset();
}

RueckrufSender::Versuch RueckrufSender::versuchen(RueckrufErgebnis& e) {
  if (!z_) return Versuch::Weg;
  {
    std::lock_guard lock(z_->mutex);
    if (!z_->empfaenger) return Versuch::Weg;
    if (z_->warteschlange.size() >= z_->kapazitaet) return Versuch::Voll;
    // Moved out only after both checks, so on Voll the caller's object is intact and can be
    // offered again.
    z_->warteschlange.push_back(std::move(e));
  }
  z_->cv.notify_all();
  return Versuch::Gesendet;
}

bool RueckrufSender::senden(RueckrufErgebnis e, std::stop_token stop) {
  if (!z_) return false;
  {
    std::unique_lock lock(z_->mutex);
    z_->cv.wait(lock, stop, [&] { return !z_->empfaenger || z_->warteschlange.size() < z_->kapazitaet; });
    // The wait also ends on a stop, so the state is tested again. A stop alone does not refuse the
    // outcome: with room left it is still queued.
    if (!z_->empfaenger || z_->warteschlange.size() >= z_->kapazitaet) return false;
    z_->warteschlange.push_back(std::move(e));
  }
  z_->cv.notify_all();
  return true;
}

RueckrufEmpfaenger& RueckrufEmpfaenger::operator=(RueckrufEmpfaenger&& o) noexcept {
  if (this != &o) {
    // The old channel moves into a temporary whose destructor marks the receiver gone and wakes
    // its senders; merely overwriting the pointer would leave them waiting for room.
    RueckrufEmpfaenger alt(std::move(*this));
    z_ = std::move(o.z_);
  }
  return *this;
}

RueckrufEmpfaenger::~RueckrufEmpfaenger() {
  if (!z_) return;
  {
    std::lock_guard lock(z_->mutex);
    z_->empfaenger = false;
    z_->warteschlange.clear();
  }
  z_->cv.notify_all();
}

RueckrufWarten RueckrufEmpfaenger::warten(std::chrono::steady_clock::time_point bis, std::stop_token abbruch) {
  if (!z_) return {RueckrufWarten::Art::Geschlossen, std::nullopt};
  std::unique_lock lock(z_->mutex);
  z_->cv.wait_until(lock, abbruch, bis, [&] { return !z_->warteschlange.empty() || z_->sender == 0; });
  // Tested before the queue, so a requested cancel wins even over a queued outcome, which stays
  // there for a later call.
  if (abbruch.stop_requested()) return {RueckrufWarten::Art::Abgebrochen, std::nullopt};
  if (!z_->warteschlange.empty()) {
    RueckrufErgebnis e = std::move(z_->warteschlange.front());
    z_->warteschlange.pop_front();
    lock.unlock();
    z_->cv.notify_all();
    return {RueckrufWarten::Art::Ergebnis, std::move(e)};
  }
  if (z_->sender == 0) return {RueckrufWarten::Art::Geschlossen, std::nullopt};
  return {RueckrufWarten::Art::Zeit, std::nullopt};
}

std::pair<RueckrufSender, RueckrufEmpfaenger> rueckruf_kanal(std::size_t kapazitaet) {
  auto z = std::make_shared<RueckrufKanalZustand>();
  // A capacity of 0 would make every attempt report Voll, so it is raised to 1.
  z->kapazitaet = kapazitaet == 0 ? 1 : kapazitaet;
  return {RueckrufSender(z), RueckrufEmpfaenger(z)};
}

// ---- judging one request ----

namespace {

constexpr std::string_view kSeiteAnfang =
    "<!doctype html><html><head><meta charset=utf-8><title>Korvane</title></head>"
    "<body style='font-family:sans-serif;padding:2em'>";
constexpr std::string_view kSeiteEnde = "</body></html>";
constexpr std::size_t kFehlerwortHoechstens = 64;

// The second word of the request line (up to the first line feed), words
// being separated by runs of Unicode white space; empty when there is none.
std::string_view anfrage_ziel(std::string_view text) {
  const std::string_view zeile = text.substr(0, text.find('\n'));
  std::string_view woerter[2];
  std::size_t gefunden = 0, i = 0, anfang = 0;
  bool im_wort = false;
  // Runs one position past the end, which counts as a separator, so a word ending the line is
  // closed too. In "GET /cb" the space at 3 closes the first word and the end at 7 the second.
  while (i <= zeile.size() && gefunden < 2) {
    bool trenner = i == zeile.size();
    std::size_t laenge = 1;
    if (!trenner) {
      const utf8::Zeichen z = utf8::lesen(zeile, i);
      laenge = z.laenge;
      trenner = leerraum::unicode(z.wert);
    }
    if (trenner && im_wort) {
      woerter[gefunden++] = zeile.substr(anfang, i - anfang);
      im_wort = false;
    } else if (!trenner && !im_wort) {
      anfang = i;
      im_wort = true;
    }
    i += laenge;
  }
  return gefunden == 2 ? woerter[1] : std::string_view();
}

// Keeps ASCII letters, digits and underscores only. The limit counts kept characters, not those
// read: 63 times x followed by "ä-y_z" gives the 63 x and the y.
std::string fehlerwort(std::string_view wert) {
  std::string wort;
  for (char c : wert) {
    if (wort.size() == kFehlerwortHoechstens) break;
    const bool behalten = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (behalten) wort.push_back(c);
  }
  return wort.empty() ? std::string("error") : wort;
}

}  // namespace

RueckrufErgebnis rueckruf_query_lesen(std::string_view query, std::string_view state) {
  std::optional<std::string> gesehen_state, code, error;
  url::formular_paare(query, [&](std::string_view name, std::string_view wert) {
    // Each assignment overwrites the one before, so the last of several equal names counts:
    // state=S&state=T is judged as T.
    if (name == "state") gesehen_state = utf8::ersetzen(wert);
    else if (name == "code") code = utf8::ersetzen(wert);
    else if (name == "error") error = utf8::ersetzen(wert);
  });
  // Judged before anything else, so a request without the right state can report neither a code
  // nor an error.
  if (!gesehen_state || *gesehen_state != state) return RueckrufErgebnis::fremd();
  // Presence is enough: even an empty error beats a code and becomes the word "error". A missing
  // or empty code ends below as the failure "code".
  if (error) return RueckrufErgebnis::fehler(fehlerwort(*error));
  if (code && !code->empty()) return RueckrufErgebnis::code(std::move(*code));
  return RueckrufErgebnis::fehler("code");
}

std::string html_escapen(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A single pass over the input, so the ampersands it writes are not escaped again. Multi-byte
  // UTF-8 passes unchanged, as none of its bytes equals an ASCII character.
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string rueckruf_antwort(std::string_view body) {
  std::string seite;
  seite.reserve(kSeiteAnfang.size() + body.size() + kSeiteEnde.size());
  seite += kSeiteAnfang;
  seite += body;
  seite += kSeiteEnde;
  return net::html_antwort("200 OK", seite);
}

RueckrufAntwort rueckruf_anfrage(std::string_view gelesen, const RueckrufTexte& t) {
  // The views below all point into this copy, so it has to live until the query has been judged.
  const std::string text = utf8::ersetzen(gelesen);
  const std::string_view ziel = anfrage_ziel(text);
  // For "/cb?code=abc&state=S" this is 3, giving the path "/cb" and the query "code=abc&state=S".
  // Without a question mark the whole target is the path.
  const auto frage = ziel.find('?');
  const std::string_view pfad = ziel.substr(0, frage);
  const std::string_view query = frage == std::string_view::npos ? std::string_view() : ziel.substr(frage + 1);
  if (pfad != t.rueckruf_pfad) return {rueckruf_antwort("Korvane"), std::nullopt};
  RueckrufErgebnis e = rueckruf_query_lesen(query, t.state);
  switch (e.art) {
    case RueckrufErgebnis::Art::Fremd: return {rueckruf_antwort(texte::kFremdeAnmeldung), std::move(e)};
    case RueckrufErgebnis::Art::Fehler: {
      // Built before e is moved into the result, because the page quotes its text.
      const std::string body = t.titel_fehler + ": " + html_escapen(e.text);
      return {rueckruf_antwort(body), std::move(e)};
    }
    case RueckrufErgebnis::Art::Code: return {rueckruf_antwort(t.text_erfolg), std::move(e)};
  }
  return {rueckruf_antwort("Korvane"), std::nullopt};
}

// ---- the server ----

struct RueckrufSteuerung {
  std::mutex mutex;
  std::condition_variable cv;
  enum class Stand { Neu, Laeuft, Zu } stand = Stand::Neu;
  bool halt = false;
  // In Neu, abbrechen() closes it itself; in Laeuft it leaves that to the loop, which can
  // therefore poll and accept on it without the mutex.
  Fd listener;
  // The counter keeps a wake-up that arrives before poll begins, and one read clears however many
  // have added up.
  Fd wecker{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

  void wecken() {
    const std::uint64_t eins = 1;
    if (wecker.gueltig()) (void)!::write(wecker.get(), &eins, sizeof eins);
  }
  // Closes the listener (the port is free afterwards) and tells abbrechen().
  void lauscher_schliessen() {
    {
      std::lock_guard lock(mutex);
      // Emptied before stand turns to Zu, under the same lock, so whoever sees Zu can rely on the
      // listener being gone.
      listener = Fd();
      stand = Stand::Zu;
    }
    cv.notify_all();
  }
};

namespace {

using Uhr = std::chrono::steady_clock;

constexpr std::size_t kLesenHoechstens = 8192;
constexpr auto kLesenFrist = std::chrono::seconds(5);
constexpr auto kSchreibenFrist = std::chrono::seconds(5);
// After the answer the rest of what the browser sent is read and dropped for
// a moment, so that unread bytes do not turn the close into a reset that
// loses the answer.
constexpr auto kLeerenFrist = std::chrono::seconds(2);
// How often outcomes that found the channel full are offered again.
constexpr auto kNachreichen = std::chrono::milliseconds(20);

struct Verbindung {
  enum class Phase { Lesen, Schreiben, Leeren };
  // An invalid descriptor marks the connection as finished; aufraeumen() then removes the entry.
  Fd fd;
  Phase phase = Phase::Lesen;
  // Set anew on each change of phase: 5 seconds to read, 5 to write, 2 to drain.
  Uhr::time_point frist;
  std::string antwort;
  std::size_t geschrieben = 0;
  std::optional<RueckrufErgebnis> ergebnis;
};

class RueckrufSchleife {
 public:
  RueckrufSchleife(RueckrufKontext& k, RueckrufSteuerung& s)
      : texte_{std::move(k.rueckruf_pfad), std::move(k.state), std::move(k.text_erfolg), std::move(k.titel_fehler)},
        sender_(k.sender),
        s_(s) {}

  void laufen(std::stop_token stop) {
    while (true) {
      // A stop ends only the accepting; the loop goes on until the accepted connections are done.
      // lauschen_ keeps the closing from being repeated.
      if ((stop.stop_requested() || angehalten()) && lauschen_) beenden_lauschen();
      if (!lauschen_ && offen_.empty()) return;
      nachreichen();
      std::vector<pollfd> p;
      p.push_back({s_.wecker.get(), POLLIN, 0});
      if (lauschen_) p.push_back({s_.listener.get(), POLLIN, 0});
      for (const auto& v : offen_)
        p.push_back({v.fd.get(), static_cast<short>(v.phase == Verbindung::Phase::Schreiben ? POLLOUT : POLLIN), 0});
      const int n = ::poll(p.data(), p.size(), wartezeit_ms());
      // After EINTR the revents are still the zeros set above, so the round serves nobody and only
      // tidies up. Other errors end the loop, with the listener closed first so that abbrechen()
      // is not left waiting.
      if (n < 0 && errno != EINTR) {
        if (lauschen_) beenden_lauschen();
        offen_.clear();
        return;
      }
      // Left unread, the counter would keep the descriptor readable and make every later poll
      // return at once.
      if (p[0].revents & POLLIN) {
        std::uint64_t wert = 0;
        (void)!::read(s_.wecker.get(), &wert, sizeof wert);
      }
      std::size_t i = 1;
      if (lauschen_) {
        // annehmen() may end the listening, yet i must still step past the listener's slot, which
        // was fixed when p was built.
        if (p[i].revents) annehmen();
        ++i;
      }
      // The connections accepted just now are not in p; they come next round.
      auto it = offen_.begin();
      // Serving closes descriptors but erases no entry, and new connections join at the back, so p
      // and offen_ stay in step.
      for (; i < p.size() && it != offen_.end(); ++i) {
        if (p[i].revents) bedienen(*it);
        ++it;
      }
      aufraeumen();
    }
  }

 private:
  bool angehalten() {
    std::lock_guard lock(s_.mutex);
    return s_.halt;
  }

  void beenden_lauschen() {
    lauschen_ = false;
    s_.lauscher_schliessen();
  }

  int wartezeit_ms() const {
    if (offen_.empty() && ausstehend_.empty()) return -1;
    auto bis = Uhr::time_point::max();
    for (const auto& v : offen_) bis = std::min(bis, v.frist);
    if (!ausstehend_.empty()) bis = std::min(bis, Uhr::now() + kNachreichen);
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - Uhr::now()).count();
    // The cast cuts off fractions, so 1 is added to avoid waking just before the limit and
    // spinning: 19.9 ms left becomes 19, then 20.
    return rest <= 0 ? 0 : static_cast<int>(std::min<long long>(rest + 1, 60'000));
  }

  void annehmen() {
    while (true) {
      // Accepts until EAGAIN, which requires a non-blocking listener; a blocking one would hold up
      // all open connections here.
      const int fd = ::accept4(s_.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        Verbindung v;
        v.fd = Fd(fd);
        v.frist = Uhr::now() + kLesenFrist;
        offen_.push_back(std::move(v));
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      // Accepting failed: the server ends; the connections it has are finished.
      beenden_lauschen();
      return;
    }
  }

  void bedienen(Verbindung& v) {
    switch (v.phase) {
      case Verbindung::Phase::Lesen: return lesen(v);
      case Verbindung::Phase::Schreiben: return schreiben(v);
      case Verbindung::Phase::Leeren: return leeren(v);
    }
  }

  void lesen(Verbindung& v) {
    std::string puffer(kLesenHoechstens, '\0');
    const ssize_t n = ::recv(v.fd.get(), puffer.data(), puffer.size(), 0);
    // The limit is not renewed here, so a connection that stays silent still runs out of time.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
      v.fd = Fd();
      return;
    }
    puffer.resize(static_cast<std::size_t>(n));
    RueckrufAntwort a = rueckruf_anfrage(puffer, texte_);
    v.antwort = std::move(a.antwort);
    if (a.ergebnis && a.ergebnis->art != RueckrufErgebnis::Art::Fremd) v.ergebnis = std::move(a.ergebnis);
    v.phase = Verbindung::Phase::Schreiben;
    v.frist = Uhr::now() + kSchreibenFrist;
    schreiben(v);
  }

  void schreiben(Verbindung& v) {
    // geschrieben keeps the position across rounds: when the socket takes only part, POLLOUT
    // brings the loop back to continue from there.
    while (v.geschrieben < v.antwort.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
      // which by default ends the process.
      const ssize_t n = ::send(v.fd.get(), v.antwort.data() + v.geschrieben, v.antwort.size() - v.geschrieben,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a write error is ignored
      v.geschrieben += static_cast<std::size_t>(n);
    }
    geantwortet(v);
  }

  // The answer is out (or could not be written): the outcome goes to the
  // sign-in, the connection is wound down.
  void geantwortet(Verbindung& v) {
    if (v.ergebnis) ausstehend_.push_back(std::move(*v.ergebnis));
    v.ergebnis.reset();
    ::shutdown(v.fd.get(), SHUT_WR);
    v.phase = Verbindung::Phase::Leeren;
    v.frist = Uhr::now() + kLeerenFrist;
    nachreichen();
  }

  void leeren(Verbindung& v) {
    char puffer[4096];
    while (true) {
      const ssize_t n = ::recv(v.fd.get(), puffer, sizeof puffer, 0);
      if (n > 0) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0 && errno == EINTR) continue;
      v.fd = Fd();
      return;
    }
  }

  // Closed connections leave; those past their limit too: a read that did
  // not come in time ends without an answer, an answer that could not be
  // written in time still delivers its outcome.
  void aufraeumen() {
    const auto jetzt = Uhr::now();
    for (auto it = offen_.begin(); it != offen_.end();) {
      // geantwortet() moves the limit 2 seconds ahead, so the next test keeps the connection for
      // draining instead of erasing it.
      if (it->fd.gueltig() && jetzt >= it->frist && it->phase == Verbindung::Phase::Schreiben) geantwortet(*it);
      if (!it->fd.gueltig() || jetzt >= it->frist) {
        it = offen_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void nachreichen() {
    while (!ausstehend_.empty()) {
      // Only the front is offered, and it leaves the queue only once sent, so a full channel
      // delays outcomes without reordering them.
      switch (sender_.versuchen(ausstehend_.front())) {
        case RueckrufSender::Versuch::Gesendet: ausstehend_.pop_front(); break;
        case RueckrufSender::Versuch::Weg: ausstehend_.clear(); return;
        case RueckrufSender::Versuch::Voll: return;
      }
    }
  }

  RueckrufTexte texte_;
  RueckrufSender sender_;
  RueckrufSteuerung& s_;
  bool lauschen_ = true;
  std::list<Verbindung> offen_;
  std::deque<RueckrufErgebnis> ausstehend_;
};

}  // namespace

void oauth_rueckruf_server(RueckrufKontext k, std::stop_token stop, std::shared_ptr<RueckrufSteuerung> steuerung) {
  if (!steuerung) steuerung = std::make_shared<RueckrufSteuerung>();
  {
    std::lock_guard lock(steuerung->mutex);
    // When started through oauth_rueckruf_server_starten the listener is already in steuerung, and
    // the empty one in k must not replace it.
    if (k.listener.gueltig()) steuerung->listener = std::move(k.listener);
    // abbrechen() came before this task ran, so there is nothing left to serve.
    if (steuerung->stand == RueckrufSteuerung::Stand::Zu) return;
    steuerung->stand = RueckrufSteuerung::Stand::Laeuft;
  }
  // Without this a poll with no time limit would not notice the stop. The callback runs at once if
  // the stop was already requested.
  std::stop_callback wecken(stop, [&] { steuerung->wecken(); });
  RueckrufSchleife schleife(k, *steuerung);
  // The loop holds its own copy; keeping this one as well would hold the channel open beyond the
  // loop's life.
  k.sender = RueckrufSender();
  schleife.laufen(stop);
}

RueckrufServer& RueckrufServer::operator=(RueckrufServer&& o) noexcept {
  if (this != &o) {
    abbrechen();
    s_ = std::move(o.s_);
  }
  return *this;
}

void RueckrufServer::abbrechen() {
  if (!s_) return;
  std::unique_lock lock(s_->mutex);
  if (s_->stand == RueckrufSteuerung::Stand::Neu) {
    s_->listener = Fd();
    s_->stand = RueckrufSteuerung::Stand::Zu;
  } else {
    // Set before the wake-up, so the woken loop finds it. The wait below releases the mutex, which
    // the loop needs to read halt and to set Zu.
    s_->halt = true;
    s_->wecken();
    // The loop only ever waits in poll, which the wake-up ends at once.
    s_->cv.wait_for(lock, std::chrono::seconds(5), [&] { return s_->stand == RueckrufSteuerung::Stand::Zu; });
  }
  // Unlocked first, since the reset may destroy the mutex that the lock refers to.
  lock.unlock();
  s_.reset();
}

RueckrufServer oauth_rueckruf_server_starten(RueckrufKontext k) {
  auto s = std::make_shared<RueckrufSteuerung>();
  // Placed in the shared state before the task exists, so that abbrechen() can close it even if
  // the task has not started.
  s->listener = std::move(k.listener);
  // Held by pointer because the lambda's captures are const: the context can still be moved out
  // through it, which allows the task to run just once.
  auto kontext = std::make_shared<RueckrufKontext>(std::move(k));
  runtime::Laufzeit::global().spawn(
      [s, kontext](std::stop_token stop) { oauth_rueckruf_server(std::move(*kontext), std::move(stop), s); });
  return RueckrufServer(s);
}

}  // namespace kv::integrationen
