/*
 * Checks which paths the two route lists admit, which segments count as wandering, and how
 * konto_antwort turns a service reply into a value or an error. The path tests run tables of a
 * path and its expected verdict through the public functions, so the splitting, the length limits
 * and the character sets are exercised together. The reply test builds its replies in memory and
 * needs no network. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "api/konto.hpp"
#include "util/pfad_segmente.hpp"

namespace {

// Many rows come in pairs around a limit: 11, 12 and 13 characters for [HEX12], or 15, 16, 32 and
// 33 for [FREIGABE]. Changing a limit in the placeholder table should turn one of them red.
TEST(Routen, AccountListAcceptsExactlyTheListedPaths) {
  struct {
    const char* pfad;
    bool erlaubt;
  } faelle[] = {
      {"konto/ssh", true},          {"konto/ssh/", false},       {"/konto/ssh", false},
      {"konto//ssh", false},        {"Konto/ssh", false},        {"konto", false},
      {"admin/protokoll", false},   {"konto/container", false},  {"admin/nutzer/ab/sperren", false},
      {"admin/nutzer/x_y.z-1/sperren", true},                    {"konto/2fa/geraete/ABCDEF012345/abmelden", true},
      {"konto/2fa/geraete/ABCDEF01234/abmelden", false},         {"konto/2fa/geraete/ABCDEF0123456/abmelden", false},
      {"konto/shared/abcdefghijklmno/loeschen", false},          {"konto/shared/abcdefghijklmnop/loeschen", true},
      {"konto/shared/abcdefghijklmnopabcdefghijklmnop/loeschen", true},
      {"konto/shared/abcdefghijklmnopabcdefghijklmnopq/loeschen", false},
      {"admin/ki/export/2024-13", true},                         {"admin/ki/export/2024/13", false},
      {"admin/ki/export/202a-01", false},                        {"konto/abo/portalkunde", false},
      {"konto/hilfe/sitzung/abcd_EFG-1/ende", true},             {"konto/hilfe/sitzung/abc/ende", false},
      // A placeholder never takes a segment that climbs out of the route.
      {"konto/ct/a.b/start", true},                              {"konto/ct/.../start", true},
      {"konto/ct/../start", false},                              {"konto/ct/./start", false},
      {"konto/ct/%2e%2e/start", false},                          {"konto/ct/%2E%2e/start", false},
      {"konto/ct/.%2E/start", false},                            {"konto/ct/%2e/start", false},
      {"konto/ct/a%2fb/start", false},                           {"admin/nutzer/a%2F..%2Fx/sperren", false},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed path tells which row
  // failed.
  for (const auto& f : faelle) EXPECT_EQ(kv::api::konto_route_erlaubt(f.pfad), f.erlaubt) << f.pfad;
}

// The limits are probed from both sides: 12 digits pass [ZAHL12] and 13 do not, 40 characters pass
// [AUFTRAG] and 41 do not. The same 32 characters pass as 'a' and fail as 'A', because that tail
// must be lowercase.
TEST(Routen, DownloadServiceListAcceptsExactlyTheListedPaths) {
  const std::string hex32(32, 'a');
  struct {
    // An owning string, unlike the table above, because some rows are joined at run time.
    std::string pfad;
    bool erlaubt;
  } faelle[] = {
      {"usenet/warteliste", false},
      {"hoster", false},
      {"hoster/holen", false},
      {"hoster/holen/abcdefg", false},
      {"hoster/holen/abcdefgh", true},
      {"usenet/abbrechen/SABnzbd_nzo_", false},
      {"usenet/abbrechen/SABnzbd_nzo_a", true},
      {"usenet/abbrechen/sabnzbd_nzo_a", false},
      {"usenet/pausieren/0123abcd-ABCD-4def-8abc-0123456789AB", true},
      {"usenet/pausieren/0123abcd_ABCD-4def-8abc-0123456789AB", false},
      {"hoster/raetsel/Quasarr_ab_" + hex32, true},
      {"hoster/raetsel/Quasarr_ab_" + std::string(32, 'A'), false},
      {"hoster/raetsel/Quasarr_a_" + hex32, false},
      {"chat/1234567890123", false},
      {"chat/123456789012", true},
      {"auftraege/a_b", false},
      {"auftraege/a.b", false},
      {"auftraege/" + std::string(40, 'x'), true},
      {"auftraege/" + std::string(41, 'x'), false},
      {"mod/suche", false},
      {"suche", true},
      {"konten/usenet/a.b/schalten", true},
      {"konten/usenet/../schalten", false},
      {"konten/usenet/./entfernen", false},
      {"konten/usenet/%2e%2e/entfernen", false},
      {"konten/usenet/.%2e/entfernen", false},
      {"konten/usenet/%2E/entfernen", false},
      {"konten/usenet/x%2fy/entfernen", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(kv::api::mod_route_erlaubt(f.pfad), f.erlaubt) << f.pfad;
}

TEST(Routen, SegmentsThatClimbOutOfTheirPlace) {
  // %2e, %2f and %5c are the encoded dot, slash and backslash, in either case of the hex digit. A
  // separator anywhere in the segment is enough, whereas dots count only when they make up the
  // whole segment as one or two.
  for (auto s : {".", "..", "%2e", "%2E", "%2e%2e", "%2E%2e", ".%2e", "%2e.", "a%2fb", "a%2Fb", "%5c", "a%5Cb"})
    EXPECT_TRUE(kv::pfad::wandert(s)) << s;
  // Decoding "%252e" once gives "%2e", which is still no dot. Incomplete or invalid escapes such
  // as "%2" and "%2g" do not count either, and "..." is an ordinary name.
  for (auto s : {"", "...", "a.b", ".a", "%2", "%2g", "%252e", "a%20b", "%"}) EXPECT_FALSE(kv::pfad::wandert(s)) << s;
}

TEST(Routen, ReplyJudgement) {
  using kv::ApiFehler;
  // Builds a reply by hand; the two-factor header is added only when a value is given, so its
  // absence is covered too.
  auto antwort = [](long status, std::string koerper, std::string zwei_faktor = {}) {
    kv::http::Antwort a;
    a.status = status;
    a.koerper = std::move(koerper);
    if (!zwei_faktor.empty()) a.kopf.emplace_back("x-kv-2fa", zwei_faktor);
    return a;
  };
  // On success a body that is empty or not JSON becomes a null value instead of an error.
  EXPECT_EQ(*kv::api::konto_antwort(antwort(200, ""), "Konto-Dienst"), nullptr);
  EXPECT_EQ(*kv::api::konto_antwort(antwort(200, "<html>"), "Konto-Dienst"), nullptr);
  // A text under "fehler" wins over the general message for a 503; the next case shows that
  // message when the body has no such text.
  EXPECT_EQ(kv::api::konto_antwort(antwort(503, R"({"fehler":"Wartung"})"), "Konto-Dienst").error(),
            ApiFehler::other("Wartung"));
  EXPECT_EQ(kv::api::konto_antwort(antwort(503, "<html>"), "Konto-Dienst").error(),
            ApiFehler::other("Konto-Dienst nicht erreichbar."));
  EXPECT_EQ(kv::api::konto_antwort(antwort(404, "{}"), "Konto-Dienst").error(), ApiFehler::http(404));
  // A number under "fehler" is not taken as a text, so the status decides. An empty string, as in
  // the next case, is a text and is passed on.
  EXPECT_EQ(kv::api::konto_antwort(antwort(404, R"({"fehler":7})"), "Konto-Dienst").error(), ApiFehler::http(404));
  EXPECT_EQ(kv::api::konto_antwort(antwort(400, R"({"fehler":""})"), "Konto-Dienst").error(), ApiFehler::other(""));
  EXPECT_EQ(kv::api::konto_antwort(antwort(403, "{}"), "Konto-Dienst").error(), ApiFehler::forbidden());
  // The two-factor header takes precedence over the error text in the same reply.
  EXPECT_EQ(kv::api::konto_antwort(antwort(403, R"({"fehler":"x"})", "einrichten"), "Konto-Dienst").error(),
            ApiFehler::two_factor("einrichten"));
  // The body received is valid JSON, yet the recorded read error makes the result null: a reply
  // that broke off is not parsed for its value.
  auto abgebrochen = antwort(200, R"({"a":1})");
  abgebrochen.koerper_fehler = "timed out";
  EXPECT_EQ(*kv::api::konto_antwort(abgebrochen, "KI-Dienst"), nullptr);
  // Over the size limit: an error on success, the status decides otherwise.
  auto zu_gross = [&](long status) {
    auto a = antwort(status, "");
    a.zu_gross = true;
    a.koerper_fehler = "reply body larger than 16777216 bytes";
    return kv::api::konto_antwort(a, "KI-Dienst");
  };
  EXPECT_EQ(zu_gross(200).error(), ApiFehler::network("reply body larger than 16777216 bytes"));
  // Even a 204 reports the size error, so the whole success range is treated alike.
  EXPECT_EQ(zu_gross(204).error(), ApiFehler::network("reply body larger than 16777216 bytes"));
  EXPECT_EQ(zu_gross(503).error(), ApiFehler::other("KI-Dienst nicht erreichbar."));
}

}  // namespace
