// The one-time code of an integration against oathtool at the same second,
// with the clock offset the service measured (applied from 3 seconds on), and
// the refusals before any code is made.
#include <gtest/gtest.h>

#include <chrono>

#include "api/sitzung.hpp"
#include "integ_hilfen.hpp"
#include "integrationen/fuellen.hpp"
#include "integrationen/texte.hpp"
#include "totp/totp_schluessel.hpp"

namespace kvtest::integ_totp {
namespace {

using namespace kvtest::integ_h;
namespace texte = kv::integrationen::texte;

// Whole seconds since the Unix epoch, fractions cut off. Two equal readings around a call mean it
// ran within one second, which the comparison with oathtool below depends on.
std::int64_t jetzt() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Sets the process-wide clock offset for one scope and clears it on leaving, so the next loop
// round or test does not inherit it. No value means "not measured": gemessen is then false and
// sekunden 0.
struct Abweichung {
  explicit Abweichung(std::optional<std::int64_t> s) {
    kv::api::uhr_abweichung.sekunden = s.value_or(0);
    kv::api::uhr_abweichung.gemessen = s.has_value();
  }
  ~Abweichung() {
    kv::api::uhr_abweichung.gemessen = false;
    kv::api::uhr_abweichung.sekunden = 0;
  }
};

// Each offset is tried with each key form: a bare Base32 secret with the defaults, then otpauth
// addresses that change algorithm, digits and period. The vault entry is rewritten for every case,
// so the command reads its key from there.
TEST(IntegTotp, CodeEqualsOathtoolAtTheSameSecondWithTheOffsetFromThreeSeconds) {
  IntegUmfeld u;
  const auto m = session_manifest();
  struct Fall {
    std::string otp;
    std::vector<std::string> oathtool;  // without --now and the key
    std::string schluessel;
    std::uint64_t periode;
  } faelle[] = {
      {"JBFHX9CSUMMI2IFV", {"--totp", "-b"}, "JBFHX9CSUMMI2IFV", 30},
      {"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&algorithm=SHA256&digits=8&period=60",
       {"--totp=SHA256", "-b", "-d", "8", "-s", "60"}, "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", 60},
      {"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&algorithm=SHA512&digits=8",
       {"--totp=SHA512", "-b", "-d", "8"}, "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", 30},
      {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=6&period=15", {"--totp", "-b", "-s", "15"}, "JBFHX9CSUMMI2IFV", 15},
  };
  // Not measured, then both sides of the threshold in both directions (2 and 3, -2 and -3), then
  // an offset longer than any period in the table.
  for (const std::optional<std::int64_t> offset : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{2},
                                                    std::optional<std::int64_t>{3}, std::optional<std::int64_t>{-3},
                                                    std::optional<std::int64_t>{-2}, std::optional<std::int64_t>{400}}) {
    Abweichung ab(offset);
    // The expected shift is worked out here apart from the code under test: 3 gives 3 and -3 gives
    // -3, while 2, -2 and an unmeasured offset give 0.
    const std::int64_t verschoben = offset && (*offset >= 3 || *offset <= -3) ? *offset : 0;
    for (const auto& f : faelle) {
      u.schreiben({.id = m.id, .treiber = "session", .titel = m.name, .otp = kv::tresor::kdbx::SecretString(f.otp)});
      // A code belongs to one second, so a run that straddles a tick can't be compared and is
      // repeated. The first comparable run ends the loop.
      for (int versuch = 0; versuch < 5; ++versuch) {
        const std::int64_t vorher = jetzt();
        auto r = kv::integrationen::integ_totp_einfuegen_mit(u.a.app, *u.a.state, m);
        if (jetzt() != vorher) continue;  // the second changed meanwhile: once more
        ASSERT_TRUE(r) << fehlertext_von(r);
        const std::int64_t t = vorher + verschoben;
        auto argv = std::vector<std::string>{"oathtool"};
        argv.insert(argv.end(), f.oathtool.begin(), f.oathtool.end());
        // "@" marks a count of seconds since the epoch for oathtool, which thus computes for the
        // shifted time instead of reading the clock itself. The key comes last as the positional
        // argument.
        argv.insert(argv.end(), {"--now", "@" + std::to_string(t), f.schluessel});
        auto o = kv::testing::run(argv, "", u.ordner.pfad());
        ASSERT_EQ(o.status, 0) << "oathtool (install: apt-get install oathtool): " << o.err;
        while (!o.out.empty() && o.out.back() == '\n') o.out.pop_back();
        // rest is the number of seconds the code still holds: at t = 1000 with period 30, 1000 %
        // 30 is 10, so 20 remain. On a period boundary it is the full period, not 0. eingefuegt is
        // false, as this test opens no window.
        EXPECT_EQ(r->dump(), kv::framework::AntwortJson({{"code", o.out},
                                                          {"rest", f.periode - static_cast<std::uint64_t>(t) % f.periode},
                                                          {"eingefuegt", false}})
                                 .dump())
            << f.otp << " offset " << offset.value_or(0);
        break;
      }
    }
  }
}

TEST(IntegTotp, TimeTakesTheOffsetOnlyFromThreeSecondsAndNeverGoesBelowZero) {
  using kv::integrationen::totp_zeit;
  // The local time is raised to 0 before the offset is added: -5 with offset 10 gives 10, not 5.
  // The sum is held at 0 as well: 2 with -3 would be -1 and gives 0.
  struct Fall {
    std::int64_t lokal;
    std::optional<std::int64_t> abweichung;
    std::uint64_t zeit;
  } faelle[] = {{1000, std::nullopt, 1000}, {1000, 2, 1000}, {1000, -2, 1000}, {1000, 3, 1003},
                {1000, -3, 997},           {2, -3, 0},       {3, -3, 0},       {-5, std::nullopt, 0}, {-5, 10, 10}};
  for (const auto& f : faelle) EXPECT_EQ(totp_zeit(f.lokal, f.abweichung), f.zeit) << f.lokal << " " << f.abweichung.value_or(0);
}

TEST(IntegTotp, RefusalsComeBeforeAnyCode) {
  IntegUmfeld u;
  const auto m = session_manifest();
  // Runs the command against whatever the vault holds at that moment, so the same call is repeated
  // after each change below.
  auto rufen = [&] { return fehlertext_von(kv::integrationen::integ_totp_einfuegen_mit(u.a.app, *u.a.state, m)); };
  EXPECT_EQ(rufen(), std::string(texte::kKeinTotp.de));  // no entry
  u.schreiben({.id = m.id, .treiber = "session", .titel = m.name, .otp = kv::tresor::kdbx::SecretString("  ")});
  EXPECT_EQ(rufen(), std::string(texte::kKeinTotp.de));  // blanks read as absent
  // "!" is no Base32 character. The expected text is taken from the key parser itself, so the
  // command has to pass the parser's error on unchanged.
  u.schreiben({.id = m.id, .treiber = "session", .titel = m.name, .otp = kv::tresor::kdbx::SecretString("JBSWY3D!")});
  EXPECT_EQ(rufen(), kv::api_fehler_text(kv::totp::totp_schluessel_lesen("JBSWY3D!").error()));
  kv::sprache_einstellen("en");
  // The unreadable key is still stored, yet the lock's text is expected: the locked vault is
  // reported before the key is looked at.
  u.tresor().sperren();
  EXPECT_EQ(rufen(), std::string(kv::tresor::kPasswortTresorGesperrt.en));
}

}  // namespace
}  // namespace kvtest::integ_totp
