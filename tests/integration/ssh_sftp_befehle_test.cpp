// The bodies of the file commands on a session's SFTP client, against
// OpenSSH's sftp-server: picks, progress on the page channel, the texts.
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/ssh_sftp_befehle.hpp"
#include "framework/headless.hpp"
#include "ssh/sftp_aenderungen.hpp"
#include "ssh/sftp_kanal.hpp"
#include "sshd_peer.hpp"
#include "testing/hilfen.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;

// The page's side of a session channel: every message, in order.
class KanalMitschrift final : public kv::framework::Seitenkanal {
 public:
  // Answers true for each message, so the sender under test never meets a refusal. The tests
  // compare texte as a whole, which makes an extra, missing or reordered message a failure.
  bool senden(std::string json_text) override {
    texte.push_back(std::move(json_text));
    return true;
  }
  std::vector<std::string> texte;
};

// The order of the members carries their lifetimes. tmp comes first because the paths below are
// built from it, and it is destroyed last; client comes after sitzung, so it is gone before the
// SSH session it runs on.
struct SftpBefehlUmfeld {
  kv::testing::TempOrdner tmp;
  Sshd sshd{tmp.pfad() / "sshd"};
  SshTestSitzung sitzung = sshd_sitzung(sshd);
  kv::framework::HeadlessApp app{tmp.pfad() / "daten"};
  std::shared_ptr<KanalMitschrift> kanal = std::make_shared<KanalMitschrift>();
  fs::path server = tmp.pfad() / "server";
  fs::path lokal = tmp.pfad() / "lokal";
  std::unique_ptr<kv::ssh::SftpClient> client;
  SftpBefehlUmfeld() {
    fs::create_directories(server);
    fs::create_directories(lokal);
    // Without a session or a client, client stays null and construction still finishes. Each test
    // therefore has to assert client before it calls hochladen, which dereferences it unchecked.
    if (!sitzung) return;
    auto c = kv::ssh::sftp_oeffnen(sitzung.get(), std::chrono::seconds(20));
    EXPECT_TRUE(c) << (c ? "" : c.error().text);
    if (c) client = std::move(*c);
  }
  std::expected<std::string, kv::ApiFehler> hochladen(const std::string& quelle, bool ueberschreiben,
                                                      const kv::ssh::Hochladeuhr& uhr = std::chrono::steady_clock::now) {
    return kv::app::sftp_hochladen_ausfuehren(app, *client, kanal, quelle, server.string(), ueberschreiben, uhr);
  }
  // Paths are relative and folders count as entries: a file baum/unter/d yields "baum",
  // "baum/unter" and "baum/unter/d". Comparing the whole set also reveals files that a failed
  // command left behind.
  std::set<std::string> auf_dem_server() const {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(server)) out.insert(fs::relative(e.path(), server).string());
    return out;
  }
};

// Builds the text by hand because the tests compare messages as strings, key order included.
// Nothing is escaped here, so a path with backslashes must be passed in already escaped for JSON.
std::string uebertragung(const std::string& pfad, std::uint64_t fertig, std::uint64_t gesamt) {
  return R"({"art":"uebertragung","pfad":")" + pfad + R"(","fertig":)" + std::to_string(fertig) + R"(,"gesamt":)" +
         std::to_string(gesamt) + "}";
}

