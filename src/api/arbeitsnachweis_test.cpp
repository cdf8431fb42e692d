/*
 * Checks the counter search against digests computed independently through OpenSSL's EVP
 * interface, and the reply reader against a table of well-formed and odd JSON bodies. The expected
 * values in that table rest on the 24-bit cap and the default of 18 from the header.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "api/arbeitsnachweis.hpp"

namespace {

unsigned fuehrende_nullbits(const std::string& text) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_sha256(), nullptr);
  unsigned bits = 0;
  // Counts from the top bit of byte 0: a digest starting 00 1F gives 8 + 3 = 11.
  for (unsigned i = 0; i < 256 && !(d[i / 8] & (0x80 >> (i % 8))); ++i) ++bits;
  return bits;
}

TEST(Arbeitsnachweis, FindsTheSmallestPassingCounterForShortAndLongTasks) {
  // Task lengths put the counter in the first, at the end of, and past a block.
  for (std::string aufgabe : {std::string(), std::string("abc"), std::string(50, 'x'), std::string(60, 'y'),
                              std::string(130, 'z')}) {
    for (unsigned bits : {1u, 8u, 12u}) {
      auto n = kv::api::passwort_reset_rechnen(aufgabe, bits);
      EXPECT_GE(fuehrende_nullbits(aufgabe + ":" + std::to_string(n)), bits) << aufgabe.size() << "/" << bits;
      // Showing that every smaller counter misses is what proves n the smallest; at 12 bits that
      // is some 4096 digests a task on average.
      for (std::uint64_t k = 0; k < n; ++k)
        ASSERT_LT(fuehrende_nullbits(aufgabe + ":" + std::to_string(k)), bits) << aufgabe.size() << "/" << bits << "/" << k;
    }
  }
  EXPECT_EQ(kv::api::passwort_reset_rechnen("egal", 0), 0u);
}

TEST(Arbeitsnachweis, DifficultyFromTheReply) {
  struct {
    const char* antwort;
    unsigned bits;
    const char* text;
  } faelle[] = {
      {R"({"aufgabe":"t","bits":30})", 24, "t"}, {R"({"aufgabe":"t","bits":0})", 0, "t"},
      {R"({"aufgabe":"t","bits":-1})", 18, "t"}, {R"({"aufgabe":"t","bits":18.5})", 18, "t"},
      {R"({"aufgabe":"t","bits":"20"})", 18, "t"}, {R"({"bits":5})", 5, ""},
      {R"({"aufgabe":7})", 18, ""},              {"[1,2]", 18, ""},
  };
  for (const auto& f : faelle) {
    auto a = kv::api::aufgabe_lesen(nlohmann::ordered_json::parse(f.antwort));
    EXPECT_EQ(a.bits, f.bits) << f.antwort;
    EXPECT_EQ(a.text, f.text) << f.antwort;
  }
}

}  // namespace
