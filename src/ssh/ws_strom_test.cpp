/*
 * Checks the byte stream and the pump against a scripted connection instead of a real gateway.
 * `Skript` plays both source and sink: it hands out prepared items, records what is sent and notes
 * whether the closing handshake was run. The `WsStrom` tests call it directly on one thread; the
 * `StromPumpe` tests go through `PumpenLauf`, which puts a pump on one end of a socket pair and
 * plays the SSH side on the other. There the tests wait on the sink or on the socket's end, not on
 * fixed times.
 */
#include "ssh/ws_strom.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kv::ssh {
namespace {

using A = WsEingang::Art;

WsEingang binaer(std::string d) { return {A::Binaer, std::move(d), std::nullopt}; }
// Leaves `daten` empty, so that only items made by `binaer` add bytes to an expected stream.
WsEingang art(A a, std::optional<std::string> text = std::nullopt) { return {a, {}, std::move(text)}; }

// A message stream played from a script. Past its end the source waits
// until it is cut (then: end of stream); the sink records every message.
class Skript final : public NachrichtenQuelle, public NachrichtenSenke {
 public:
  explicit Skript(std::vector<WsEingang> eingaenge = {}) : eingaenge_(eingaenge.begin(), eingaenge.end()) {}

  WsEingang naechste() override {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so a call that is still waiting for an item shows up in `genommen`
    // too.
    ++genommen_;
    cv_.wait(lock, [this] { return !eingaenge_.empty() || abgebrochen_; });
    // Items still queued are handed out even after a cut; the end comes only once the script is
    // used up.
    if (eingaenge_.empty()) return art(A::Ende);
    WsEingang e = std::move(eingaenge_.front());
    eingaenge_.pop_front();
    return e;
  }
  std::expected<void, std::string> binaer_senden(std::span<const char> d) override {
    std::lock_guard lock(mutex_);
    // A failing send is not recorded, so `gesendet` holds only messages that counted as sent.
    if (senden_fehler_) return std::unexpected(*senden_fehler_);
    gesendet_.emplace_back(d.begin(), d.end());
    // The source's wait and `gesendet_warten` share `cv_`. Waking a single waiter could pick the
    // wrong one and leave the other asleep.
    cv_.notify_all();
    return {};
  }
  // Cuts the source as a closed connection would, which releases a waiting `naechste`.
  // `geschlossen_` is what tells this orderly close from a plain `abbrechen`.
  void schliessen() override {
    std::lock_guard lock(mutex_);
    geschlossen_ = true;
    abgebrochen_ = true;
    cv_.notify_all();
  }
  void abbrechen() {
    std::lock_guard lock(mutex_);
    abgebrochen_ = true;
    cv_.notify_all();
  }

  void dazu(WsEingang e) {
    std::lock_guard lock(mutex_);
    eingaenge_.push_back(std::move(e));
    cv_.notify_all();
  }
  void senden_scheitert(std::string text) { senden_fehler_ = std::move(text); }
  int genommen() {
    std::lock_guard lock(mutex_);
    return genommen_;
  }
  std::vector<std::string> gesendet() {
    std::lock_guard lock(mutex_);
    return gesendet_;
  }
  // Waits until the sent bytes add up to n.
  std::vector<std::string> gesendet_warten(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] {
      std::size_t summe = 0;
      for (const auto& g : gesendet_) summe += g.size();
      return summe >= n;
    });
    return gesendet_;
  }
  bool geschlossen() {
    std::lock_guard lock(mutex_);
    return geschlossen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<WsEingang> eingaenge_;
  std::vector<std::string> gesendet_;
  std::optional<std::string> senden_fehler_;
  int genommen_ = 0;
  bool abgebrochen_ = false;
  bool geschlossen_ = false;
};

using Antwort = std::expected<std::size_t, StromFehler>;

// Repeats only every 251 bytes: 0, 7, 14 up to 245, then 1. Neither 4096 nor 65536 is a multiple
// of 251, so a chunk lost or repeated at those sizes changes the bytes and is noticed.
std::string muster(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 % 251);
  return s;
}

// Reads with a buffer of `groesse` until the stream ends or fails; the sizes
// of the reads and the bytes.
struct Gelesen {
  std::vector<std::size_t> stuecke;
  std::string bytes;
  std::optional<StromFehler> fehler;
};
// `groesse` must be above 0, because `lesen` answers 0 for an empty buffer and the loop would take
// that for the end.
Gelesen alles_lesen(WsStrom& s, std::size_t groesse) {
  Gelesen g;
  std::vector<char> puffer(groesse);
  for (;;) {
    auto n = s.lesen(puffer);
    if (!n) {
      g.fehler = n.error();
      return g;
    }
    if (*n == 0) return g;
    g.stuecke.push_back(*n);
    g.bytes.append(puffer.data(), *n);
  }
}

