#include "ssh/verbindung.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <libssh/callbacks.h>
#include <libssh/server.h>  // ssh_send_keepalive, which serves clients as well

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "basis/sprache.hpp"
#include "ssh/sftp_kanal.hpp"
#include "ssh/ssh_fehler.hpp"
#include "ssh/ssh_meldung.hpp"

namespace kv::ssh {
namespace {

using SchleifenUhr = std::chrono::steady_clock;

// Output waiting for the page beyond this many bytes holds the shell channel
// back: libssh keeps what arrives and does not widen the channel's window.
constexpr std::size_t AUSGABE_GRENZE = 4u << 20;
// The same for what a further channel has received and nobody read yet.
constexpr std::size_t KANAL_GRENZE = 4u << 20;
constexpr std::size_t LESEBLOCK = 32768;
// How long a write may wait for the channel's window before it gives up.
constexpr auto SCHREIBFRIST = std::chrono::seconds(120);

int als_int(std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, INT_MAX)); }

}  // namespace

// The eventfd that wakes the loop. The page sender holds it too and may
// outlive the loop.
class Wecker {
 public:
  Wecker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Wecker() {
    if (fd_ >= 0) ::close(fd_);
  }
  Wecker(const Wecker&) = delete;
  Wecker& operator=(const Wecker&) = delete;
  int fd() const { return fd_; }
  void wecken() const {
    const std::uint64_t eins = 1;
    (void)!::write(fd_, &eins, sizeof eins);
  }
  void leeren() const {
    std::uint64_t n = 0;
    (void)!::read(fd_, &n, sizeof n);
  }

 private:
  int fd_;
};

// The outcome of one request to the loop, waited for by the thread that asked.
class Erledigt {
 public:
  void melden(std::optional<ApiFehler> fehler = std::nullopt) {
    {
      std::lock_guard lock(m_);
      if (fertig_) return;
      fertig_ = true;
      fehler_ = std::move(fehler);
    }
    cv_.notify_all();
  }
  // The outcome, or "Der Server antwortet nicht mehr." when none came in time.
  std::expected<void, ApiFehler> abwarten(SchleifenUhr::duration frist) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, frist, [&] { return fertig_; })) return std::unexpected(server_antwortet_nicht());
    if (fehler_) return std::unexpected(*fehler_);
    return {};
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool fertig_ = false;
  std::optional<ApiFehler> fehler_;
};

struct Schreibauftrag {
  std::string daten;
  std::size_t erledigt = 0;
  std::atomic<bool> aufgegeben{false};
  Erledigt fertig;
};

// The messages on their way to the page, sent by a thread of their own in
// the order they came.
class Seitenausgabe : public std::enable_shared_from_this<Seitenausgabe> {
 public:
  Seitenausgabe(framework::KanalRef kanal, std::shared_ptr<Wecker> wecker)
      : kanal_(std::move(kanal)), wecker_(std::move(wecker)) {}

  const framework::KanalRef& kanal() const { return kanal_; }
  void starten() {
    std::thread([selbst = shared_from_this()] { selbst->laufen(); }).detach();
  }
  bool platz() const {
    std::lock_guard lock(m_);
    return bytes_ < AUSGABE_GRENZE;
  }
  // Takes the block when there is room (or `immer`); false holds it back.
  bool daten(const char* p, std::size_t n, bool immer = false) {
    {
      std::lock_guard lock(m_);
      if (bytes_ >= AUSGABE_GRENZE && !immer) {
        voll_ = true;
        return false;
      }
      bytes_ += n;
      warteschlange_.emplace_back(meldung::Daten{std::string(p, n)});
    }
    cv_.notify_one();
    return true;
  }
  void meldung(SshMeldung m) {
    {
      std::lock_guard lock(m_);
      if (zu_) return;
      warteschlange_.push_back(std::move(m));
    }
    cv_.notify_one();
  }
  // Nothing more comes; what is queued still goes out.
  void schliessen() {
    {
      std::lock_guard lock(m_);
      zu_ = true;
    }
    cv_.notify_one();
  }

 private:
  void laufen() {
    for (;;) {
      SshMeldung m;
      bool wieder_platz = false;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !warteschlange_.empty() || zu_; });
        if (warteschlange_.empty()) return;
        m = std::move(warteschlange_.front());
        warteschlange_.pop_front();
        if (auto* d = std::get_if<meldung::Daten>(&m)) bytes_ -= d->bytes.size();
        if (voll_ && bytes_ < AUSGABE_GRENZE / 2) {
          voll_ = false;
          wieder_platz = true;
        }
      }
      if (wieder_platz) wecker_->wecken();
      ssh_meldung_senden(kanal_, m);
    }
  }

  framework::KanalRef kanal_;
  std::shared_ptr<Wecker> wecker_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<SshMeldung> warteschlange_;
  std::size_t bytes_ = 0;
  bool voll_ = false;
  bool zu_ = false;
};