TEST(SftpBefehleSshd, UploadsTakeOnlyPickedFilesAndNothingHappensOnBadInput) {
  SftpBefehlUmfeld u;
  ASSERT_TRUE(u.client);
  fs::create_directories(u.lokal / "ordner");
  std::ofstream(u.lokal / "da.txt") << "neu";
  std::ofstream(u.server / "da.txt") << "alt";
  std::ofstream(u.lokal / "nie.txt") << "x";
  const std::string l = u.lokal.string() + "/";
  // nie.txt exists but gets no pick, so only the pick check can refuse it. ".." does get one,
  // which takes it past that check to the refusal for its name.
  for (const auto& p : {l + "ordner", l + "da.txt", l + ".."}) u.app.oeffnungspfad_merken(p);

  // Picked, then gone before the upload.
  u.app.oeffnungspfad_merken(l + "weg.txt");
  using A = kv::ApiFehler::Art;
  struct Fall {
    std::string quelle;
    bool ueberschreiben;
    A art;
    std::string fehler;
  };
  // The cases run in this order and share the picks registered above, so moving or repeating a row
  // can change which error it gets.
  const std::vector<Fall> faelle = {
      {l + "nie.txt", true, A::Other, "Diese Datei wurde weder gewählt noch hineingezogen."},
      {l + "ordner", false, A::Io, "Is a directory"},
      {l + "weg.txt", true, A::Io, "No such file or directory"},
      {l + "..", true, A::Other, "Ungültiger Dateiname."},
      {l + "da.txt", false, A::Other, "„da.txt“ gibt es dort schon."},
      // The pick of da.txt was used up by the call before.
      {l + "da.txt", true, A::Other, "Diese Datei wurde weder gewählt noch hineingezogen."},
  };
  const auto vorher = u.auf_dem_server();
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.quelle);
    auto r = u.hochladen(f.quelle, f.ueberschreiben);
    // Has to stop the test here, since error() may only be read when the result holds no value.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().art, f.art);
    EXPECT_EQ(r.error().text, f.fehler);
  }
  // The set holds names only and would not show an overwritten da.txt, hence the separate look at
  // its content. The empty message list shows that a refused or failed upload reports no progress,
  // not even a final message.
  EXPECT_EQ(u.auf_dem_server(), vorher);
  EXPECT_EQ(datei_inhalt(u.server / "da.txt"), "alt");
  EXPECT_EQ(u.kanal->texte, std::vector<std::string>{});

  // Only "/" separates: a backslash belongs to the name.
  std::ofstream(u.lokal / "C:\\x\\report.pdf") << "bericht";
  std::ofstream(u.lokal / "leer");
  u.app.oeffnungspfad_merken(l + "C:\\x\\report.pdf");
  u.app.oeffnungspfad_merken(l + "leer");
  // Needs a new pick because the refused attempt above used up the first one.
  u.app.oeffnungspfad_merken(l + "da.txt");
  const std::string s = u.server.string() + "/";
  // On failure value_or gives "?", which equals no target path, so an error shows up as a plain
  // mismatch.
  EXPECT_EQ(u.hochladen(l + "C:\\x\\report.pdf", false).value_or("?"), s + "C:\\x\\report.pdf");
  EXPECT_EQ(datei_inhalt(u.server / "C:\\x\\report.pdf"), "bericht");
  EXPECT_EQ(u.hochladen(l + "leer", false).value_or("?"), s + "leer");
  EXPECT_EQ(u.hochladen(l + "da.txt", true).value_or("?"), s + "da.txt");
  EXPECT_EQ(datei_inhalt(u.server / "da.txt"), "neu");
  // A quick upload sends its final message only; an empty file {0, 0}.
  EXPECT_EQ(u.kanal->texte, (std::vector<std::string>{uebertragung(s + "C:\\\\x\\\\report.pdf", 7, 7),
                                                       uebertragung(s + "leer", 0, 0), uebertragung(s + "da.txt", 3, 3)}));
}

TEST(SftpBefehleSshd, UploadProgressWaitsForMoreThan200Milliseconds) {
  SftpBefehlUmfeld u;
  ASSERT_TRUE(u.client);
  constexpr std::uint64_t PUFFER = 262144;
  // The extra byte forces a sixth, one-byte buffer: 5 * 262144 + 1 = 1310721. With the reading at
  // the start, that makes seven clock readings, one for each entry in ms.
  const std::uint64_t gesamt = 5 * PUFFER + 1;
  std::ofstream(u.lokal / "gross.bin", std::ios::binary) << std::string(gesamt, 'k');
  u.app.oeffnungspfad_merken(u.lokal / "gross.bin");
  // The clock as the upload reads it: at the start, then after each buffer.
  const std::vector<int> ms = {0, 200, 201, 300, 401, 402, 402};
  std::size_t gelesen = 0;
  // An hour past the clock's epoch, so an upload that measured from a zero time point instead of
  // its own first reading would report after the first buffer and fail the test.
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // Readings beyond the list repeat the last value instead of running off the vector, while
  // gelesen keeps counting; the comparison with ms.size() below then catches a surplus reading.
  auto uhr = [&] { return start + std::chrono::milliseconds(ms[std::min(gelesen++, ms.size() - 1)]); };
  auto r = u.hochladen((u.lokal / "gross.bin").string(), false, uhr);
  ASSERT_TRUE(r) << r.error().text;
  const std::string ziel = u.server.string() + "/gross.bin";
  EXPECT_EQ(*r, ziel);
  EXPECT_EQ(fs::file_size(ziel), gesamt);
  // Traced through the list: 200 - 0 = 200 stays silent, 201 - 0 = 201 reports two buffers, 300 -
  // 201 = 99 and 401 - 201 = 200 stay silent, 402 - 201 = 201 reports five. The last buffer comes
  // 0 ms later, yet its message is sent, because the final one does not wait.
  EXPECT_EQ(gelesen, ms.size());
  // 200 ms exactly is not enough (after the first buffer, and after the fourth
  // counted from the message after the second).
  EXPECT_EQ(u.kanal->texte, (std::vector<std::string>{uebertragung(ziel, 2 * PUFFER, gesamt),
                                                       uebertragung(ziel, 5 * PUFFER, gesamt),
                                                       uebertragung(ziel, gesamt, gesamt)}));
}