TEST(WsStrom, AMessageIsHandedOutInReadsOfTheCallersSizeBeforeTheNextIsTaken) {
  const std::string nachricht = muster(10000);
  Skript q({binaer(nachricht)});
  WsStrom s(q, q);
  std::vector<char> puffer(4096);
  std::vector<std::size_t> stuecke;
  std::string bytes;
  // Three reads empty the message: 4096 + 4096 + 1808 = 10000. The third one drains it without
  // asking for another; if it did ask, it would wait forever, as the script is empty and not cut.
  for (int i = 0; i < 3; ++i) {
    auto n = s.lesen(puffer);
    ASSERT_TRUE(n);
    stuecke.push_back(*n);
    bytes.append(puffer.data(), *n);
    EXPECT_EQ(q.genommen(), 1) << "read " << i << " took another message";
  }
  EXPECT_EQ(stuecke, (std::vector<std::size_t>{4096, 4096, 1808}));
  EXPECT_EQ(bytes, nachricht);
  // The next read takes the next message only now.
  q.dazu(binaer("xy"));
  auto n = s.lesen(puffer);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(puffer.data(), *n), "xy");
  EXPECT_EQ(q.genommen(), 2);
}

TEST(WsStrom, OnlyBinaryMessagesCarryTheStreamAndTheEndsAreKept) {
  struct Fall {
    std::string name;
    std::vector<WsEingang> skript;
    std::vector<std::size_t> stuecke;  // read with 8-byte buffer
    std::optional<StromFehler> fehler;  // none: end of stream
  };
  // With 8-byte reads the ten bytes of "defghijklm" arrive as 8 and 2. A read never joins two
  // messages, which is why "abc" stays a read of 3 although five more bytes would fit.
  const std::vector<Fall> faelle = {
      {"empty message skipped", {binaer(""), binaer("abc"), binaer(""), art(A::Ende)}, {3}, std::nullopt},
      {"text, ping and pong dropped",
       {binaer("abc"), art(A::Text), binaer("defghijklm"), art(A::Ping), art(A::Pong), binaer("n"), art(A::Ende)},
       {3, 8, 2, 1},
       std::nullopt},
      {"close with a reason", {binaer("ab"), art(A::Schliessen, "wartung")}, {2},
       StromFehler{StromFehler::Art::Abgebrochen, "wartung"}},
      {"close without a frame", {art(A::Schliessen)}, {}, StromFehler{StromFehler::Art::Abgebrochen, ""}},
      {"failure", {binaer("ab"), art(A::Fehler, "tls: bad record mac")}, {2},
       StromFehler{StromFehler::Art::Andere, "tls: bad record mac"}},
  };
  for (const auto& f : faelle) {
    Skript q(f.skript);
    WsStrom s(q, q);
    Gelesen g = alles_lesen(s, 8);
    EXPECT_EQ(g.stuecke, f.stuecke) << f.name;
    EXPECT_EQ(g.fehler, f.fehler) << f.name;
    std::string erwartet;
    // Text, ping, pong and end items have empty `daten`, so the plain sum over the script is the
    // stream the reader should see.
    for (const auto& e : f.skript) erwartet += e.daten;
    EXPECT_EQ(g.bytes, erwartet) << f.name;
    // Afterwards every read is the end of the stream, the source untouched.
    const int genommen = q.genommen();
    // Gives the source something to hand out. If the stream forgot that it had ended, the next
    // read would return these bytes instead of 0.
    q.dazu(binaer("spaet"));
    std::vector<char> puffer(8);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(s.lesen(puffer), Antwort(0)) << f.name;
    EXPECT_EQ(q.genommen(), genommen) << f.name;
  }
}

TEST(WsStrom, AWriteSendsOneMessageOfAtMost64KiB) {
  Skript q;
  WsStrom s(q, q);
  const std::string daten = muster(100000);
  std::span<const char> rest(daten);
  std::vector<std::size_t> antworten;
  // The first call takes 65536 of the 100000 bytes, the second the remaining 34464; the caller
  // moves on by the returned count.
  while (!rest.empty()) {
    auto n = s.schreiben(rest);
    ASSERT_TRUE(n);
    antworten.push_back(*n);
    rest = rest.subspan(*n);
  }
  EXPECT_EQ(antworten, (std::vector<std::size_t>{65536, 34464}));
  const auto gesendet = q.gesendet();
  ASSERT_EQ(gesendet.size(), 2u);
  EXPECT_EQ(gesendet[0].size(), 65536u);
  EXPECT_EQ(gesendet[0] + gesendet[1], daten);
  // Zero bytes go out as an empty message.
  EXPECT_EQ(s.schreiben({}), Antwort(0));
  EXPECT_EQ(q.gesendet().size(), 3u);
  EXPECT_EQ(q.gesendet().back(), "");

  q.senden_scheitert("Operation canceled");
  EXPECT_EQ(s.schreiben(daten).error(), (StromFehler{StromFehler::Art::Andere, "Operation canceled"}));
}

