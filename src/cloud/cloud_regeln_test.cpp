// The pure rules of the cloud commands: connection lists, Nextcloud
// addresses, listings, setup answers, drive lists, transfer labels and verdicts.
#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "cloud/cloud_zustand.hpp"
#include "cloud/liste.hpp"
#include "cloud/oauth.hpp"
#include "cloud/onedrive.hpp"
#include "cloud/transfer.hpp"
#include "cloud/verbindungen.hpp"
#include "framework/headless.hpp"
#include "testing/hilfen.hpp"

namespace kv::cloud {
namespace {

using J = nlohmann::json;

TEST(Verbindungen, OnlyTheProgramsRemotesSortedByName) {
  // Only names starting with "kv-" count, and that prefix is cut off: "kv-" alone becomes an empty
  // name, while "kv" and "private" drop out. A remote without a type gets the kind "?".
  auto liste = verbindungen_aus_dump(R"({"kv-work":{"type":"webdav"},"private":{"type":"s3"},"kv-archiv":{"type":"onedrive"},
                                         "kv-":{"type":"dropbox"},"kv-ohne":{"x":"y"},"kv":{}})");
  EXPECT_EQ(liste.dump(), R"([{"name":"","kind":"dropbox"},{"name":"archiv","kind":"onedrive"},{"name":"ohne","kind":"?"},)"
                          R"({"name":"work","kind":"webdav"}])");
  // Text that does not parse and JSON that is no object both give an empty list rather than an
  // error.
  EXPECT_EQ(verbindungen_aus_dump("kein json").dump(), "[]");
  EXPECT_EQ(verbindungen_aus_dump("[1]").dump(), "[]");
}

TEST(NextcloudWebdav, BuildsTheAddressOrRefuses) {
  // The scheme's 8 characters plus 292 make 300, the longest address accepted here; the case with
  // one more "h" is refused.
  const std::string lang = "https://" + std::string(292, 'h');
  // An empty third field means refusal. Outer spaces and trailing slashes go, and an address that
  // already ends in /remote.php/webdav gets no second path. The user name is percent-encoded, its
  // slash included, so it stays one path segment. The scheme must be lower-case https, and a user
  // name of spaces counts as missing.
  const std::tuple<std::string, std::string, std::string> faelle[] = {
      {"  https://cloud.example/ ", "anna", "https://cloud.example/remote.php/dav/files/anna/"},
      {"https://cloud.example/remote.php/webdav///", "anna", "https://cloud.example/remote.php/webdav/"},
      {"https://c", "anna", "https://c/remote.php/dav/files/anna/"},
      {"https://c", "a b/c", "https://c/remote.php/dav/files/a%20b%2Fc/"},
      {lang, "x", lang + "/remote.php/dav/files/x/"},
      {"http://cloud.example", "anna", ""},
      {"HTTPS://cloud.example", "anna", ""},
      {"https://", "anna", ""},
      {lang + "h", "anna", ""},
      {"https://c", "  ", ""},
  };
  for (const auto& [url, user, erwartet] : faelle) {
    auto r = nextcloud_webdav(url, user);
    if (erwartet.empty()) {
      ASSERT_FALSE(r) << url;
      EXPECT_EQ(api_fehler_text(r.error()), "Bitte die https-Adresse der Nextcloud und den Benutzernamen angeben.");
    } else {
      ASSERT_TRUE(r) << url;
      EXPECT_EQ(*r, erwartet);
    }
  }
}

TEST(CloudListe, FoldersFirstThenByLowerCasedNameWithFallbacks) {
  // Fields that are missing or of the wrong type fall back one by one: name "", size -1, isDir
  // false, modTime null. The last entry therefore sorts as a file with an empty name, before
  // a.txt. The time is cut to the minute and its T becomes a space, with no conversion of the
  // +02:00 offset.
  auto liste = eintraege_aus_lsjson(R"([
    {"Name":"b.txt","Size":3,"IsDir":false,"ModTime":"2024-05-01T10:20:30.5+02:00"},
    {"Name":"A","Size":-1,"IsDir":true,"ModTime":"2024T"},
    {"Name":"a.txt","IsDir":false},
    {"Name":"z","Size":0,"IsDir":true},
    {"Name":5,"Size":"x","IsDir":"ja"}])");
  EXPECT_EQ(liste,
            R"([{"name":"A","size":-1,"isDir":true,"modTime":"2024 "},{"name":"z","size":0,"isDir":true,"modTime":null},)"
            R"({"name":"","size":-1,"isDir":false,"modTime":null},{"name":"a.txt","size":-1,"isDir":false,"modTime":null},)"
            R"({"name":"b.txt","size":3,"isDir":false,"modTime":"2024-05-01 10:20"}])");
  EXPECT_EQ(eintraege_aus_lsjson(""), "[]");
}

