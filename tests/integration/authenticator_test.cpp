// The TOTP core against oathtool, and the authenticator commands through the
// headless shell on a vault in the fake service: codes equal oathtool's (and
// keepassxc-cli's) and the service's clock offset; the reorder backup and the
// safety stop after another program changed a key in the server copy.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <set>

#include "authenticator/authenticator.hpp"
#include "dienst_hilfen.hpp"
#include "programm_lauf.hpp"
#include "tresor_hilfen.hpp"
#include "tresor/dienste_auth.hpp"
#include "tresor/sicherheitsstopp.hpp"
#include "tresor/speichern.hpp"
#include "totp/totp_schluessel.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/tresor_datei.hpp"
#include "util/hex.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;
using kv::totp::TotpSchluessel;
using kv::totp::Verfahren;

const char* AUTH_PYTHON = "/usr/bin/python3";

std::string ohne_zeilenende(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string oathtool(const std::vector<std::string>& args, const fs::path& arbeit) {
  std::vector<std::string> argv{"oathtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = kv::testing::run(argv, "", arbeit);
  EXPECT_EQ(r.status, 0) << "oathtool (apt-get install oathtool): " << r.err;
  return ohne_zeilenende(r.out);
}

TEST(TotpGegenOathtool, AlgorithmsDigitsPeriodsAndTimes) {
  kv::testing::TempOrdner o;
  const char* namen[] = {"SHA1", "SHA256", "SHA512"};
  for (std::size_t laenge : {10u, 20u, 64u, 65u, 128u}) {
    TotpSchluessel k;
    for (std::size_t i = 0; i < laenge; ++i) k.secret.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    const std::string hex = kv::hex::kodieren(std::span<const std::uint8_t>(k.secret.data(), k.secret.size()));
    for (int v = 0; v < 3; ++v)
      for (std::uint32_t stellen : {6u, 7u, 8u})
        for (std::uint64_t periode : {10u, 30u, 300u}) {
          k.verfahren = static_cast<Verfahren>(v);
          k.stellen = stellen;
          k.periode = periode;
          // Time 0, both edges of a period, before and after 2038.
          for (std::uint64_t zeit : {std::uint64_t{0}, periode - 1, periode, std::uint64_t{2147483647},
                                     std::uint64_t{4102444800} + periode - 1}) {
            if (laenge != 20 && (stellen != 8 || periode != 30)) continue;  // every key length once
            const auto code = kv::totp::totp_code_berechnen(k, zeit);
            const std::string erwartet =
                oathtool({std::string("--totp=") + namen[v], "--digits=" + std::to_string(stellen),
                          "--time-step-size=" + std::to_string(periode) + "s", "-N", "@" + std::to_string(zeit), hex},
                         o.pfad());
            EXPECT_EQ(code.code, erwartet) << namen[v] << " " << laenge << " " << stellen << " " << periode << " " << zeit;
            EXPECT_EQ(code.rest, periode - zeit % periode);
          }
        }
    // The truncation alone: HOTP at the counter of the time.
    k.verfahren = Verfahren::sha1;
    k.stellen = 8;
    k.periode = 30;
    for (std::uint64_t zaehler : {0u, 1u, 12345u, 3000000000u})
      EXPECT_EQ(kv::totp::totp_code_berechnen(k, zaehler * 30).code,
                oathtool({"--hotp", "-c", std::to_string(zaehler), "--digits=8", hex}, o.pfad()));
  }
}

// The vault of the peer: "Forum" (SHA256, 8 digits) in group Web, "Bank"
// (bare Base32) and "Shop" (SHA512, 60 s), written by pykeepass as KeePassXC keeps keys.
struct AuthDienst : Umfeld {
  AuthDienst() : Umfeld(false) {
    dienst.nutzer_anlegen("anna", {"pw", false, "", ""});
    datei = ordner.pfad() / "peer.kdbx";
    auto r = kv::testing::run({AUTH_PYTHON, KV_SOURCE_DIR "/tests/tools/auth_tresor_peer.py", "create", datei.string(), MASTER},
                              "", ordner.pfad());
    EXPECT_EQ(r.status, 0) << "pykeepass (apt-get install python3-pykeepass): " << r.err;
  }
  static constexpr const char* MASTER = "Master Passwort 1";
  fs::path datei;
  std::string server_pfad = std::string(kv::tresor::kServerOrdner) + "/" + std::string(kv::tresor::kTresorName);

  void oeffnen(Shell& sh) {
    ASSERT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
    sh.dialog({datei.string()});
    ASSERT_TRUE(sh.rufen("dialog|open", Json::object()).contains("ok"));
    auto s = sh.rufen("tresor_ersetzen", {{"local", datei.string()}, {"master", MASTER}});
    ASSERT_TRUE(s.contains("ok")) << s.dump();
  }
  // The server copy in a file.
  fs::path server_kopie() {
    const fs::path p = ordner.pfad() / "server.kdbx";
    std::ofstream(p, std::ios::binary) << dienst.baum().inhalt(server_pfad).value_or("");
    return p;
  }
};

// The codes oathtool gives for a key over a span of seconds.
std::set<std::string> codes_zwischen(const std::vector<std::string>& schluessel_args, std::time_t von, std::time_t bis,
                                     const fs::path& arbeit) {
  std::set<std::string> out;
  for (std::time_t t = von; t <= bis; ++t) {
    auto args = schluessel_args;
    args.insert(args.end() - 1, {"-N", "@" + std::to_string(t)});
    out.insert(oathtool(args, arbeit));
  }
  return out;
}

const std::map<std::string, std::vector<std::string>> OATH = {
    {"Forum", {"--totp=SHA256", "--digits=8", "-b", "GEZDGNBVGY3TQOJQ"}},
    {"Bank", {"--totp", "-b", "JBSWY3DPEHPK3PXP"}},
    {"Shop", {"--totp=SHA512", "--time-step-size=60s", "-b", "KRSXG5CTMVRXEZLUKRSXG5CT"}},
};

TEST(AuthBefehleImDienst, CodesClockOffsetAndKeePassXC) {
  AuthDienst u;
  Shell sh = u.shell();
  EXPECT_EQ(sh.rufen("auth_liste"),
            fehler("other", "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren."));
  u.oeffnen(sh);
  for (int versatz : {0, 2, 3, -3}) {
    u.dienst.datum_versatz(std::chrono::seconds(versatz));
    // Any reply of the account service carries the date.
    (void)sh.rufen("konto", {{"method", "GET"}, {"path", "konto/abo"}, {"body", nullptr}});
    const Json uhr = sh.rufen("auth_uhr")["ok"];
    ASSERT_TRUE(uhr.is_number_integer()) << uhr.dump();
    const auto gemessen = uhr.get<std::int64_t>();
    EXPECT_LE(std::abs(gemessen - versatz), 1) << versatz;
    const std::time_t vorher = std::time(nullptr);
    const Json liste = sh.rufen("auth_liste")["ok"];
    const std::time_t nachher = std::time(nullptr);
    // The list's own replies from the service measure the offset again; a
    // Date header has whole seconds, so that one may differ by a second.
    const auto danach = sh.rufen("auth_uhr")["ok"].get<std::int64_t>();
    ASSERT_EQ(liste.size(), 3u) << liste.dump();
    for (const auto& z : liste) {
      const std::string titel = z["titel"];
      const std::int64_t periode = z["periode"];
      std::set<std::string> codes;
      std::set<std::int64_t> reste;
      for (const std::int64_t m : {gemessen, danach}) {
        const std::int64_t wirksam = std::abs(m) >= 3 ? m : 0;
        codes.merge(codes_zwischen(OATH.at(titel), vorher + wirksam, nachher + wirksam, u.ordner.pfad()));
        for (std::time_t t = vorher; t <= nachher; ++t) reste.insert(periode - (t + wirksam) % periode);
      }
      EXPECT_TRUE(codes.contains(z["code"])) << titel << " " << z.dump() << " offsets " << gemessen << ", " << danach;
      EXPECT_TRUE(reste.contains(z["rest"].get<std::int64_t>()))
          << z.dump() << " offsets " << gemessen << ", " << danach;
    }
    EXPECT_EQ(liste[0]["gruppe"], "Root");
  }
  // The client keeps the last measured offset until the next reply; without
  // this one it would still show codes three seconds behind.
  u.dienst.datum_versatz(std::chrono::seconds(0));
  (void)sh.rufen("konto", {{"method", "GET"}, {"path", "konto/abo"}, {"body", nullptr}});
  ASSERT_LE(std::abs(sh.rufen("auth_uhr")["ok"].get<std::int64_t>()), 1);

  // A key added here: keepassxc-cli shows the same code for it.
  const Json id = sh.rufen("auth_hinzufuegen", {{"eingabe", "otpauth://totp/Neu:dora?secret=MFRGGZDFMZTWQ2LK&digits=7"},
                                                {"titel", ""}, {"konto", ""}});
  ASSERT_TRUE(id.contains("ok")) << id.dump();
  const fs::path kopie = u.server_kopie();
  const std::time_t vorher = std::time(nullptr);
  auto kp = kv::testing::run({"keepassxc-cli", "show", "-q", "-t", kopie.string(), "Authenticator/Neu"},
                             std::string(AuthDienst::MASTER) + "\n", u.ordner.pfad());
  Json liste = sh.rufen("auth_liste")["ok"];
  const std::time_t nachher = std::time(nullptr);
  ASSERT_EQ(kp.status, 0) << "keepassxc-cli: " << kp.err;
  const auto erwartet = codes_zwischen({"--totp", "--digits=7", "-b", "MFRGGZDFMZTWQ2LK"}, vorher, nachher, u.ordner.pfad());
  EXPECT_TRUE(erwartet.contains(ohne_zeilenende(kp.out))) << kp.out;
  Json neu;
  for (const auto& z : liste)
    if (z["id"] == id["ok"]) neu = z;
  EXPECT_TRUE(erwartet.contains(neu["code"])) << neu.dump();
  EXPECT_EQ(neu["konto"], "dora");
  EXPECT_EQ(neu["gruppe"], "Authenticator");
  EXPECT_EQ(sh.beenden(), 0);
}

// Titles of the entries with a position, in their order.
std::vector<std::string> titel_nach_reihe(const kv::tresor::kdbx::Database& db) {
  std::vector<std::pair<std::uint32_t, std::string>> zeilen;
  kv::tresor::kdbx::for_each_entry(db.root, [&](const kv::tresor::kdbx::Group&, const kv::tresor::kdbx::Entry& e) {
    if (auto r = kv::tresor::auth_reihe_lesen(e.value("Auth-Reihe"))) zeilen.emplace_back(*r, std::string(e.value("Title")));
  });
  std::sort(zeilen.begin(), zeilen.end());
  std::vector<std::string> out;
  for (auto& [r, t] : zeilen) out.push_back(std::move(t));
  return out;
}

// The reorder's save keeps the keys it started from (otp_grundstand, only
// for that save): a merge that would change one of them stops.
TEST(AuthReihenfolgeImDienst, BackupOncePerOpenAndSafetyStop) {
  TresorUmgebung u;
  kv::tresor::kdbx::Database db = kv::tresor::kdbx::test::sample_database();
  db.root.entries.clear();
  db.root.groups.clear();
  for (const char* titel : {"Bank", "Forum", "Shop"}) eintrag_anlegen(db, titel, "JBSWY3DPEHPK3PXP");
  u.oeffnen(std::move(db));
  EXPECT_FALSE(u.z().otp_grundstand);
  ASSERT_EQ(fehler(kv::tresor::tresor_speichern(u.h)), "");
  auto titel = [&] {
    std::vector<std::string> out;
    const auto liste = kv::tresor::auth_eintraege_auflisten(u.h);
    for (const auto& e : *liste) out.push_back(e.titel);
    return out;
  };
  auto vor_sortieren = [&] {
    std::size_t n = 0;
    for (const auto& name : u.sicherungen()) n += name.find("vor-sortieren") != std::string::npos;
    return n;
  };
  std::vector<std::string> reihe;
  const auto anfang = kv::tresor::auth_eintraege_auflisten(u.h);
  for (const auto& e : *anfang) reihe.push_back(e.id);
  std::reverse(reihe.begin(), reihe.end());
  EXPECT_EQ(kv::authenticator::auth_reihenfolge(u.h, reihe), 3u);
  EXPECT_EQ(titel(), (std::vector<std::string>{"Shop", "Forum", "Bank"}));
  EXPECT_EQ(vor_sortieren(), 1u);
  std::swap(reihe[0], reihe[1]);
  EXPECT_EQ(kv::authenticator::auth_reihenfolge(u.h, reihe), 2u);
  EXPECT_EQ(vor_sortieren(), 1u);
  EXPECT_FALSE(u.z().otp_grundstand);
  const auto vorher = titel();

  // pykeepass changes Bank's key in the server copy.
  const fs::path kopie = u.ordner.pfad() / "server.kdbx";
  std::ofstream(kopie, std::ios::binary) << *u.server();
  auto r = kv::testing::run({AUTH_PYTHON, KV_SOURCE_DIR "/tests/tools/auth_tresor_peer.py", "change-otp", kopie.string(),
                             "Master Passwort 1", "Bank", "MFRGGZDFMZTWQ2LK"},
                            "", u.ordner.pfad());
  ASSERT_EQ(r.status, 0) << "pykeepass (apt-get install python3-pykeepass): " << r.err;
  u.fake.baum().datei(std::string(kv::tresor::kServerOrdner) + "/" + std::string(kv::tresor::kTresorName),
                      kv::testing::read_text(kopie));
  std::swap(reihe[0], reihe[2]);
  auto stopp = kv::authenticator::auth_reihenfolge(u.h, reihe);
  ASSERT_FALSE(stopp);
  EXPECT_EQ(stopp.error().text,
            "Nicht gespeichert: Sicherheitsstopp – nichts gespeichert: Dabei wären 2FA-Schlüssel verloren gegangen "
            "(Bank). Bitte den Tresor sperren, neu öffnen und dem Support melden.");
  EXPECT_FALSE(u.z().otp_grundstand);
  EXPECT_EQ(titel(), vorher);
  EXPECT_FALSE(fs::exists(u.ungespeichert()));
  EXPECT_FALSE(u.z().ungespeichert);

  // An earlier failed save keeps its mark, and its file now holds the restored state.
  u.z().ungespeichert = true;
  ASSERT_FALSE(kv::authenticator::auth_reihenfolge(u.h, reihe));
  EXPECT_TRUE(u.z().ungespeichert);
  ASSERT_TRUE(fs::exists(u.ungespeichert()));
  auto wartend = tresor_entschluesseln(kv::tresor::kdbx::as_bytes(kv::testing::read_text(u.ungespeichert())), schluessel());
  ASSERT_TRUE(wartend);
  EXPECT_EQ(titel_nach_reihe(*wartend), vorher);
}

}  // namespace
}  // namespace kvtest