// One channel of the connection. The fields above the lock belong to the
// owner thread; the rest is shared with the channel's readers.
struct KanalZustand {
  SchleifenKern* kern = nullptr;
  bool shell = false;
  bool fehlerausgabe = false;  // standard error is read too
  ssh_channel kanal = nullptr;  // null once freed
  ssh_channel_callbacks_struct rueckrufe{};
  std::deque<std::shared_ptr<Schreibauftrag>> schreiben;
  std::atomic<bool> zurueckgehalten{false};  // received data left with libssh

  mutable std::mutex m;
  std::condition_variable cv;
  std::string puffer;
  std::size_t lesepos = 0;
  bool zu = false;
  bool beendet = false;  // closed by the server, or with the connection
  std::optional<std::uint32_t> status;
  std::uint64_t meldungen = 0;  // of the server: data, end of data, exit status, close
  bool server_zu = false;
  bool abgerissen = false;

  std::size_t ungelesen() const { return puffer.size() - lesepos; }
  std::size_t ungelesen_geschuetzt() const {
    std::lock_guard lock(m);
    return ungelesen();
  }
  // Takes what fits (or all of it, `immer`); the rest stays with libssh.
  std::size_t annehmen(const char* p, std::size_t n, bool immer = false) {
    std::size_t genommen = 0;
    {
      std::lock_guard lock(m);
      if (lesepos > 0 && lesepos * 2 >= puffer.size()) {
        puffer.erase(0, lesepos);
        lesepos = 0;
      }
      genommen = immer ? n : std::min(n, KANAL_GRENZE - std::min(KANAL_GRENZE, ungelesen()));
      puffer.append(p, genommen);
      if (genommen > 0) ++meldungen;
    }
    if (genommen < n) zurueckgehalten = true;
    if (genommen > 0) cv.notify_all();
    return genommen;
  }
  // The end of data (`wie` unset), the server's close or the connection's end.
  enum class Ende : std::uint8_t { Daten, Server, Verbindung };
  void schliessen(Ende wie = Ende::Daten) {
    {
      std::lock_guard lock(m);
      zu = true;
      ++meldungen;
      if (wie == Ende::Server) server_zu = true;
      if (wie == Ende::Verbindung && !server_zu) abgerissen = true;
    }
    cv.notify_all();
  }
  void beenden() {
    {
      std::lock_guard lock(m);
      zu = true;
      beendet = true;
    }
    cv.notify_all();
  }
};

// The answer to one forwarding open, shared by the loop and the thread that
// waits for it.
struct WeiterleitungsAntwort {
  std::mutex m;
  std::condition_variable cv;
  bool fertig = false;
  bool aufgegeben = false;  // nobody waits any more: an opened channel is closed again
  std::shared_ptr<KanalZustand> kanal;
  WeiterleitungsFehler fehler;
};

// A forwarding open the loop runs. Its channel exists once the request went
// out. One that runs `allein` has no other forwarding open beside it, so the
// refusal the session reports is its own.
struct OffeneWeiterleitung {
  std::shared_ptr<KanalZustand> k;
  std::string host, herkunft;
  std::uint16_t port = 0, herkunft_port = 0;
  bool allein = false;
  bool erledigt = false;
  bool abgewiesen = false;  // refused, seen in the current pass
  std::shared_ptr<WeiterleitungsAntwort> antwort;
};

namespace {

// The reason code and description of libssh's text for a refused channel
// open, "Channel opening failure: channel <n> error (<code>) <description>";
// nothing for any other text.
std::optional<std::pair<std::uint32_t, std::string>> ablehnung_lesen(std::string_view text) {
  constexpr std::string_view anfang = "Channel opening failure: channel ";
  if (!text.starts_with(anfang)) return std::nullopt;
  text.remove_prefix(anfang.size());
  auto ziffern = [](std::string_view& t) -> std::optional<std::uint32_t> {
    std::uint64_t wert = 0;
    std::size_t n = 0;
    while (n < t.size() && n < 10 && t[n] >= '0' && t[n] <= '9') wert = wert * 10 + static_cast<std::uint64_t>(t[n++] - '0');
    if (n == 0 || wert > UINT32_MAX) return std::nullopt;
    t.remove_prefix(n);
    return static_cast<std::uint32_t>(wert);
  };
  if (!ziffern(text)) return std::nullopt;
  constexpr std::string_view mitte = " error (";
  if (!text.starts_with(mitte)) return std::nullopt;
  text.remove_prefix(mitte.size());
  const auto code = ziffern(text);
  if (!code || !text.starts_with(")")) return std::nullopt;
  text.remove_prefix(1);
  if (text.starts_with(" ")) text.remove_prefix(1);
  return std::pair{*code, std::string(text)};
}

}  // namespace

