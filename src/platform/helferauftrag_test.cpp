/*
 * Checks helferauftrag_lesen with a table of cases on real files in a temporary folder. Each case
 * starts from one valid job and lets its vorbereiten change the files, the path, the digest or the
 * environment before the read. The outcome is then compared with the expected kind of error, or
 * with the content, user and folder of a job that was read.
 */
#include "platform/helferauftrag.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/shell_helfer.hpp"
#include "testing/hilfen.hpp"
#include "util/ascii.hpp"

namespace kv::platform {
namespace {

namespace fs = std::filesystem;
using Art = HelferauftragFehler::Art;

const std::string INHALT = R"({"iso": "/a.iso"})";

// One row of the table. A case that must fail should spoil a single thing, so that the expected
// Art can have no other cause.
struct Fall {
  const char* name;
  // Changes the prepared folder (job "jobs/auftrag.json" with INHALT) and
  // answers the path and digest to read.
  std::function<void(const fs::path& wurzel, std::string& pfad, std::string& sha)> vorbereiten;
  std::optional<Art> erwartet;  // none: read
};

TEST(Helferauftrag, ReadsOnlyAnUnchangedJobOfTheUserWithoutLinks) {
  const std::string uid = std::to_string(::getuid());
  // Any number but the current user's own will do: the file then belongs to someone else than
  // PKEXEC_UID names.
  const std::string fremd = std::to_string(::getuid() + 1);
  const std::vector<Fall> faelle = {
      {"plain", [](auto&, auto&, auto&) {}, std::nullopt},
      {"digest in capitals", [](auto&, auto&, std::string& sha) { sha = ascii::gross(sha); }, std::nullopt},
      {"relative path", [](const fs::path& w, std::string& p, auto&) { ::chdir(w.c_str()); p = "jobs/./auftrag.json"; }, std::nullopt},
      {"empty path", [](auto&, std::string& p, auto&) { p.clear(); }, Art::Fehlt},
      {"missing", [](const fs::path& w, std::string& p, auto&) { p = (w / "jobs/fehlt.json").string(); }, Art::Fehlt},
      {"a folder", [](const fs::path& w, std::string& p, auto&) { p = (w / "jobs").string(); }, Art::Fehlt},
      {"misnamed",
       [](const fs::path& w, std::string& p, auto&) {
         // The copy has the same bytes, so its digest still fits and only the name is wrong.
         fs::copy_file(w / "jobs/auftrag.json", w / "jobs/job.json");
         p = (w / "jobs/job.json").string();
       },
       Art::Name},
      {"the job is a link",
       [](const fs::path& w, auto&, auto&) {
         // The link leads to the unchanged file, so content and digest are right and only the link
         // can be refused.
         fs::create_directories(w / "echt");
         fs::rename(w / "jobs/auftrag.json", w / "echt/auftrag.json");
         fs::create_symlink(w / "echt/auftrag.json", w / "jobs/auftrag.json");
       },
       Art::Abgelehnt},
      {"a folder on the way is a link",
       [](const fs::path& w, std::string& p, auto&) {
         // Here the job itself is a real file; the link is one step earlier on the path.
         fs::create_directory_symlink(w / "jobs", w / "weg");
         p = (w / "weg/auftrag.json").string();
       },
       Art::Abgelehnt},
      {"changed after its digest",
       [](const fs::path& w, auto&, auto&) { std::ofstream(w / "jobs/auftrag.json", std::ios::app) << " "; },
       Art::Abgelehnt},
      {"no digest", [](auto&, auto&, std::string& sha) { sha.clear(); }, Art::Abgelehnt},
      {"digest with a blank", [](auto&, auto&, std::string& sha) { sha += " "; }, Art::Abgelehnt},
      {"group may write",
       [](const fs::path& w, auto&, auto&) { ::chmod((w / "jobs/auftrag.json").c_str(), 0620); },
       Art::Abgelehnt},
      {"others may write the folder",
       [](const fs::path& w, auto&, auto&) { ::chmod((w / "jobs").c_str(), 0777); },
       Art::Abgelehnt},
      {"another user's job", [fremd](auto&, auto&, auto&) { ::setenv("PKEXEC_UID", fremd.c_str(), 1); }, Art::Abgelehnt},
      {"the user named by the elevation", [uid](auto&, auto&, auto&) { ::setenv("PKEXEC_UID", uid.c_str(), 1); }, std::nullopt},
  };
  const auto vorher = fs::current_path();
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    kv::testing::TempOrdner o;
    kv::testing::Umgebung pkexec("PKEXEC_UID", std::nullopt);
    fs::create_directories(o.pfad() / "jobs");
    ::chmod((o.pfad() / "jobs").c_str(), 0700);
    std::ofstream(o.pfad() / "jobs/auftrag.json") << INHALT;
    ::chmod((o.pfad() / "jobs/auftrag.json").c_str(), 0600);
    std::string pfad = (o.pfad() / "jobs/auftrag.json").string();
    // Computed from INHALT before the case runs, so a later change to the file leaves it outdated.
    std::string sha = sha256_hex(INHALT);
    f.vorbereiten(o.pfad(), pfad, sha);
    auto r = helferauftrag_lesen(pfad, sha, "auftrag.json");
    // The relative-path case changes the working folder; it is put back before an ASSERT can leave
    // the test.
    fs::current_path(vorher);
    if (!f.erwartet) {
      ASSERT_TRUE(r) << r.error().en;
      EXPECT_EQ(r->inhalt, INHALT);
      EXPECT_EQ(r->nutzer, ::getuid());
      EXPECT_TRUE(r->ordner.gueltig());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().art, *f.erwartet) << r.error().en;
    }
  }
}

}  // namespace
}  // namespace kv::platform