// The pump between a socket pair and a scripted stream: what the SSH side
// reads and what the gateway gets.
struct PumpenLauf {
  // Declared before `pumpe`, which keeps references to it, and so destroyed after it.
  Skript q;
  int ssh = -1;
  std::unique_ptr<StromPumpe> pumpe;

  explicit PumpenLauf(std::vector<WsEingang> skript) : q(std::move(skript)) {
    int paar[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paar), 0);
    ssh = paar[0];
    // The pump owns `paar[1]` and closes it; this struct closes only `ssh`.
    pumpe = std::make_unique<StromPumpe>(paar[1], q, q, [this] { q.abbrechen(); });
  }
  ~PumpenLauf() {
    pumpe.reset();
    ::close(ssh);
  }
  // Everything the SSH side reads until the end of its socket.
  std::string bis_zum_ende() {
    std::string out;
    char puffer[4096];
    for (;;) {
      // Bytes already queued in the socket are delivered before the end is reported, so a shutdown
      // by the pump does not cut off what it wrote earlier.
      const ssize_t n = ::recv(ssh, puffer, sizeof puffer, 0);
      if (n <= 0) return out;
      out.append(puffer, static_cast<std::size_t>(n));
    }
  }
};

TEST(StromPumpe, TheSshSideReadsTheMessagesAndSeesTheEnd) {
  // Larger than one pump buffer, so it crosses in two reads of 65536 and 4464 bytes.
  const std::string gross = muster(70000);
  // An orderly end, a Close and a failure take different ways through the pump, yet the SSH side
  // sees the same thing: all the bytes, then the end of its socket.
  for (const auto& ende : {art(A::Ende), art(A::Schliessen, "weg"), art(A::Fehler, "kaputt")}) {
    PumpenLauf lauf({binaer("SSH-2.0-x\r\n"), art(A::Text), binaer(""), binaer(gross), ende});
    EXPECT_EQ(lauf.bis_zum_ende(), "SSH-2.0-x\r\n" + gross);
  }
}

TEST(StromPumpe, BytesFromTheSshSideGoOutInMessagesOfAtMost64KiBAndItsEndClosesTheConnection) {
  PumpenLauf lauf({});
  const std::string daten = muster(200000);
  std::thread schreiber([&] {
    std::span<const char> rest(daten);
    while (!rest.empty()) {
      const ssize_t n = ::send(lauf.ssh, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest = rest.subspan(static_cast<std::size_t>(n));
    }
    ::shutdown(lauf.ssh, SHUT_WR);
  });
  // Returns once 200000 bytes have reached the sink, however the socket divided them. Lost bytes
  // would show as a test that never finishes.
  const auto gesendet = lauf.q.gesendet_warten(daten.size());
  schreiber.join();
  std::string zusammen;
  for (const auto& g : gesendet) {
    EXPECT_LE(g.size(), WS_NACHRICHT_MAX);
    EXPECT_FALSE(g.empty());
    zusammen += g;
  }
  EXPECT_EQ(zusammen, daten);
  // The end of the SSH side's writing is the closing handshake, and the
  // reading side of the pump ends with it.
  EXPECT_EQ(lauf.bis_zum_ende(), "");
  // Certain by now: the pump's reading side ends only after `schliessen` has cut the source, and
  // that call sets `geschlossen_` under the same lock.
  EXPECT_TRUE(lauf.q.geschlossen());
}

TEST(StromPumpe, AFailedSendEndsBothSides) {
  PumpenLauf lauf({});
  // Set before the bytes are written, so that the first message the pump tries to send already
  // fails.
  lauf.q.senden_scheitert("Broken pipe");
  ASSERT_EQ(::send(lauf.ssh, "abc", 3, MSG_NOSIGNAL), 3);
  EXPECT_EQ(lauf.bis_zum_ende(), "");
  // After a failed send the pump calls `abbrechen` and skips the handshake.
  EXPECT_FALSE(lauf.q.geschlossen());
}

TEST(StromPumpe, StoppingAPumpThatWaitsOnBothSidesEnds) {
  // Nothing arrives from either side; the destructor must still return.
  PumpenLauf lauf({});
  // The shutdown in the destructor wakes the sender, whose `schliessen` cuts the script and
  // thereby releases the receiver. The reset in `~PumpenLauf` then finds no pump left.
  lauf.pumpe.reset();
  EXPECT_TRUE(lauf.q.geschlossen());
}

}  // namespace
}  // namespace kv::ssh