// Texts beyond the plain form rclone writes read as a parsed document gives them.
TEST(CloudListe, TextsBeyondThePlainFormReadAsADocument) {
  // The name is passed as JSON text with its quotes, so a case can state the exact escaping
  // expected in the output.
  auto eins = [](const std::string& name, const std::string& size) {
    return R"([{"name":)" + name + R"(,"size":)" + size + R"(,"isDir":false,"modTime":null}])";
  };
  // Sizes count only as integers that fit a signed 64-bit value: 1.5, 2e3 and 18446744073709551615
  // become -1, while the lowest int64 survives. Of a repeated key the last one wins, even when it
  // is null. An array element that is no object still yields an entry made of fallbacks. A syntax
  // error anywhere, such as a leading zero, a raw tab, an invalid UTF-8 byte or text after the
  // array, discards the whole list.
  const std::pair<std::string, std::string> faelle[] = {
      {R"([{"Name":"a\"b\u00e4","Size":1}])", eins(R"("a\"bä")", "1")},
      {R"([{"Name":"x","Hashes":{"md5":"1","l":[2]},"Size":2}])", eins(R"("x")", "2")},
      {R"([{"Name":"x","Size":{"a":1}}])", eins(R"("x")", "-1")},
      {R"([{"Name":"f","Size":1.5}])", eins(R"("f")", "-1")},
      {R"([{"Name":"f","Size":2e3}])", eins(R"("f")", "-1")},
      {R"([{"Name":"f","Size":99999999999999999999}])", eins(R"("f")", "-1")},
      {R"([{"Name":"f","Size":18446744073709551615}])", eins(R"("f")", "-1")},
      {R"([{"Name":"f","Size":-9223372036854775808}])", eins(R"("f")", "-9223372036854775808")},
      {R"([{"Name":"f","Size":-0}])", eins(R"("f")", "0")},
      {R"([ {"Name":"a","Size":4,"Name":"b","IsDir":null} ])", eins(R"("b")", "4")},
      {R"([{"Name":"a","Size":4,"Name":null}])", eins(R"("")", "4")},
      {R"([{"Name":"ä","Size":1,"Extra":[1,{"a":true}]}])", eins(R"("ä")", "1")},
      {R"([7,{"Name":"a"}])", R"([{"name":"","size":-1,"isDir":false,"modTime":null},)"
                              R"({"name":"a","size":-1,"isDir":false,"modTime":null}])"},
      {R"([{}])", eins(R"("")", "-1")},
      {R"([{"Name":"a"}] x)", "[]"},
      {R"([{"Name":"a"})", "[]"},
      {R"([{"Name":"a","Size":01}])", "[]"},
      {"[{\"Name\":\"a\tb\"}]", "[]"},
      {"[{\"Name\":\"a\xff\"}]", "[]"},
      {R"({"Name":"a"})", "[]"},
      {"[]", "[]"},
  };
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(eintraege_aus_lsjson(ein), aus) << ein;
}

TEST(OauthAntworten, ByTheQuestionsName) {
  // A default that is not text is written out as text. An empty default gives way to the first
  // example's value, but only the first is looked at: when that is the number 5, the answer stays
  // empty. config_is_local is answered "true" against its own default.
  const std::pair<const char*, const char*> faelle[] = {
      {R"({"Name":"config_type","Default":"onedrive"})", "onedrive"},
      {R"({"Name":"x","Default":false})", "false"},
      {R"({"Name":"x","Default":12})", "12"},
      {R"({"Name":"x","Default":"","Examples":[{"Value":"x"},{"Value":"y"}]})", "x"},
      {R"({"Name":"x","Default":"","Examples":[5,{"Value":"y"}]})", ""},
      {R"({"Name":"x"})", ""},
      {R"({"Name":"config_is_local","Default":false})", "true"},
  };
  for (const auto& [option, antwort] : faelle) EXPECT_EQ(frage_beantworten(J::parse(option)), antwort) << option;
}