struct SchleifenKern {
  SchleifenKern(ssh_session s, std::shared_ptr<void> h, framework::KanalRef kanal, VerbindungsEinstellungen e)
      : sitzung(s), halter(std::move(h)), einstellungen(e), wecker(std::make_shared<Wecker>()),
        ausgabe(std::make_shared<Seitenausgabe>(std::move(kanal), wecker)) {}

  ssh_session sitzung;
  std::shared_ptr<void> halter;
  VerbindungsEinstellungen einstellungen;
  std::shared_ptr<Wecker> wecker;
  std::shared_ptr<Seitenausgabe> ausgabe;
  std::shared_ptr<KanalZustand> shell;  // set once, before the loop starts

  // The owner thread's own.
  std::vector<std::shared_ptr<KanalZustand>> kanaele;  // the shell first
  ssh_event ereignis = nullptr;
  ssh_counter_struct zaehler{};
  std::string grund;
  bool ende = false;
  bool getrennt = false;
  std::function<void()> beim_ende;
  std::deque<OffeneWeiterleitung> weiterleitungen;
  std::string letzte_ablehnung;  // the session's refusal text last taken

  // Requests of other threads; the flag is true while the connection lives.
  std::mutex m;
  std::deque<std::function<void(bool)>> auftraege;
  bool vorbei = false;

  // Queues a request; false once the loop has ended.
  bool auftrag(std::function<void(bool)> f) {
    {
      std::lock_guard lock(m);
      if (vorbei) return false;
      auftraege.push_back(std::move(f));
    }
    wecker->wecken();
    return true;
  }

  // Runs `f` on the owner thread and waits for its outcome.
  std::expected<void, ApiFehler> ausfuehren(std::function<std::optional<ApiFehler>()> f, SchleifenUhr::duration frist) {
    auto e = std::make_shared<Erledigt>();
    const bool angenommen = auftrag([e, f = std::move(f)](bool lebt) {
      if (!lebt) return e->melden(verbindung_unterbrochen());
      e->melden(f());
    });
    if (!angenommen) return std::unexpected(verbindung_unterbrochen());
    return e->abwarten(frist);
  }

  std::expected<void, ApiFehler> schreiben(const std::shared_ptr<KanalZustand>& k, std::string_view bytes) {
    if (bytes.empty()) return {};
    auto a = std::make_shared<Schreibauftrag>();
    a->daten.assign(bytes);
    const bool angenommen = auftrag([this, k, a](bool lebt) {
      if (!lebt || !k->kanal) return a->fertig.melden(verbindung_unterbrochen());
      k->schreiben.push_back(a);
    });
    if (!angenommen) return std::unexpected(verbindung_unterbrochen());
    auto r = a->fertig.abwarten(SCHREIBFRIST);
    if (!r) a->aufgegeben = true;
    return r;
  }

  ApiFehler fehler_der_sitzung(ssh_channel k) const {
    if (!ssh_is_connected(sitzung) || (k && ssh_channel_is_closed(k))) return verbindung_unterbrochen();
    return ssh_fehler(ssh_fehler_von(sitzung));
  }

  void laufen();
  void auftraege_ausfuehren(bool lebt);
  void schreiben_fortsetzen(KanalZustand& k);
  // Takes what libssh kept back while there was no room; `alles` takes all
  // of it, room or not.
  void nachlesen(KanalZustand& k, bool alles = false);
  bool verbunden() const {
    return ssh_is_connected(sitzung) && !(ssh_get_status(sitzung) & (SSH_CLOSED | SSH_CLOSED_ERROR));
  }
  // Disconnects (libssh frees every channel with it) and forgets the channels.
  void trennen_intern();
  void abschliessen();
  std::shared_ptr<KanalZustand> kanal_anlegen(ssh_channel c, bool shell);
  // Sends the forwarding opens that may go now and hands out the answers
  // that came.
  void weiterleitungen_pruefen();
  void weiterleitung_melden(OffeneWeiterleitung& w, std::optional<WeiterleitungsFehler> fehler);
  void kanal_aufgeben(const std::shared_ptr<KanalZustand>& k);
};

