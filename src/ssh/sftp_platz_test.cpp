/*
 * Runs the slot against a scripted stream that answers in the SFTP wire format and checks when the
 * slot keeps its client and when it opens another. Test and stream share one flag that plays the
 * closed channel; the opener clears it again, so a reopened client starts on a working stream.
 */
#include "ssh/sftp_platz.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ssh/draht.hpp"

namespace kv::ssh {
namespace {

// A server that speaks version 3 and answers every request with "No such
// file", until its channel is closed.
class SkriptStrom final : public SftpStrom {
 public:
  explicit SkriptStrom(std::shared_ptr<std::atomic<bool>> zu) : zu_(std::move(zu)) {}
  std::expected<void, std::string> schreiben(std::string_view bytes) override {
    if (*zu_) return std::unexpected(std::string("channel closed"));
    DrahtLeser l(bytes);
    l.zahl();
    const auto typ = l.byte();
    DrahtSchreiber antwort;
    if (typ == 1) {
      // Length 5 is the type byte plus the four bytes of the version number.
      antwort.zahl(5).byte(2).zahl(3);
    } else {
      DrahtSchreiber rumpf;
      // The request id is read from the packet and sent back, since the client matches replies by
      // it.
      rumpf.byte(101).zahl(*l.zahl()).zahl(2).feld("No such file").feld("");
      antwort.feld(rumpf.text());
    }
    warte_ += antwort.text();
    return {};
  }
  std::expected<std::size_t, std::string> lesen(char* ziel, std::size_t n, std::chrono::milliseconds) override {
    if (*zu_) return std::unexpected(std::string("channel closed"));
    n = std::min(n, warte_.size());
    warte_.copy(ziel, n);
    warte_.erase(0, n);
    return n;
  }

 private:
  std::shared_ptr<std::atomic<bool>> zu_;
  std::string warte_;
};

TEST(SftpPlatz, FirstUsesShareOneClientAndAClosedChannelIsReopened) {
  SftpPlatz platz;
  std::atomic<int> geoeffnet = 0;
  auto zu = std::make_shared<std::atomic<bool>>(false);
  const SftpPlatz::Oeffnen oeffnen = [&]() -> std::expected<std::unique_ptr<SftpClient>, ApiFehler> {
    ++geoeffnet;
    *zu = false;
    auto c = SftpClient::starten(std::make_unique<SkriptStrom>(zu));
    if (!c) return std::unexpected(ApiFehler::other("start"));
    return std::move(*c);
  };
  // Declared outside the block whose end joins both threads, so the checks below read finished
  // results.
  std::shared_ptr<SftpClient> a, b;
  {
    std::jthread t1([&] { a = platz.holen(oeffnen).value_or(nullptr); });
    std::jthread t2([&] { b = platz.holen(oeffnen).value_or(nullptr); });
  }
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(geoeffnet, 1);

  EXPECT_FALSE(a->stat("/fehlt"));  // a failed request keeps the client
  EXPECT_EQ(platz.holen(oeffnen).value_or(nullptr), a);

  *zu = true;
  // The closed flag makes the stream's calls fail, which turns the answer from a refused request
  // into an I/O error.
  EXPECT_EQ(a->stat("/x").error().art, SftpFehler::Art::Io);
  auto neu = platz.holen(oeffnen);
  ASSERT_TRUE(neu);
  EXPECT_NE(*neu, a);
  EXPECT_EQ(geoeffnet, 2);
  EXPECT_TRUE((*neu)->offen());
}

}  // namespace
}  // namespace kv::ssh
