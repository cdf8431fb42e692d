/*
 * Checks how opening a connection fails on the loopback address: a connect that gets no answer
 * must end at the caller's deadline, and a closed port must be reported as refused.
 */
#include "mail/tls_strom.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/voller_lauscher.hpp"

namespace kv::mail {
namespace {

TEST(TlsStrom, AConnectThatIsNeverAnsweredEndsAtItsDeadline) {
  testing::VollerLauscher voll;
  for (bool mit_tls : {false, true}) {
    auto s = mit_tls ? TlsStrom::oeffnen("127.0.0.1", voll.port, std::chrono::milliseconds(300))
                     : TlsStrom::oeffnen_klar("127.0.0.1", voll.port, std::chrono::milliseconds(300));
    // Passes only when opening failed, and it must be an ASSERT because the next lines read
    // s.error(), which needs an object without a value.
    ASSERT_FALSE(s) << mit_tls;
    EXPECT_EQ(s.error().schritt, TlsOeffnenFehler::Schritt::Verbindung);
    EXPECT_EQ(s.error().ursache, "timed out");
  }
}

TEST(TlsStrom, AClosedPortIsRefusedAtOnce) {
  testing::VollerLauscher frei;
  const std::uint16_t port = frei.port;
  ::close(frei.lauscher);
  frei.lauscher = -1;
  auto s = TlsStrom::oeffnen_klar("127.0.0.1", port, std::chrono::seconds(60));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().ursache, "Connection refused");
}

}  // namespace
}  // namespace kv::mail