namespace {

// One packet is one block for the page. What libssh kept back while the page
// was full comes merged with the next packet and goes in blocks of at most
// LESEBLOCK.
int shell_daten(ssh_session, ssh_channel, void* data, std::uint32_t len, int, void* user) {
  auto* k = static_cast<KanalZustand*>(user);
  const auto* p = static_cast<const char*>(data);
  std::size_t genommen = 0;
  while (genommen < len) {
    const std::size_t n = std::min<std::size_t>(len - genommen, LESEBLOCK);
    if (!k->kern->ausgabe->daten(p + genommen, n)) {
      k->zurueckgehalten = true;
      break;
    }
    genommen += n;
  }
  return static_cast<int>(genommen);
}

int kanal_daten(ssh_session, ssh_channel, void* data, std::uint32_t len, int is_stderr, void* user) {
  auto* k = static_cast<KanalZustand*>(user);
  if (is_stderr && !k->fehlerausgabe) return static_cast<int>(len);
  return static_cast<int>(k->annehmen(static_cast<const char*>(data), len));
}

// What libssh still holds of a further channel's data comes before its end,
// room or not: once the channel is closed, libssh gives nothing more.
void kanal_zu(ssh_session, ssh_channel, void* user) {
  auto* k = static_cast<KanalZustand*>(user);
  if (k->shell) {
    k->kern->ende = true;
    return;
  }
  k->kern->nachlesen(*k, true);
  k->schliessen(KanalZustand::Ende::Server);
  k->beenden();
}

// The end of what the server sends on a further channel; the shell reads on.
void kanal_eof(ssh_session, ssh_channel, void* user) {
  auto* k = static_cast<KanalZustand*>(user);
  if (k->shell) return;
  k->kern->nachlesen(*k, true);
  k->schliessen();
}

void kanal_status(ssh_session, ssh_channel, int status, void* user) {
  auto* k = static_cast<KanalZustand*>(user);
  const auto n = static_cast<std::uint32_t>(status);
  if (k->shell) {
    const std::string zahl = std::to_string(n);
    k->kern->grund = text_nach_sprache("Sitzung beendet (Status " + zahl + ").", "Session ended (status " + zahl + ").");
    return;
  }
  {
    std::lock_guard lock(k->m);
    k->status = n;
    ++k->meldungen;
  }
  k->cv.notify_all();
}

int geweckt(socket_t, int, void* user) {
  static_cast<SchleifenKern*>(user)->wecker->leeren();
  return 0;
}

}  // namespace

std::shared_ptr<KanalZustand> SchleifenKern::kanal_anlegen(ssh_channel c, bool shell) {
  auto k = std::make_shared<KanalZustand>();
  k->kern = this;
  k->shell = shell;
  k->kanal = c;
  k->rueckrufe.userdata = k.get();
  k->rueckrufe.channel_data_function = shell ? shell_daten : kanal_daten;
  k->rueckrufe.channel_close_function = kanal_zu;
  k->rueckrufe.channel_eof_function = kanal_eof;
  k->rueckrufe.channel_exit_status_function = kanal_status;
  ssh_callbacks_init(&k->rueckrufe);
  ssh_set_channel_callbacks(c, &k->rueckrufe);
  kanaele.push_back(k);
  return k;
}

void SchleifenKern::auftraege_ausfuehren(bool lebt) {
  std::deque<std::function<void(bool)>> jetzt;
  {
    std::lock_guard lock(m);
    jetzt.swap(auftraege);
  }
  for (auto& a : jetzt) a(lebt);
}

void SchleifenKern::schreiben_fortsetzen(KanalZustand& k) {
  while (!k.schreiben.empty()) {
    Schreibauftrag& a = *k.schreiben.front();
    if (a.erledigt == 0 && a.aufgegeben) {
      k.schreiben.pop_front();
      continue;
    }
    const std::uint32_t fenster = ssh_channel_window_size(k.kanal);
    if (fenster == 0) return;
    const auto stueck = static_cast<std::uint32_t>(std::min<std::size_t>(a.daten.size() - a.erledigt, fenster));
    const int n = ssh_channel_write(k.kanal, a.daten.data() + a.erledigt, stueck);
    if (n == SSH_ERROR) {
      a.fertig.melden(fehler_der_sitzung(k.kanal));
      k.schreiben.pop_front();
      continue;
    }
    a.erledigt += static_cast<std::size_t>(n);
    if (a.erledigt < a.daten.size()) return;  // the window is used up, or libssh is re-keying
    a.fertig.melden();
    k.schreiben.pop_front();
  }
}