TEST(SftpBefehleSshd, DeletionsRenamesAndFoldersNameTheServersFailures) {
  SftpBefehlUmfeld u;
  ASSERT_TRUE(u.client);
  auto& c = *u.client;
  const std::string s = u.server.string() + "/";
  fs::create_directories(u.server / "baum" / "unter");
  std::ofstream(u.server / "baum" / "unter" / "d") << "d";
  std::ofstream(u.server / "datei") << "x";
  const std::string fehlt = "Dateien: No such file: No such file";

  // A protected target is refused by the body too, with nothing sent.
  for (std::string p : {"/", "///", "~", "./"})
    for (bool o : {false, true}) {
      // Runs with the folder flag off and on, so neither kind of deletion gets round the refusal.
      // "///" and "./" show that extra slashes do not hide a protected target.
      auto r = kv::app::sftp_loeschen_ausfuehren(c, p, o);
      ASSERT_FALSE(r) << p;
      EXPECT_EQ(r.error().text, "Dieser Ordner kann nicht gelöscht werden.");
    }
  EXPECT_TRUE(fs::exists(u.server / "datei"));

  struct Fall {
    std::string was;
    std::expected<void, kv::ApiFehler> ergebnis;
    std::string fehler;  // empty: success
  };
  // Each command runs while its row is being added, so the order of the rows is the order of
  // events on the server; the results are checked only afterwards. "mkdir again" needs the folder
  // from "mkdir", "remove" needs the name given by "rename", and "tree" needs baum to have
  // survived the plain remove.
  std::vector<Fall> faelle;
  faelle.push_back({"remove missing", kv::app::sftp_loeschen_ausfuehren(c, s + "fehlt", false), fehlt});
  faelle.push_back({"tree missing", kv::app::sftp_loeschen_ausfuehren(c, s + "fehlt", true), fehlt});
  faelle.push_back({"rename missing", kv::ssh::sftp_umbenennen(c, s + "fehlt", "neu"), fehlt});
  faelle.push_back({"mkdir missing parent", kv::ssh::sftp_ordner_anlegen(c, s + "fehlt", "neu"), fehlt});
  faelle.push_back({"remove a folder", kv::app::sftp_loeschen_ausfuehren(c, s + "baum", false), "Dateien: Failure: Failure"});
  faelle.push_back({"rename onto itself", kv::ssh::sftp_umbenennen(c, s + "datei", "datei"), "„datei“ gibt es dort schon."});
  faelle.push_back({"mkdir", kv::ssh::sftp_ordner_anlegen(c, s, "neu"), ""});
  faelle.push_back({"mkdir again", kv::ssh::sftp_ordner_anlegen(c, s, "neu"), "Dateien: Failure: Failure"});
  // The new name is a bare name, not a path: the file stays in its folder, where the next row
  // removes it as s + "umbenannt".
  faelle.push_back({"rename", kv::ssh::sftp_umbenennen(c, s + "datei", "umbenannt"), ""});
  faelle.push_back({"remove", kv::app::sftp_loeschen_ausfuehren(c, s + "umbenannt", false), ""});
  faelle.push_back({"tree", kv::app::sftp_loeschen_ausfuehren(c, s + "baum/", true), ""});
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    if (f.fehler.empty()) {
      // The streamed error() is evaluated only when the expectation fails, so it is not read on a
      // success.
      EXPECT_TRUE(f.ergebnis) << f.ergebnis.error().text;
    } else {
      ASSERT_FALSE(f.ergebnis);
      EXPECT_EQ(f.ergebnis.error().text, f.fehler);
    }
  }
  // Only the folder from "mkdir" remains: datei went by way of umbenannt, baum went with its
  // contents, and the failed commands left nothing behind.
  EXPECT_EQ(u.auf_dem_server(), std::set<std::string>{"neu"});
}

