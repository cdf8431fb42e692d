/*
 * Exercises the upload list in three ways. The progress tick runs on its own thread against a
 * clock that the test moves by hand, so the expected speeds are exact numbers. A request of the
 * HTTP client is stopped while a loopback peer withholds its answer. Entries that are no regular
 * files go through scheduler and worker with a real session, and the test polls the list until
 * none is unfinished. The helpers and the list are shared between threads, so their state is read
 * under their mutexes or after a join.
 */
#include "uploads/liste.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <tuple>
#include <thread>

#include <gtest/gtest.h>

#include "api/sitzung.hpp"
#include "http/http.hpp"
#include "testing/hilfen.hpp"
#include "testing/sonder_ordner.hpp"

namespace {

using namespace std::chrono_literals;

// A clock that stands still until the test lets one wait end; every wait the
// tick asks for is recorded.
struct Schrittuhr {
  std::mutex m;
  std::condition_variable_any cv;
  std::chrono::steady_clock::time_point jetzt{};
  std::vector<std::chrono::milliseconds> gewartet;
  // Steps granted by the test and not yet used up by a wait.
  int frei = 0;

  void einsetzen(kv::uploads::UploadUhr& uhr) {
    uhr.jetzt = [this] {
      std::lock_guard lock(m);
      return jetzt;
    };
    uhr.warten = [this](std::stop_token stop, std::chrono::milliseconds d) {
      std::unique_lock lock(m);
      gewartet.push_back(d);
      cv.notify_all();
      // On a stop this returns the predicate's value: false while no step is granted, which ends
      // the loop of fortschritt_takt.
      if (!cv.wait(lock, stop, [&] { return frei > 0; })) return false;
      --frei;
      // Time moves by exactly the wait asked for, so one tick measures 0.5 s, however long the
      // test thread took.
      jetzt += d;
      return true;
    };
  }
  // Ends one wait and returns once the tick asks for the next.
  void schritt() {
    std::unique_lock lock(m);
    // Counted under the same lock that grants the step, so the next wait can't slip in before the
    // count. Once that wait is recorded, the tick has already updated the entry, and the caller
    // may check it.
    const std::size_t vorher = gewartet.size();
    ++frei;
    cv.notify_all();
    cv.wait(lock, [&] { return gewartet.size() > vorher; });
  }
  void erste_abwarten() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return !gewartet.empty(); });
  }
};

TEST(UploadListe, ProgressTicksAtOnceAndThenEvery500MillisecondsOfItsClock) {
  auto l = std::make_shared<kv::uploads::UploadListe>();
  kv::uploads::UploadEintrag e;
  e.id = 7;
  e.size = 1'000'000;
  e.state = kv::uploads::UploadStatus::Running;
  l->eintraege.push_back(e);
  Schrittuhr uhr;
  uhr.einsetzen(l->uhr);
  std::atomic<std::uint64_t> gesendet{0};
  auto stand = [&] {
    std::lock_guard lock(l->mutex);
    return std::pair(l->eintraege[0].sent, l->eintraege[0].speed);
  };

  std::jthread takt([&](std::stop_token stop) { kv::uploads::fortschritt_takt(*l, 7, gesendet, stop); });
  uhr.erste_abwarten();
  // The first tick runs before any wait: no bytes and no elapsed time must give speed 0, not a
  // division by zero.
  EXPECT_EQ(stand(), (std::pair<std::uint64_t, std::uint64_t>(0, 0)));
  struct Fall {
    std::uint64_t zaehler, sent, speed;
  };
  // Speed is the bytes since the last tick per second of the clock; sent never passes the size.
  const Fall faelle[] = {{250'000, 250'000, 500'000}, {250'000, 250'000, 0}, {2'000'000, 1'000'000, 3'500'000}};
  // Traced with 0.5 s a step: 250,000 new bytes give 500,000 per second; an unchanged counter
  // gives 0; going from 250,000 to 2,000,000 adds 1,750,000 and gives 3,500,000, while sent is cut
  // to the size of 1,000,000.
  for (const auto& f : faelle) {
    gesendet = f.zaehler;
    uhr.schritt();
    EXPECT_EQ(stand(), std::pair(f.sent, f.speed)) << f.zaehler;
  }
  // An entry no longer running is left as it is.
  {
    std::lock_guard lock(l->mutex);
    l->eintraege[0].state = kv::uploads::UploadStatus::Canceled;
  }
  gesendet = 3'000'000;
  uhr.schritt();
  EXPECT_EQ(stand().first, 1'000'000u);

  takt.request_stop();
  // The join comes before uhr.m is taken, because the ending wait needs that mutex to return.
  takt.join();
  std::lock_guard lock(uhr.m);
  EXPECT_EQ(uhr.gewartet, std::vector<std::chrono::milliseconds>(uhr.gewartet.size(), 500ms));
  // One wait follows the immediate first tick and one follows each of the four steps: three cases
  // and the canceled entry.
  EXPECT_EQ(uhr.gewartet.size(), 5u);
}

}  // namespace

namespace {

// A loopback peer that takes one connection and then never answers: it reads
// what comes (or, with lesen false, nothing) until the client closes.
class StummerPeer {
 public:
  explicit StummerPeer(bool lesen) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // The zeroed address asks for port 0, so the kernel picks a free port, and getsockname reads
    // it back for url().
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      ADD_FAILURE() << "no loopback socket";
    port_ = ntohs(a.sin_port);
    faden_ = std::thread([this, lesen] {
      const int c = ::accept(fd_, nullptr, nullptr);
      char puffer[65536];
      while (lesen) {
        const ssize_t r = ::recv(c, puffer, sizeof puffer, 0);
        // The client's close and a receive error both count as the end of the connection.
        if (r <= 0) break;
        std::lock_guard lock(m_);
        empfangen_.append(puffer, static_cast<std::size_t>(r));
        cv_.notify_all();
      }
      std::unique_lock lock(m_);
      geschlossen_ = lesen;
      cv_.notify_all();
      // Holds the connection open until the destructor, so the client sees neither an answer nor a
      // close from this side.
      cv_.wait(lock, [&] { return ende_; });
      ::close(c);
    });
  }
  ~StummerPeer() {
    {
      std::lock_guard lock(m_);
      ende_ = true;
    }
    // Wakes a thread that is done with its connection. The shutdown after it makes a pending
    // accept return when no client ever came, so the join can end.
    cv_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    faden_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hoch"; }
  // The condition runs under m_ with the bytes received so far and the closed flag, so it must not
  // call back into the peer.
  void warten_auf(const std::function<bool(const std::string&, bool)>& bedingung) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return bedingung(empfangen_, geschlossen_); });
  }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  std::string empfangen_;
  bool geschlossen_ = false, ende_ = false;
  std::thread faden_;
};