void SchleifenKern::nachlesen(KanalZustand& k, bool alles) {
  if (!k.zurueckgehalten || !k.kanal) return;
  char puffer[LESEBLOCK];
  for (int strom : {0, 1}) {
    if (!k.shell && !k.fehlerausgabe && strom == 1) break;
    for (;;) {
      if (!alles && (k.shell ? !ausgabe->platz() : k.ungelesen_geschuetzt() >= KANAL_GRENZE)) return;
      const int n = ssh_channel_read_nonblocking(k.kanal, puffer, sizeof puffer, strom);
      if (n <= 0) break;
      // What was read from libssh is kept whole: it cannot go back.
      if (k.shell) (void)ausgabe->daten(puffer, static_cast<std::size_t>(n), true);
      else (void)k.annehmen(puffer, static_cast<std::size_t>(n), true);
    }
  }
  k.zurueckgehalten = false;
}

void SchleifenKern::trennen_intern() {
  if (getrennt) return;
  getrennt = true;
  if (ereignis) {
    ssh_event_remove_fd(ereignis, wecker->fd());
    ssh_event_remove_session(ereignis, sitzung);
    ssh_event_free(ereignis);
    ereignis = nullptr;
  }
  ssh_disconnect(sitzung);
  for (auto& k : kanaele) {
    k->kanal = nullptr;
    for (auto& a : k->schreiben) a->fertig.melden(verbindung_unterbrochen());
    k->schreiben.clear();
    k->schliessen(KanalZustand::Ende::Verbindung);
    k->beenden();
  }
  for (auto& w : weiterleitungen)
    weiterleitung_melden(w, WeiterleitungsFehler{WeiterleitungsFehler::Art::Sonst, 0,
                                                 api_fehler_text(verbindung_unterbrochen())});
  weiterleitungen.clear();
  ende = true;
}

void SchleifenKern::kanal_aufgeben(const std::shared_ptr<KanalZustand>& k) {
  if (!k) return;
  if (k->kanal) {
    // libssh keeps a channel closed by us until the server's close arrives,
    // and would call back into our state then.
    ssh_remove_channel_callbacks(k->kanal, &k->rueckrufe);
    if (ssh_channel_is_open(k->kanal)) ssh_channel_close(k->kanal);
    ssh_channel_free(k->kanal);
    k->kanal = nullptr;
  }
  k->beenden();
  std::erase(kanaele, k);
}

void SchleifenKern::weiterleitung_melden(OffeneWeiterleitung& w, std::optional<WeiterleitungsFehler> fehler) {
  w.erledigt = true;
  bool behalten = false;
  {
    std::lock_guard lock(w.antwort->m);
    if (!w.antwort->fertig && !w.antwort->aufgegeben) {
      w.antwort->fertig = true;
      if (fehler) w.antwort->fehler = std::move(*fehler);
      else w.antwort->kanal = w.k;
      behalten = !fehler;
    }
  }
  w.antwort->cv.notify_all();
  if (!behalten) kanal_aufgeben(w.k);
  w.k.reset();
}

