// The file view's reads: the start folder and downloads through the page's
// commands against sshd, the listing's order and attributes against a
// scripted SFTP server, and the download's progress and failures on a
// session's SFTP client.
#include <pwd.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/ssh_sftp_befehle.hpp"
#include "asyncssh_peer.hpp"
#include "framework/headless.hpp"
#include "ssh/sftp_kanal.hpp"
#include "ssh/sftp_laden.hpp"
#include "ssh/sitzung.hpp"
#include "ssh_kanal_aufnahme.hpp"
#include "sshd_peer.hpp"
#include "testing/hilfen.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string lade_meldung(const std::string& pfad, std::uint64_t fertig, std::uint64_t gesamt) {
  return R"({"art":"uebertragung","pfad":")" + pfad + R"(","fertig":)" + std::to_string(fertig) + R"(,"gesamt":)" +
         std::to_string(gesamt) + "}";
}

std::vector<std::string> lade_meldungen(const std::vector<std::string>& texte) {
  std::vector<std::string> out;
  for (const auto& t : texte)
    if (t.starts_with(R"({"art":"uebertragung")")) out.push_back(t);
  return out;
}

// Everything in the folder, by name.
std::set<std::string> ordner_inhalt(const fs::path& ordner) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(ordner)) out.insert(e.path().filename().string());
  return out;
}

// The page's commands on a terminal session to sshd, opened as the page
// opens it.
TEST(SftpLadenSshd, StartFolderAndDownloadsAsThePageCallsThem) {
  kv::testing::TempOrdner tmp;
  Sshd sshd{tmp.pfad() / "sshd"};
  kv::testing::HeadlessAnwendung a(tmp.pfad() / "daten");
  a.state->ssh->known_hosts_pfad = tmp.pfad() / "known_hosts";
  std::ofstream(a.state->ssh->known_hosts_pfad) << known_hosts_zeile(sshd.port(), sshd.host_schluessel().string() + ".pub");
  kv::ssh::SshVerbindungsdaten d;
  d.host = "127.0.0.1";
  d.benutzer = "root";
  d.schluesselDatei = sshd.client_schluessel().string();
  d.port = static_cast<std::uint16_t>(sshd.port());
  auto kanal = std::make_shared<KanalAufnahme>();
  ASSERT_TRUE(kv::ssh::ssh_sitzung_aufbauen(a.state->ssh, "sitzung-dateien", std::move(d), {}, kanal, 80, 24));
  auto rufen = [&](const std::string& befehl, Json args) {
    args["id"] = "sitzung-dateien";
    return kv::testing::HeadlessAnwendung::wert(a.rufen(befehl, std::move(args)));
  };

  // The start folder is the account's home as the server resolves ".".
  EXPECT_EQ(rufen("ssh_sftp_start", Json::object()), Json(fs::canonical(::getpwuid(0)->pw_dir).string()));

  const fs::path server = tmp.pfad() / "server", lokal = tmp.pfad() / "lokal";
  fs::create_directories(server);
  fs::create_directories(lokal);
  std::ofstream(server / "bericht.txt") << "Bericht";
  std::ofstream(server / "leer");
  const std::string s = server.string() + "/";
  // An old target is replaced and an old part file reused.
  std::ofstream(lokal / "b.txt") << "alt und laenger";
  std::ofstream(lokal / "b.txt.part") << "halb geschrieben und laenger";
  const std::string l = lokal.string() + "/";
  for (const auto& p : {"b.txt", "leer", "weg", "fehlt/x"}) a.app.speicherpfad_merken(l + p);

  struct Fall {
    std::string pfad, ziel;
    Json antwort;
  };
  const Json nicht_gewaehlt = {{"code", "other"}, {"message", "Dieser Pfad wurde nicht im Speichern-Dialog gewählt."}};
  const std::vector<Fall> faelle = {
      {s + "bericht.txt", l + "b.txt", nullptr},
      // The pick was used by the download before.
      {s + "bericht.txt", l + "b.txt", nicht_gewaehlt},
      {s + "bericht.txt", l + "nie.txt", nicht_gewaehlt},
      {s + "leer", l + "leer", nullptr},
      {s + "weg", l + "weg", {{"code", "other"}, {"message", "Dateien: No such file: No such file"}}},
      {s + "bericht.txt", l + "fehlt/x", {{"code", "io"}, {"message", "Dateifehler: No such file or directory"}}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad + " -> " + f.ziel);
    EXPECT_EQ(rufen("ssh_sftp_laden", {{"pfad", f.pfad}, {"ziel", f.ziel}}), f.antwort);
  }
  EXPECT_EQ(ordner_inhalt(lokal), (std::set<std::string>{"b.txt", "leer"}));
  EXPECT_EQ(datei_inhalt(lokal / "b.txt"), "Bericht");
  EXPECT_TRUE(fs::is_regular_file(lokal / "leer"));
  EXPECT_EQ(fs::file_size(lokal / "leer"), 0u);
  // Quick downloads send their final message only; an empty file {0, 0}.
  EXPECT_EQ(lade_meldungen(kanal->texte()),
            (std::vector<std::string>{lade_meldung(s + "bericht.txt", 7, 7), lade_meldung(s + "leer", 0, 0)}));
  kv::ssh::ssh_alle_beenden(*a.state->ssh);
}