TEST(OauthAntworten, DriveChoicePrefersTheOwnOneDrive) {
  auto wahl = [](std::vector<std::string> hilfen) {
    J beispiele = J::array();
    // The values v0, v1 and so on carry the position, so each expectation below names the index of
    // the chosen drive.
    for (std::size_t i = 0; i < hilfen.size(); ++i) beispiele.push_back({{"Value", "v" + std::to_string(i)}, {"Help", hilfen[i]}});
    return frage_beantworten({{"Name", "config_driveid"}, {"Examples", beispiele}});
  };
  // The OneDrive entry wins from last place, although another business drive stands before it.
  EXPECT_EQ(wahl({"Documents (documentLibrary)", "Site Assets (business)", "OneDrive (business)"}), "v2");
  // With no OneDrive on offer, a business drive is taken, but the style library is passed over for
  // the team's files.
  EXPECT_EQ(wahl({"Style Library (business)", "Team files (business)"}), "v1");
  EXPECT_EQ(wahl({"Documents (documentLibrary)", "OneDrive Sync"}), "v1");
  // When nothing fits better the first entry is taken, and an empty list gives an empty answer.
  EXPECT_EQ(wahl({"Documents (documentLibrary)"}), "v0");
  EXPECT_EQ(wahl({}), "");
}

TEST(OneDriveListe, OwnDriveFirstAndTheFallbacks) {
  const J eigenes = J::parse(R"({"id":"me","name":"OneDrive","driveType":"business","owner":{"user":{"displayName":"Anna"}}})");
  // The own drive comes second to last in preparation but first in the result: "me" stands after
  // s1 here, must move ahead of it and may appear only once. The entry without an id is dropped.
  const J alle = J::parse(R"({"value":[{"id":"s1","owner":{"group":{"displayName":"Team"}}},{"name":"ohne id"},
                                       {"id":"me","name":"OneDrive","driveType":"business"}]})");
  auto liste = laufwerke_bauen(eigenes, alle, "s1");
  ASSERT_TRUE(liste);
  ASSERT_EQ(liste->size(), 2u);
  // The owner is empty although the own drive's answer names Anna; the record for "me" in the full
  // list carries no owner.
  EXPECT_EQ(onedrive_laufwerk_json((*liste)[0]).dump(),
            R"({"id":"me","name":"OneDrive","typ":"business","besitzer":"","eigenes":true,"aktiv":false})");
  EXPECT_EQ(onedrive_laufwerk_json((*liste)[1]).dump(),
            R"({"id":"s1","name":"?","typ":"","besitzer":"Team","eigenes":false,"aktiv":true})");

  // A failed full list is no error as long as the own drive is known.
  auto nur_eigenes = laufwerke_bauen(eigenes, std::unexpected(ApiFehler::other("Microsoft antwortet 403 x")), "");
  ASSERT_TRUE(nur_eigenes);
  ASSERT_EQ(nur_eigenes->size(), 1u);
  EXPECT_TRUE((*nur_eigenes)[0].eigenes);

  // With both requests failed, the message must carry the own drive's error, not the one of the
  // list.
  auto keins = laufwerke_bauen(std::unexpected(ApiFehler::other("Microsoft antwortet 401 Access token has expired")),
                               std::unexpected(ApiFehler::other("Microsoft antwortet 401 y")), "");
  ASSERT_FALSE(keins);
  EXPECT_EQ(api_fehler_text(keins.error()), "Laufwerke nicht abrufbar: Microsoft antwortet 401 Access token has expired");
}

TEST(TransferLabel, VerbWhatArrowRemote) {
  // A single item is named in quotes, several are counted. The first flag decides whether Korvane
  // or the remote is the target, the second turns copying into moving.
  EXPECT_EQ(transfer_label({{"Urlaub", true}}, true, false, "nc"), "Kopieren „Urlaub“ → Korvane");
  EXPECT_EQ(transfer_label({{"a", false}, {"b", true}}, true, false, "nc"), "Kopieren 2 Einträge → Korvane");
  sprache_einstellen("en");
  EXPECT_EQ(transfer_label({{"a", false}, {"b", true}, {"c", true}}, false, true, "nextcloud"), "Move 3 entries → nextcloud");
  // The language outlives the test, and later tests expect German texts.
  sprache_einstellen("de");
}