void SchleifenKern::weiterleitungen_pruefen() {
  if (weiterleitungen.empty()) return;
  bool laufend = false, allein_laeuft = false, allein_wartet = false;
  for (const auto& w : weiterleitungen) {
    laufend |= w.k != nullptr;
    allein_laeuft |= w.k && w.allein;
    allein_wartet |= !w.k && w.allein;
  }
  std::vector<OffeneWeiterleitung*> abgelehnt;
  // Asks libssh for the state of a running open; that may read further
  // packets, which can refuse opens asked about before.
  const auto pruefen = [&](OffeneWeiterleitung& w) {
    const int rc = ssh_channel_open_forward(w.k->kanal, w.host.c_str(), w.port, w.herkunft.c_str(), w.herkunft_port);
    if (rc == SSH_OK) {
      weiterleitung_melden(w, std::nullopt);
    } else if (rc != SSH_AGAIN) {
      w.abgewiesen = true;
      abgelehnt.push_back(&w);
    }
  };
  for (auto& w : weiterleitungen) {
    if (!w.k) {
      bool aufgegeben = false;
      {
        std::lock_guard lock(w.antwort->m);
        aufgegeben = w.antwort->aufgegeben;
      }
      if (aufgegeben) {
        weiterleitung_melden(w, WeiterleitungsFehler{});
        continue;
      }
      // One that runs alone starts once the others have their answers, and
      // none starts beside it or while it waits for its turn.
      if (allein_laeuft || (w.allein ? laufend : allein_wartet)) continue;
      ssh_channel c = ssh_channel_new(sitzung);
      if (!c) {
        weiterleitung_melden(w, WeiterleitungsFehler{WeiterleitungsFehler::Art::Sonst, 0,
                                                     api_fehler_text(fehler_der_sitzung(nullptr))});
        continue;
      }
      w.k = kanal_anlegen(c, false);
      laufend = true;
      allein_laeuft |= w.allein;
    }
    pruefen(w);
  }
  if (!abgelehnt.empty()) {
    // libssh keeps only the session's last error text, and each refusal
    // writes its own (it names the channel). The opens still running are
    // asked again until the text stays the same, so every refusal read so
    // far is known. The text names the refused open only when there was a
    // single one and the text is new; otherwise each refused open is tried
    // again alone.
    for (;;) {
      const std::string vorher = ssh_get_error(sitzung);
      for (auto& w : weiterleitungen)
        if (w.k && !w.erledigt && !w.abgewiesen) pruefen(w);
      if (vorher == ssh_get_error(sitzung)) break;
    }
    const std::string text = ssh_get_error(sitzung);
    const auto ablehnung = ablehnung_lesen(text);
    const bool eindeutig = abgelehnt.size() == 1 && ablehnung && text != letzte_ablehnung;
    if (ablehnung) letzte_ablehnung = text;
    for (OffeneWeiterleitung* w : abgelehnt) {
      if (!verbunden()) {
        weiterleitung_melden(*w, WeiterleitungsFehler{WeiterleitungsFehler::Art::Sonst, 0,
                                                      api_fehler_text(verbindung_unterbrochen())});
      } else if (eindeutig) {
        weiterleitung_melden(*w, WeiterleitungsFehler{WeiterleitungsFehler::Art::Abgelehnt, ablehnung->first,
                                                      ablehnung->second});
      } else if (w->allein) {
        weiterleitung_melden(*w, WeiterleitungsFehler{WeiterleitungsFehler::Art::Sonst, 0, text});
      } else {
        kanal_aufgeben(w->k);
        w->k.reset();
        w->allein = true;
        w->abgewiesen = false;
      }
    }
  }
  std::erase_if(weiterleitungen, [](const OffeneWeiterleitung& w) { return w.erledigt; });
  // Opens held back for their turn go once nothing runs any more; no packet
  // would wake the loop for them.
  if (!weiterleitungen.empty() && std::ranges::none_of(weiterleitungen, [](const auto& w) { return w.k != nullptr; }))
    wecker->wecken();
}

void SchleifenKern::laufen() {
  grund = text_nach_sprache("Verbindung beendet.", "Connection ended.");
  ssh_set_blocking(sitzung, 0);
  ssh_set_counters(sitzung, nullptr, &zaehler);
  ereignis = ssh_event_new();
  if (!ereignis || ssh_event_add_session(ereignis, sitzung) != SSH_OK ||
      ssh_event_add_fd(ereignis, wecker->fd(), POLLIN, geweckt, this) != SSH_OK)
    ende = true;
  auto naechster_keepalive = SchleifenUhr::now() + einstellungen.keepalive;
  std::uint64_t pakete = zaehler.in_packets;
  bool gefragt = false;
  int unbeantwortet = 0;
  while (!ende) {
    auftraege_ausfuehren(true);
    weiterleitungen_pruefen();
    for (std::size_t i = 0; i < kanaele.size() && !ende; ++i) {
      if (!kanaele[i]->kanal) continue;
      schreiben_fortsetzen(*kanaele[i]);
      nachlesen(*kanaele[i]);
    }
    if (ende || !verbunden()) break;
    const auto jetzt = SchleifenUhr::now();
    if (jetzt >= naechster_keepalive) {
      // Anything received since the last request counts as its answer.
      unbeantwortet = gefragt && zaehler.in_packets == pakete ? unbeantwortet + 1 : 0;
      pakete = zaehler.in_packets;
      if (unbeantwortet > einstellungen.keepalive_offen) {
        grund = text_nach_sprache("Der Server antwortet nicht mehr.", "The server no longer responds.");
        break;
      }
      // A request still waiting for its answer is only polled by the first
      // call; the second then sends a new one.
      ssh_send_keepalive(sitzung);
      ssh_send_keepalive(sitzung);
      gefragt = true;
      naechster_keepalive = jetzt + einstellungen.keepalive;
    }
    const auto warten = std::chrono::duration_cast<std::chrono::milliseconds>(naechster_keepalive - SchleifenUhr::now());
    ssh_event_dopoll(ereignis, static_cast<int>(std::max<std::int64_t>(warten.count(), 1)));
  }
  abschliessen();
}