// A client of its own on a libssh session to the peer, signed in with the
// peer's client key.
struct LadeClient {
  SshTestSitzung sitzung;
  std::unique_ptr<kv::ssh::SftpClient> client;
  LadeClient(int port, const std::string& benutzer, const fs::path& schluessel) : sitzung(ssh_verbunden(port, benutzer)) {
    if (!sitzung) return;
    ssh_key k = nullptr;
    if (ssh_pki_import_privkey_file(schluessel.c_str(), nullptr, nullptr, nullptr, &k) != SSH_OK) {
      ADD_FAILURE() << "client key does not read";
      return;
    }
    const int rc = ssh_userauth_publickey(sitzung.get(), nullptr, k);
    ssh_key_free(k);
    if (rc != SSH_AUTH_SUCCESS) {
      ADD_FAILURE() << "sign-in: " << ssh_get_error(sitzung.get());
      return;
    }
    auto c = kv::ssh::sftp_oeffnen(sitzung.get(), std::chrono::seconds(20));
    EXPECT_TRUE(c) << (c ? "" : c.error().text);
    if (c) client = std::move(*c);
  }
};

// The server delivers its entries in a fixed order, three a reply, with "."
// and "..", a socket, a link to a folder, a broken link and an entry without
// attributes (asyncssh_peer.py's FESTE_LISTE).
TEST(SftpLadenAsyncssh, ListingsFollowLinksAndSortFoldersFirstByLowerCaseName) {
  kv::testing::TempOrdner tmp;
  AsyncsshPeer peer(tmp.pfad() / "peer", "liste", "ed25519");
  LadeClient u(peer.port(), "anna", peer.client_schluessel());
  ASSERT_TRUE(u.client);
  const auto erwartet = nlohmann::ordered_json::parse(R"([
    {"name":"sockel","pfad":"/fest/sockel","ordner":true,"link":false,"groesse":0,"geaendert":8000,"rechte":493},
    {"name":"Zeta","pfad":"/fest/Zeta","ordner":true,"link":false,"groesse":0,"geaendert":2000,"rechte":493},
    {"name":"zum_ordner","pfad":"/fest/zum_ordner","ordner":true,"link":true,"groesse":4096,"geaendert":9000,"rechte":1000},
    {"name":"a","pfad":"/fest/a","ordner":false,"link":false,"groesse":3,"geaendert":3000,"rechte":384},
    {"name":"A","pfad":"/fest/A","ordner":false,"link":false,"groesse":5,"geaendert":5000,"rechte":2541},
    {"name":"b","pfad":"/fest/b","ordner":false,"link":false,"groesse":1,"geaendert":1000,"rechte":420},
    {"name":"kaputt","pfad":"/fest/kaputt","ordner":false,"link":true,"groesse":7,"geaendert":7000,"rechte":511},
    {"name":"ohne","pfad":"/fest/ohne","ordner":false,"link":false,"groesse":0,"geaendert":null,"rechte":null},
    {"name":"äa","pfad":"/fest/äa","ordner":false,"link":false,"groesse":4,"geaendert":4000,"rechte":420},
    {"name":"Äb","pfad":"/fest/Äb","ordner":false,"link":false,"groesse":2,"geaendert":null,"rechte":420}
  ])");
  for (const std::string ordner : {"/fest", "/fest/"}) {
    SCOPED_TRACE(ordner);
    auto liste = kv::ssh::sftp_liste(*u.client, ordner);
    ASSERT_TRUE(liste) << liste.error().text;
    // Keys in the page's order, as the command answers.
    EXPECT_EQ(kv::app::sftp_liste_json(*liste).dump(), erwartet.dump());
  }
  auto fehlt = kv::ssh::sftp_liste(*u.client, "/anders");
  ASSERT_FALSE(fehlt);
  EXPECT_EQ(fehlt.error().text, "Dateien: No such file: not here");
}

// Reads that deliver less than asked leave gaps before the reads asked ahead,
// and a file without a size attribute is copied in full all the same.
TEST(SftpLadenAsyncssh, ShortReadsAndAMissingSizeStillGiveTheWholeFile) {
  kv::testing::TempOrdner tmp;
  AsyncsshPeer peer(tmp.pfad() / "peer", "liste", "ed25519");
  LadeClient u(peer.port(), "anna", peer.client_schluessel());
  ASSERT_TRUE(u.client);
  std::string erwartet(300000, '\0');
  for (std::size_t i = 0; i < erwartet.size(); ++i) erwartet[i] = static_cast<char>(i * 7 % 251);
  const std::string ziel = (tmp.pfad() / "kurz.bin").string();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> meldungen;
  // Every read counts as late, so each one reports.
  std::uint64_t ms = 0;
  auto uhr = [&] { return std::chrono::steady_clock::time_point{} + std::chrono::seconds(++ms); };
  auto r = kv::ssh::sftp_laden(
      *u.client, "/kurz.bin", ziel, [&](std::uint64_t f, std::uint64_t g) { meldungen.emplace_back(f, g); }, uhr);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(datei_inhalt(ziel) == erwartet);
  ASSERT_GE(meldungen.size(), 3u);
  EXPECT_EQ(meldungen.back(), std::make_pair(std::uint64_t{300000}, std::uint64_t{300000}));
  for (std::size_t i = 0; i + 1 < meldungen.size(); ++i) {
    EXPECT_EQ(meldungen[i].second, 0u);
    if (i > 0) {
      EXPECT_GT(meldungen[i].first, meldungen[i - 1].first);
    }
  }
}

