#pragma once
// The way of the page channels of one page load to that page: every send is
// queued in one stream for all channels of the page, in send order; the main
// thread hands what has gathered to the page as one batch; a batch counts as
// on its way until the page has taken it. A sender waits while too much is on
// its way or queued, so a flooding sender goes at the page's pace instead of
// filling memory. Closing (window gone, page loaded anew) fails every later
// send and wakes every waiting sender.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "framework/seitenkanal.hpp"

namespace kv::framework {

class Kanalversand : public std::enable_shared_from_this<Kanalversand> {
 public:
  struct Grenzen {
    // Bytes queued and on their way together before a sender waits; one
    // message larger than this goes alone.
    std::size_t unterwegs = 2u << 20;
    // The longest a sender waits for room; a page that takes nothing for so
    // long counts as gone for that channel.
    std::chrono::milliseconds warten = std::chrono::seconds(30);
  };
  // Runs work later on the main thread.
  using Planen = std::function<void(std::function<void()>)>;
  // Hands a batch to the page on the main thread. The batch is `vorsatz`, a
  // JavaScript array literal [N, "json text", N, "json text", …,] and
  // `nachsatz`; `angenommen` must be called once (on any thread) when the page
  // has taken it or it failed.
  using Zustellen = std::function<void(std::string stapel, std::function<void()> angenommen)>;

  // Build it on the main thread (a send from there never waits: the page's
  // acceptances come back on that thread).
  Kanalversand(Planen planen, Zustellen zustellen, std::string vorsatz, std::string nachsatz, Grenzen grenzen);
  Kanalversand(Planen planen, Zustellen zustellen, std::string vorsatz, std::string nachsatz)
      : Kanalversand(std::move(planen), std::move(zustellen), std::move(vorsatz), std::move(nachsatz), Grenzen{}) {}

  // Queues one JSON text for channel N. False when closed, or when no room
  // came within the time limit.
  bool senden(std::uint64_t nummer, std::string_view json_text);
  void schliessen();
  bool offen() const;

  // Channel N of this page: once a send has failed, every later one fails too
  // (what reaches the page is always the channel's messages up to a point).
  KanalRef kanal(std::uint64_t nummer);

  // For tests: bytes queued, bytes on their way, senders waiting for room.
  struct Stand {
    std::size_t gepuffert = 0;
    std::size_t unterwegs = 0;
    int wartend = 0;
  };
  Stand stand() const;

 private:
  void abschicken();

  Planen planen_;
  Zustellen zustellen_;
  const std::string vorsatz_, nachsatz_;
  const Grenzen grenzen_;
  const std::thread::id haupt_;
  mutable std::mutex mutex_;
  std::condition_variable platz_;
  bool offen_ = true;
  bool geplant_ = false;
  std::string stapel_;  // the next batch, from vorsatz_ on (empty: nothing queued)
  std::size_t unterwegs_ = 0;
  int wartend_ = 0;
};

}  // namespace kv::framework