void SchleifenKern::abschliessen() {
  {
    std::lock_guard lock(m);
    vorbei = true;
  }
  auftraege_ausfuehren(false);
  // The shell's last output, which libssh still holds after the channel
  // closed, goes to the page before its end.
  nachlesen(*shell, true);
  if (beim_ende) beim_ende();
  beim_ende = nullptr;
  trennen_intern();
  ssh_free(sitzung);
  sitzung = nullptr;
  halter.reset();
  ausgabe->meldung(meldung::Ende{grund});
  ausgabe->schliessen();
}

VerbindungsKanal::VerbindungsKanal(std::shared_ptr<SchleifenKern> kern, std::shared_ptr<KanalZustand> k)
    : kern_(std::move(kern)), k_(std::move(k)) {}

VerbindungsKanal::~VerbindungsKanal() {
  (void)kern_->auftrag([k = k_, kern = kern_.get()](bool) {
    if (k->kanal) kern->kanal_aufgeben(k);
  });
}

std::expected<void, std::string> VerbindungsKanal::schreiben(std::string_view bytes) {
  auto r = kern_->schreiben(k_, bytes);
  if (!r) return std::unexpected(api_fehler_text(r.error()));
  return {};
}

std::expected<std::size_t, std::string> VerbindungsKanal::lesen(char* ziel, std::size_t n,
                                                               std::chrono::milliseconds frist) {
  std::size_t genommen = 0;
  {
    std::unique_lock lock(k_->m);
    k_->cv.wait_for(lock, frist, [&] { return k_->ungelesen() > 0 || k_->zu; });
    if (k_->ungelesen() == 0) {
      if (k_->zu) return std::unexpected(std::string("channel closed"));
      return std::size_t{0};
    }
    genommen = std::min(n, k_->ungelesen());
    std::copy_n(k_->puffer.data() + k_->lesepos, genommen, ziel);
    k_->lesepos += genommen;
  }
  if (k_->zurueckgehalten) kern_->wecker->wecken();
  return genommen;
}

std::optional<std::uint32_t> VerbindungsKanal::exit_status() const {
  std::lock_guard lock(k_->m);
  return k_->status;
}

VerbindungsKanal::Stand VerbindungsKanal::abwarten(std::uint64_t bekannt, std::chrono::milliseconds frist) const {
  std::unique_lock lock(k_->m);
  k_->cv.wait_for(lock, frist, [&] { return k_->meldungen > bekannt; });
  return {k_->meldungen, k_->server_zu, k_->abgerissen};
}

void VerbindungsKanal::ende_senden() {
  (void)kern_->auftrag([k = k_](bool lebt) {
    if (lebt && k->kanal && ssh_channel_is_open(k->kanal)) ssh_channel_send_eof(k->kanal);
  });
}

bool VerbindungsKanal::geschlossen(std::chrono::milliseconds frist) const {
  std::unique_lock lock(k_->m);
  return k_->cv.wait_for(lock, frist, [&] { return k_->beendet; });
}

SshVerbindung::SshVerbindung(ssh_session sitzung, ssh_channel shell, std::shared_ptr<void> halter,
                             framework::KanalRef kanal, VerbindungsEinstellungen einstellungen)
    : kern_(std::make_shared<SchleifenKern>(sitzung, std::move(halter), std::move(kanal), einstellungen)) {
  kern_->shell = kern_->kanal_anlegen(shell, true);
}

SshVerbindung::~SshVerbindung() {
  if (!gestartet_) {
    kern_->trennen_intern();
    ssh_free(kern_->sitzung);
    kern_->sitzung = nullptr;
    return;
  }
  (void)kern_->auftrag([kern = kern_.get()](bool) { kern->ende = true; });
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  else thread_.join();
}

void SshVerbindung::starten(std::function<void()> beim_ende) {
  kern_->beim_ende = std::move(beim_ende);
  kern_->ausgabe->starten();
  gestartet_ = true;
  thread_ = std::thread([kern = kern_] { kern->laufen(); });
}

std::expected<void, ApiFehler> SshVerbindung::eingabe(std::string_view bytes) {
  return kern_->schreiben(kern_->shell, bytes);
}