// A stop ends the upload's request at once, not when the peer answers: the
// peer holds the whole body without a reply, or reads nothing at all while
// the body is still coming.
TEST(UploadListe, AStopEndsTheRequestWithoutWaitingForThePeer) {
  for (const bool peer_liest : {true, false}) {
    SCOPED_TRACE(peer_liest ? "peer holds the whole body" : "peer reads nothing");
    StummerPeer peer(peer_liest);
    kv::http::ClientKonfig konfig;
    konfig.nur_https = false;
    konfig.lesen.reset();
    auto client = kv::http::Client::bauen(konfig);
    ASSERT_TRUE(client);
    // Three bytes are sent at once, leaving the client waiting for the reply. 256 << 20 is
    // 268,435,456 bytes, far more than the socket buffers take, so that body is still under way at
    // the stop.
    const std::uint64_t laenge = peer_liest ? 3 : 256u << 20;
    std::atomic<std::uint64_t> gelesen{0};
    kv::http::Anfrage a;
    a.methode = "POST";
    a.url = peer.url();
    a.quelle = kv::http::KoerperQuelle{laenge, [&](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
                                         std::fill(ziel.begin(), ziel.end(), 'x');
                                         gelesen += ziel.size();
                                         return ziel.size();
                                       }};
    std::stop_source stop;
    std::expected<kv::http::Antwort, std::string> ergebnis;
    std::thread anfrage([&] { ergebnis = client->senden(a, stop.get_token()); });
    // The stop must come in the intended phase: after the blank line and all three body bytes have
    // arrived, or once 1 MiB has been drawn from the source.
    if (peer_liest)
      peer.warten_auf([](const std::string& e, bool) { return e.ends_with("\r\n\r\nxxx"); });
    else
      while (gelesen < (1u << 20)) std::this_thread::sleep_for(1ms);
    stop.request_stop();
    // The request thread writes ergebnis, so it is read only after this join.
    anfrage.join();
    ASSERT_FALSE(ergebnis);
    EXPECT_EQ(ergebnis.error(), "request canceled");
    if (!peer_liest) {
      EXPECT_LT(gelesen.load(), laenge);
    }
    if (peer_liest) peer.warten_auf([](const std::string&, bool zu) { return zu; });  // the connection went
  }
}

}  // namespace

namespace {

TEST(UploadListe, AnEntryThatIsNoRegularFileEndsInAnErrorWithoutWaiting) {
  kv::testing::SonderOrdner s;
  auto sitzung = kv::api::sitzung_bauen();
  ASSERT_TRUE(sitzung) << sitzung.error();
  auto l = std::make_shared<kv::uploads::UploadListe>();
  // Without a session upload_naechster would leave the entries queued.
  l->sitzung = *sitzung;
  // A FIFO and /dev/null can be opened without waiting and fail the S_ISREG test; opening a socket
  // fails with ENXIO, which is mapped to the same message.
  const std::filesystem::path pfade[] = {s.w / "a-fifo", s.w / "c-socket", s.w / "d-geraet", "/dev/null"};
  for (const auto& p : pfade) {
    kv::uploads::UploadEintrag e;
    e.id = l->naechste_id++;
    e.name = p.filename().string();
    e.lokal = p.string();
    e.ziel = kv::api::UploadPersoenlich{"/Persoenlich"};
    l->eintraege.push_back(std::move(e));
  }
  // Starts just the first entry; each worker starts the next when it has recorded its outcome, so
  // one that hangs leaves the rest queued.
  kv::uploads::upload_naechster(l);
  auto alle_fertig = [&] {
    std::lock_guard lock(l->mutex);
    return std::none_of(l->eintraege.begin(), l->eintraege.end(), [](const auto& e) { return e.unfertig(); });
  };
  for (int i = 0; i < 1000 && !alle_fertig(); ++i) std::this_thread::sleep_for(10ms);
  if (!alle_fertig()) {
    ADD_FAILURE() << "the upload waits on the FIFO";
    // Opening the write end releases a reader stuck in open. O_NONBLOCK makes this call fail
    // instead of hanging when there is no reader.
    const int schreiber = ::open((s.w / "a-fifo").c_str(), O_WRONLY | O_NONBLOCK);  // lets the old wait end
    if (schreiber >= 0) ::close(schreiber);
    for (int i = 0; i < 1000 && !alle_fertig(); ++i) std::this_thread::sleep_for(10ms);
  }
  std::lock_guard lock(l->mutex);
  for (const auto& e : l->eintraege) {
    EXPECT_EQ(e.state, kv::uploads::UploadStatus::Error) << e.name;
    EXPECT_EQ(e.message, "Keine gewöhnliche Datei.") << e.name;
  }
}

}  // namespace
