/*
 * Checks the reading of the service's reply on JSON text, without a service. One table holds
 * replies that must collapse to the default record, the other test holds replies that are read,
 * with defaults filled in and extras dropped.
 */
#include "media/medien_format.hpp"

#include <gtest/gtest.h>

namespace kv::media {
namespace {

using Json = nlohmann::ordered_json;

const char* UNBEKANNT = R"({"bekannt":false,"container":"","video":[],"audio":[],"dauer":null,"groesse":null})";

// Compares dumped text instead of JSON values, so member order and the difference between 125 and
// 125.0 count.
std::string lesen(const char* antwort) { return medien_format_lesen(Json::parse(antwort)).dump(); }

TEST(MedienFormat, AnyBrokenRuleGivesTheDefaultRecord) {
  // Each object with "bekannt":true breaks a single rule, so the case fails if that rule is lost.
  // The last number is 2^64, one above the largest accepted size.
  const char* faelle[] = {
      R"("text")", "42", "null", "[]", R"({})", R"({"bekannt":"true"})",
      R"({"bekannt":true,"video":[{"codec":"h264","rate":29.97}]})",
      R"({"bekannt":true,"groesse":-1})", R"({"bekannt":true,"groesse":1.5})",
      R"({"bekannt":true,"video":null})", R"({"bekannt":true,"audio":[5]})",
      R"({"bekannt":true,"container":null})", R"({"bekannt":true,"video":[{"codec":null}]})",
      R"({"bekannt":true,"audio":[{"layout":3}]})", R"({"bekannt":true,"dauer":"1"})",
      R"({"bekannt":true,"groesse":18446744073709551616})",
  };
  for (const char* f : faelle) EXPECT_EQ(lesen(f), UNBEKANNT) << f;
}

TEST(MedienFormat, ReadRecordKeepsItsOrderAndDropsExtras) {
  EXPECT_EQ(lesen(R"({"bekannt":true})"),
            R"({"bekannt":true,"container":"","video":[],"audio":[],"dauer":null,"groesse":null})");
  // The members arrive in reverse order with the extras x and y, and groesse is 2^64-1, the
  // largest value that passes.
  EXPECT_EQ(lesen(R"({"x":1,"groesse":18446744073709551615,"dauer":125,"audio":[{"layout":"stereo","kanal":2,"codec":"opus","y":0}],)"
                  R"("video":[{"hoehe":720,"breite":1280,"codec":"vp9"}],"container":"webm","bekannt":true})"),
            R"({"bekannt":true,"container":"webm","video":[{"codec":"vp9","breite":1280,"hoehe":720,"kanal":null,"rate":null,"layout":null}],)"
            R"("audio":[{"codec":"opus","breite":null,"hoehe":null,"kanal":2,"rate":null,"layout":"stereo"}],"dauer":125.0,"groesse":18446744073709551615})");
  EXPECT_EQ(medien_format_lesen(Json::parse(R"({"bekannt":true,"dauer":125})"))["dauer"].get<double>(), 125.0);
}

}  // namespace
}  // namespace kv::media