// The clock as the download reads it: at the start, then after each read.
struct LadeUhr {
  std::vector<int> ms;
  std::size_t gelesen = 0;
  std::chrono::steady_clock::time_point operator()() {
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    return start + std::chrono::milliseconds(ms[std::min(gelesen++, ms.size() - 1)]);
  }
};

struct LadeSshd {
  kv::testing::TempOrdner tmp;
  Sshd sshd{tmp.pfad() / "sshd"};
  LadeClient u{sshd.port(), "root", sshd.client_schluessel()};
  kv::framework::HeadlessApp app{tmp.pfad() / "daten"};
  std::shared_ptr<KanalAufnahme> kanal = std::make_shared<KanalAufnahme>();
  fs::path server = tmp.pfad() / "server", lokal = tmp.pfad() / "lokal";
  LadeSshd() {
    fs::create_directories(server);
    fs::create_directories(lokal);
  }
  // The bytes of one read: 256 KiB, or less when the server reads less.
  std::uint64_t stueck() const { return std::min<std::uint64_t>(262144, u.client->grenzen().lesen); }
};

TEST(SftpLadenSshd, ProgressWaitsForMoreThan200MillisecondsAndEndsWithTheBytesWritten) {
  LadeSshd u;
  ASSERT_TRUE(u.u.client);
  const std::uint64_t stueck = u.stueck(), gesamt = 5 * stueck + 1;
  std::string daten(gesamt, '\0');
  for (std::size_t i = 0; i < daten.size(); ++i) daten[i] = static_cast<char>(i * 7 % 251);
  std::ofstream(u.server / "gross.bin", std::ios::binary) << daten;
  const std::string quelle = (u.server / "gross.bin").string(), ziel = (u.lokal / "gross.bin").string();
  u.app.speicherpfad_merken(ziel);
  LadeUhr uhr{{0, 200, 201, 300, 401, 402, 402}};
  auto r = kv::app::sftp_laden_ausfuehren(u.app, *u.u.client, u.kanal, quelle, ziel, std::ref(uhr));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(datei_inhalt(ziel), daten);
  EXPECT_EQ(ordner_inhalt(u.lokal), std::set<std::string>{"gross.bin"});
  EXPECT_EQ(uhr.gelesen, uhr.ms.size());
  // 200 ms exactly is not enough (after the first read, and after the fourth
  // counted from the message after the second).
  EXPECT_EQ(u.kanal->texte(), (std::vector<std::string>{lade_meldung(quelle, 2 * stueck, gesamt),
                                                         lade_meldung(quelle, 5 * stueck, gesamt),
                                                         lade_meldung(quelle, gesamt, gesamt)}));
}

// The connection goes while the copy runs: the part file goes too, and the
// target never comes into being.
TEST(SftpLadenSshd, AConnectionLostMidCopyRemovesThePartFile) {
  LadeSshd u;
  ASSERT_TRUE(u.u.client);
  const std::uint64_t gesamt = 64u << 20;
  {
    std::ofstream out(u.server / "gross.bin", std::ios::binary);
    const std::string block(1 << 20, 'g');
    for (std::uint64_t i = 0; i < gesamt; i += block.size()) out << block;
  }
  const std::string quelle = (u.server / "gross.bin").string(), ziel = (u.lokal / "gross.bin").string();
  u.app.speicherpfad_merken(ziel);
  // Every read after the first counts as late, so the first one reports.
  LadeUhr uhr{{0, 1000, 2000, 3000}};
  bool getrennt = false;
  bool teil_da = false;
  auto r = kv::ssh::sftp_laden(
      *u.u.client, quelle, ziel,
      [&](std::uint64_t, std::uint64_t) {
        if (getrennt) return;
        getrennt = true;
        teil_da = fs::exists(ziel + ".part");
        ::shutdown(ssh_get_fd(u.u.sitzung.get()), SHUT_RDWR);
      },
      std::ref(uhr));
  EXPECT_TRUE(getrennt);
  EXPECT_TRUE(teil_da);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().art, kv::ApiFehler::Art::Io);
  EXPECT_TRUE(kv::api_fehler_text(r.error()).starts_with("Dateifehler: I/O: ")) << kv::api_fehler_text(r.error());
  EXPECT_TRUE(fs::is_empty(u.lokal));
}

}  // namespace
}  // namespace kvtest
