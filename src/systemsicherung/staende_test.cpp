/*
 * Feeds hand-written snapshot lists through staende_lesen and compares the rows as dumped JSON
 * text, so that values, row order and member order are checked together. The other tests cover the
 * row of a device and the limits of a snapshot id.
 */
#include "systemsicherung/staende.hpp"

#include <gtest/gtest.h>

namespace kv::systemsicherung {
namespace {

// Dumps the rows as one array, which lets a single comparison cover the whole list.
std::string zeilen(const std::vector<SicherungsStand>& staende) {
  auto j = nlohmann::ordered_json::array();
  for (const auto& s : staende) j.push_back(stand_json(s));
  return j.dump();
}

TEST(SystemsicherungStaende, RowsFromResticsSnapshotList) {
  // Eleven elements, of which three fall out: one without an id, one with a numeric id and a bare
  // string. In bbbb2222 the empty first "snapshot=" tag wins over the filled one after it, and
  // "+7" reads as 7. In dddd4444 the unreadable "platte=-1" hides "platte=9", and "ABBILD" does
  // not match because case counts. ffff6666 holds the largest 64-bit number, while 0000aaaa is one
  // above it and yields null.
  const char* liste = R"([
    {"id":"aaaa1111","time":"2024-05-01T02:00:13.123456789+02:00","hostname":"pc","tags":["windows","abbild","platte=0"],
     "summary":{"total_bytes_processed":0}},
    {"id":"bbbb2222","time":"2024-06-01T02:00:00Z","tags":["platte=+7", 5, "snapshot=", "snapshot=2024-06-01_02-00-00"]},
    {"time":"2025-01-01T00:00:00Z"},
    {"id":7,"time":"2025-01-01T00:00:00Z"},
    "kein Objekt",
    {"id":"cccc3333","time":"2024-06-01T02:00:00.5Z","hostname":5,"tags":"abbild",
     "summary":{"total_bytes_processed":-1}},
    {"id":"dddd4444","time":12,"tags":["platte=-1","platte=9","ABBILD","snapshot=a=b"],"summary":{"total_bytes_processed":1.5}},
    {"id":"eeee5555","time":"2024","tags":["platte="]},
    {"id":"ffff6666","tags":["platte=18446744073709551615"],"summary":{"total_bytes_processed":18446744073709551615}},
    {"id":"0000aaaa","tags":["platte=18446744073709551616","abbild"],"summary":[]},
    {"id":"1111bbbb","time":"2024-06-01T02:00:00","tags":["platte=1 ", "platte=2"]}
  ])";
  // bbbb2222, cccc3333 and 1111bbbb have equal times after the cut and keep their input order.
  // "2024" sorts below every longer time that begins with it, and the three rows without a time
  // close the list.
  EXPECT_EQ(zeilen(staende_lesen(liste)),
            nlohmann::ordered_json::parse(R"([
    {"id":"bbbb2222","zeit":"2024-06-01T02:00:00","snapshot":"","rechner":"","groesse":null,"art":"timeshift","platte":7},
    {"id":"cccc3333","zeit":"2024-06-01T02:00:00","snapshot":"","rechner":"","groesse":null,"art":"timeshift","platte":null},
    {"id":"1111bbbb","zeit":"2024-06-01T02:00:00","snapshot":"","rechner":"","groesse":null,"art":"timeshift","platte":null},
    {"id":"aaaa1111","zeit":"2024-05-01T02:00:13","snapshot":"","rechner":"pc","groesse":0,"art":"abbild","platte":0},
    {"id":"eeee5555","zeit":"2024","snapshot":"","rechner":"","groesse":null,"art":"timeshift","platte":null},
    {"id":"dddd4444","zeit":"","snapshot":"a=b","rechner":"","groesse":null,"art":"timeshift","platte":null},
    {"id":"ffff6666","zeit":"","snapshot":"","rechner":"","groesse":18446744073709551615,"art":"timeshift","platte":18446744073709551615},
    {"id":"0000aaaa","zeit":"","snapshot":"","rechner":"","groesse":null,"art":"abbild","platte":null}
  ])").dump());
  // "{}", the single object and "null" are valid JSON but no arrays; the rest does not parse.
  for (const char* kaputt : {"", "{}", "nicht json", R"({"id":"aaaa1111"})", "[1,2", "null"})
    EXPECT_TRUE(staende_lesen(kaputt).empty()) << kaputt;
}

TEST(SystemsicherungStaende, RowsOfADeviceKeepTheirMemberOrder) {
  GeraetStaende g{"laptop", true, {}, false, std::nullopt};
  EXPECT_EQ(geraet_staende_json(g).dump(),
            R"({"geraet":"laptop","dieses":true,"staende":[],"gesperrt":false,"fehler":null})");
  // The same device once more, now with a row and an error, which may stand side by side.
  g.staende = staende_lesen(R"([{"id":"abcdef12","time":"2024-01-01T00:00:00Z","tags":["abbild"]}])");
  g.fehler = "kaputt";
  EXPECT_EQ(geraet_staende_json(g).dump(),
            R"({"geraet":"laptop","dieses":true,"staende":[{"id":"abcdef12","zeit":"2024-01-01T00:00:00","snapshot":"","rechner":"","groesse":null,"art":"abbild","platte":null}],"gesperrt":false,"fehler":"kaputt"})");
}

TEST(SystemsicherungStaende, SnapshotIdsOfEightToSixtyFourHexDigits) {
  // Both limits count as valid, 8 and 64 digits, in either case or mixed.
  for (const std::string id : {std::string(8, '0'), std::string(64, 'f'), std::string("ABCDEF0123456789"),
                               std::string("aBcD1234")})
    EXPECT_TRUE(stand_id_pruefen(id)) << id;
  // One digit too few or too many, the letter g, and spaces or signs at any place.
  for (const std::string id : {std::string(7, '1'), std::string(65, '1'), std::string("abcdefg1"), std::string("abc"),
                               std::string(""), std::string(" abcdef12"), std::string("abcdef12 "),
                               std::string("+abcdef12"), std::string("abcd-ef12")})
    EXPECT_FALSE(stand_id_pruefen(id)) << id;
}

}  // namespace
}  // namespace kv::systemsicherung