std::expected<void, ApiFehler> SshVerbindung::groesse(std::uint32_t cols, std::uint32_t rows) {
  SchleifenKern* kern = kern_.get();
  std::shared_ptr<KanalZustand> shell = kern_->shell;
  return kern_->ausfuehren(
      [kern, shell, cols, rows]() -> std::optional<ApiFehler> {
        if (!shell->kanal) return verbindung_unterbrochen();
        if (ssh_channel_change_pty_size(shell->kanal, als_int(std::max(cols, 20u)), als_int(std::max(rows, 5u))) ==
            SSH_ERROR)
          return kern->fehler_der_sitzung(shell->kanal);
        return std::nullopt;
      },
      kern_->einstellungen.frist);
}

void SshVerbindung::trennen(std::string grund) {
  SchleifenKern* kern = kern_.get();
  auto fertig = std::make_shared<Erledigt>();
  auto ende = std::make_shared<meldung::Ende>(meldung::Ende{grund});
  const bool angenommen = kern_->auftrag([kern, fertig, ende](bool lebt) {
    if (lebt) {
      if (kern->shell->kanal) ssh_channel_close(kern->shell->kanal);
      kern->trennen_intern();
    }
    kern->ausgabe->meldung(std::move(*ende));
    fertig->melden();
  });
  // A loop that has already ended sent its own end; this one follows it.
  if (!angenommen) ssh_meldung_senden(kern_->ausgabe->kanal(), meldung::Ende{std::move(grund)});
  else (void)fertig->abwarten(kern_->einstellungen.frist);
}

std::expected<std::unique_ptr<VerbindungsKanal>, ApiFehler> SshVerbindung::kanal_oeffnen(const Anfordern& anfordern,
                                                                                        bool fehlerausgabe) {
  SchleifenKern* kern = kern_.get();
  // Shared with the request: a caller that gave up waiting leaves it behind.
  auto neu = std::make_shared<std::shared_ptr<KanalZustand>>();
  auto r = kern_->ausfuehren(
      [kern, anfordern, neu, fehlerausgabe]() -> std::optional<ApiFehler> {
        ssh_channel c = ssh_channel_new(kern->sitzung);
        if (!c) return kern->fehler_der_sitzung(nullptr);
        auto k = kern->kanal_anlegen(c, false);
        k->fehlerausgabe = fehlerausgabe;
        // The opening waits for the server's answers, within the session's time limit.
        ssh_set_blocking(kern->sitzung, 1);
        auto ok = anfordern(kern->sitzung, c);
        ssh_set_blocking(kern->sitzung, 0);
        if (!ok) {
          kern->kanal_aufgeben(k);
          return ok.error();
        }
        *neu = std::move(k);
        return std::nullopt;
      },
      kern_->einstellungen.frist * 3);
  if (!r) return std::unexpected(r.error());
  return std::make_unique<VerbindungsKanal>(kern_, std::move(*neu));
}

}  // namespace kv::ssh

namespace kv::ssh {

std::expected<std::unique_ptr<VerbindungsKanal>, WeiterleitungsFehler> SshVerbindung::weiterleitung_oeffnen(
    const std::string& host, std::uint16_t port, const std::string& herkunft, std::uint16_t herkunft_port,
    std::optional<std::chrono::milliseconds> frist) {
  auto antwort = std::make_shared<WeiterleitungsAntwort>();
  const auto unterbrochen = [] {
    return WeiterleitungsFehler{WeiterleitungsFehler::Art::Sonst, 0, api_fehler_text(verbindung_unterbrochen())};
  };
  SchleifenKern* kern = kern_.get();
  OffeneWeiterleitung w{nullptr, host, herkunft, port, herkunft_port, false, false, false, antwort};
  const bool angenommen = kern_->auftrag([kern, w, unterbrochen](bool lebt) mutable {
    if (lebt) return kern->weiterleitungen.push_back(std::move(w));
    kern->weiterleitung_melden(w, unterbrochen());
  });
  if (!angenommen) return std::unexpected(unterbrochen());
  std::unique_lock lock(antwort->m);
  const auto beantwortet = [&] { return antwort->fertig; };
  if (!frist) {
    antwort->cv.wait(lock, beantwortet);
  } else if (!antwort->cv.wait_for(lock, *frist, beantwortet)) {
    antwort->aufgegeben = true;
    kern_->wecker->wecken();
    return std::unexpected(WeiterleitungsFehler{WeiterleitungsFehler::Art::Zeitueberschreitung, 0, {}});
  }
  if (!antwort->kanal) return std::unexpected(antwort->fehler);
  return std::make_unique<VerbindungsKanal>(kern_, std::move(antwort->kanal));
}

}  // namespace kv::ssh