// The commands as the page calls them, on a session whose SFTP slot already
// holds a client: results as JSON, progress on the session's own channel.
TEST(SftpBefehleSshd, CommandsAnswerAsThePageExpects) {
  kv::testing::TempOrdner tmp;
  Sshd sshd{tmp.pfad() / "sshd"};
  // Declared before a and sitzung and so destroyed after them; the SFTP client that moves into
  // sitzung below still runs on this session.
  SshTestSitzung ssh = sshd_sitzung(sshd);
  ASSERT_TRUE(ssh);
  auto client = kv::ssh::sftp_oeffnen(ssh.get(), std::chrono::seconds(20));
  ASSERT_TRUE(client) << client.error().text;
  kv::testing::HeadlessAnwendung a(tmp.pfad() / "daten");
  auto kanal = std::make_shared<KanalMitschrift>();
  auto sitzung = std::make_shared<kv::ssh::SshSitzung>();
  sitzung->kanal = kanal;
  // The slot is empty, so the callback runs and moves the client in. The local client must not be
  // used after this.
  ASSERT_TRUE(sitzung->sftp.holen([&] { return std::move(*client); }));
  a.state->ssh->sitzungen.emplace("s1", sitzung);

  const fs::path server = tmp.pfad() / "server";
  fs::create_directories(server);
  std::ofstream(tmp.pfad() / "bericht.txt") << "Bericht";
  a.app.oeffnungspfad_merken(tmp.pfad() / "bericht.txt");
  const std::string s = server.string();
  using Json = nlohmann::json;
  // Successes and errors both come back as JSON, so one comparison covers both: null or the new
  // path for success, an object with code and message for an error.
  auto rufen = [&](const std::string& befehl, Json args) {
    return kv::testing::HeadlessAnwendung::wert(a.rufen(befehl, std::move(args)));
  };
  EXPECT_EQ(rufen("ssh_sftp_mkdir", {{"id", "s1"}, {"ordner", s}, {"name", "neu"}}), Json(nullptr));
  // The folder ends in a slash here, and the answer must still have a single slash before the file
  // name.
  EXPECT_EQ(rufen("ssh_sftp_hochladen", {{"id", "s1"}, {"quelle", (tmp.pfad() / "bericht.txt").string()},
                                         {"ordner", s + "/neu/"}, {"ueberschreiben", false}}),
            Json(s + "/neu/bericht.txt"));
  EXPECT_EQ(kanal->texte, std::vector<std::string>{uebertragung(s + "/neu/bericht.txt", 7, 7)});
  EXPECT_EQ(rufen("ssh_sftp_umbenennen", {{"id", "s1"}, {"pfad", s + "/neu/bericht.txt"}, {"neu", "b.txt"}}), Json(nullptr));
  EXPECT_EQ(datei_inhalt(server / "neu" / "b.txt"), "Bericht");
  // "S1" differs from the registered "s1" only in case. The lookup is exact, so the call fails
  // before it deletes anything and neu is still there for the last deletion.
  EXPECT_EQ(rufen("ssh_sftp_loeschen", {{"id", "S1"}, {"pfad", s + "/neu"}, {"ordner", true}}),
            Json({{"code", "other"}, {"message", "Die Verbindung ist nicht mehr offen."}}));
  EXPECT_EQ(rufen("ssh_sftp_loeschen", {{"id", "s1"}, {"pfad", s + "/fehlt"}, {"ordner", false}}),
            Json({{"code", "other"}, {"message", "Dateien: No such file: No such file"}}));
  // neu still contains b.txt, so this succeeds only if the folder goes together with its contents.
  EXPECT_EQ(rufen("ssh_sftp_loeschen", {{"id", "s1"}, {"pfad", s + "/neu"}, {"ordner", true}}), Json(nullptr));
  EXPECT_TRUE(fs::is_empty(server));
  a.state->ssh->sitzungen.clear();  // the client's channel goes before the SSH session
}

}  // namespace
}  // namespace kvtest