TEST(TransferBeiseite, AFreeNameBesideTheOldEntryAndTheRefusalNamingTheItems) {
  // The taken names are in lower case, so a candidate has to be lowered for the comparison while
  // the result keeps its own spelling.
  const std::set<std::string> belegt = {"x.txt", "x (alt).txt", "urlaub", ".profil", "a.b.c"};
  const std::tuple<std::string, bool, std::string> faelle[] = {
      {"x.txt", false, "x (alt 2).txt"},      // the first free one, compared up to ASCII case
      {"X.TXT", false, "X (alt 2).TXT"},
      {"Urlaub", true, "Urlaub (alt)"},       // a folder's name gets the mark at its end
      {"v1.2", true, "v1.2 (alt)"},
      {".profil", false, ".profil (alt)"},    // a leading point is no extension
      {"a.b.c", false, "a.b (alt).c"},
  };
  for (const auto& [name, ordner, erwartet] : faelle) EXPECT_EQ(beiseite_name(name, ordner, belegt), erwartet) << name;
  sprache_einstellen("en");
  // The English mark is "(old)", which no taken name bears, so no number is needed.
  EXPECT_EQ(beiseite_name("x.txt", false, belegt), "x (old).txt");
  EXPECT_EQ(api_fehler_text(ziel_belegt_fehler({"a", "b"})), "Already at the destination: “a”, “b”. Nothing was transferred.");
  sprache_einstellen("de");
  std::vector<std::string> viele;
  // Ten names are spelled out and the rest is counted: 12 - 10 = 2.
  for (int i = 1; i <= 12; ++i) viele.push_back("f" + std::to_string(i));
  EXPECT_EQ(api_fehler_text(ziel_belegt_fehler(viele)),
            "Am Ziel gibt es schon „f1“, „f2“, „f3“, „f4“, „f5“, „f6“, „f7“, „f8“, „f9“, „f10“ und 2 weitere. Nichts wurde übertragen.");
}

TEST(TransferUrteil, ExitCodeAndLastErrorLine) {
  // Exit code 0 means success whatever the last error line says.
  EXPECT_FALSE(item_urteil(0, "quota"));
  EXPECT_EQ(item_urteil(1, "HTTP 413 Request Entity Too Large")->art, ApiFehler::Art::SpaceFull);
  EXPECT_EQ(item_urteil(1, "over quota")->art, ApiFehler::Art::SpaceFull);
  EXPECT_EQ(item_urteil(1, "no space left")->art, ApiFehler::Art::SpaceFull);
  // "Space left" without the "no" is not a full disk, so the line itself becomes the message; an
  // empty line gets the general text.
  EXPECT_EQ(api_fehler_text(*item_urteil(1, "Space left")), "Space left");
  EXPECT_EQ(api_fehler_text(*item_urteil(3, "")), "Übertragung fehlgeschlagen.");
}

TEST(TransferLog, StatsFillTheCountersErrorLinesTheMessage) {
  framework::HeadlessApp app(std::filesystem::temp_directory_path());
  CloudState c(app, nullptr);
  c.job = TransferJob{"x", "running", 0, 0, 0, 0, std::nullopt};
  std::string letzte = "alt";
  // The return value is true for the line with stats. Its totalTransfers of -2 must become 0,
  // since the counter is unsigned and would otherwise wrap to a huge number.
  EXPECT_TRUE(logzeile_lesen(R"({"level":"notice","stats":{"bytes":5,"totalBytes":10,"transfers":1,"totalTransfers":-2}})", c, letzte));
  EXPECT_EQ(transfer_job_json(c.job).dump(),
            R"({"label":"x","state":"running","bytes":5,"totalBytes":10,"files":1,"totalFiles":0,"message":null})");
  EXPECT_FALSE(logzeile_lesen(R"({"level":"error","msg":"Failed to copy: 413"})", c, letzte));
  EXPECT_EQ(letzte, "Failed to copy: 413");
  // An error line whose msg is no string empties the last message instead of keeping the older
  // one.
  EXPECT_FALSE(logzeile_lesen(R"({"level":"error","msg":7})", c, letzte));
  EXPECT_EQ(letzte, "");
  // The level is matched with its case: "Error" must not bring "x" into letzte. Broken JSON,
  // invalid UTF-8 and an array are passed over without an exception.
  for (const char* nichts : {"kein json", "\xff\xfe", R"({"level":"Error","msg":"x"})", "[1]"}) {
    EXPECT_FALSE(logzeile_lesen(nichts, c, letzte));
    EXPECT_EQ(letzte, "");
  }
}

}  // namespace
}  // namespace kv::cloud
