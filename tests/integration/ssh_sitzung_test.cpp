// Terminal sessions against sshd: the page's messages in order, input and
// terminal size, ending a session on request, at sign-out and from the
// server, tmux sessions that live on, and the set-up stopped half-way.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "ssh/sitzung.hpp"
#include "ssh_kanal_aufnahme.hpp"
#include "sshd_peer.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;
using kv::ssh::SshVerbindungsdaten;
using kv::ssh::SshZustand;

constexpr std::string_view NICHT_OFFEN = "Die Verbindung ist nicht mehr offen.";

std::string host_zeile(const Sshd& sshd) {
  std::ifstream in(sshd.host_schluessel().string() + ".pub");
  std::string typ, schluessel;
  in >> typ >> schluessel;
  return "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + typ + " " + schluessel + "\n";
}

// sshd with its host key trusted by a fresh state.
struct SshdUmfeld {
  explicit SshdUmfeld(SshdOptionen o = {}) : sshd(tmp.pfad() / "sshd", std::move(o)) {
    zustand->known_hosts_pfad = tmp.pfad() / "known_hosts";
    std::ofstream(zustand->known_hosts_pfad) << host_zeile(sshd);
  }
  SshVerbindungsdaten daten() const {
    SshVerbindungsdaten d;
    d.host = "127.0.0.1";
    d.benutzer = "root";
    d.schluesselDatei = sshd.client_schluessel().string();
    d.port = static_cast<std::uint16_t>(sshd.port());
    return d;
  }
  std::expected<void, kv::ApiFehler> verbinden(const std::string& id, const kv::framework::KanalRef& kanal,
                                               std::uint32_t cols = 80, std::uint32_t rows = 24,
                                               std::optional<std::string> bleibend = std::nullopt) {
    return kv::ssh::ssh_sitzung_aufbauen(zustand, id, daten(), std::move(bleibend), kanal, cols, rows);
  }
  std::string status(const std::string& text) const { return R"({"art":"status","text":")" + text + R"("})"; }

  kv::testing::TempOrdner tmp;
  Sshd sshd;
  std::shared_ptr<SshZustand> zustand = std::make_shared<SshZustand>();
};

std::string ende(const std::string& grund) { return R"({"art":"ende","grund":")" + grund + R"("})"; }

// Without a terminal (sshd refuses it) standard error arrives as the
// channel's extended data: both reach the page as "daten", then the exit
// status ends the session.
TEST(SshSitzung, MessagesInOrderWithStandardErrorAndTheExitStatus) {
  SshdUmfeld u({.zusatz = "PermitTTY no\n"});
  struct Fall {
    std::string eingabe;
    std::vector<std::string> ausgaben;  // each one "daten" block, in any order
    std::string grund;
    bool englisch = false;
  };
  const std::vector<Fall> faelle = {
      {"echo 'äö€ \"x\"'; echo fehler >&2; exit 0\n", {"äö€ \"x\"\n", "fehler\n"}, "Sitzung beendet (Status 0)."},
      {"nicht-vorhanden-kv; exit $?\n", {"nicht-vorhanden-kv: command not found\n"}, "Sitzung beendet (Status 127)."},
      {"echo out; exit 3\n", {"out\n"}, "Session ended (status 3).", true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.eingabe);
    kv::sprache_einstellen(f.englisch ? "en" : "de");
    auto kanal = std::make_shared<KanalAufnahme>();
    auto verbunden = u.verbinden("sitzung-ausgabe", kanal);
    ASSERT_TRUE(verbunden);
    ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-ausgabe", f.eingabe));
    ASSERT_TRUE(kanal->warten_auf_ende());
    kv::sprache_einstellen("de");
    const auto t = kanal->texte();
    ASSERT_GE(t.size(), 4u);
    const std::string ziel = "127.0.0.1:" + std::to_string(u.sshd.port());
    EXPECT_EQ(t[0], u.status(f.englisch ? "Connecting to " + ziel + " …" : "Verbinde mit " + ziel + " …"));
    EXPECT_EQ(t[1], u.status(f.englisch ? "Signing in …" : "Anmelden …"));
    EXPECT_EQ(t[2], R"({"art":"verbunden"})");
    EXPECT_EQ(t.back(), ende(f.grund));
    std::string alles;
    for (std::size_t i = 3; i + 1 < t.size(); ++i) {
      EXPECT_TRUE(t[i].starts_with(R"({"art":"daten","b64":")")) << t[i];
      alles += KanalAufnahme::daten(t[i]);
    }
    for (const auto& a : f.ausgaben) EXPECT_NE(alles.find(a), std::string::npos) << alles;
    // The server's end removed the record, and only the record.
    EXPECT_EQ(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-ausgabe", "x").error().text, NICHT_OFFEN);
    std::lock_guard lock(u.zustand->verbindungsdaten_mutex);
    EXPECT_TRUE(u.zustand->verbindungsdaten.contains("sitzung-ausgabe"));
  }
}

// The end of the server's output is not the end of the session: the shell
// still takes input, and its exit status ends it.
TEST(SshSitzung, EndOfOutputWithoutCloseKeepsTheSessionOpen) {
  SshdUmfeld u({.zusatz = "PermitTTY no\n"});
  auto kanal = std::make_shared<KanalAufnahme>();
  ASSERT_TRUE(u.verbinden("sitzung-eof", kanal));
  ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-eof", "echo weiter; exec >&- 2>&-; read x; exit 5\n"));
  ASSERT_TRUE(kanal->warten_auf_ausgabe("weiter\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // sshd sends the end of file
  EXPECT_TRUE(kanal->ende().empty());
  ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-eof", "los\n"));
  ASSERT_TRUE(kanal->warten_auf_ende());
  EXPECT_EQ(kanal->ende(), std::vector<std::string>{ende("Sitzung beendet (Status 5).")});
}

// The terminal starts at least 20 x 5 and keeps that floor on every change.
TEST(SshSitzung, TerminalSizeHasAFloorOfTwentyByFive) {
  SshdUmfeld u;
  int n = 0;
  auto groesse_ist = [&](const std::shared_ptr<KanalAufnahme>& kanal, const std::string& id, const std::string& erwartet) {
    const std::string marke = "G" + std::to_string(++n);
    // The typed line holds "$(stty size)", the output the numbers.
    ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.zustand, id, "echo " + marke + ":$(stty size):\n"));
    EXPECT_TRUE(kanal->warten_auf_ausgabe(marke + ":" + erwartet + ":")) << kanal->ausgabe();
  };
  auto klein = std::make_shared<KanalAufnahme>();
  ASSERT_TRUE(u.verbinden("sitzung-klein", klein, 0, 0));
  groesse_ist(klein, "sitzung-klein", "5 20");
  ASSERT_TRUE(kv::ssh::ssh_groesse(*u.zustand, "sitzung-klein", 21, 6));
  groesse_ist(klein, "sitzung-klein", "6 21");
  ASSERT_TRUE(kv::ssh::ssh_groesse(*u.zustand, "sitzung-klein", 0, 0));
  groesse_ist(klein, "sitzung-klein", "5 20");

  auto gross = std::make_shared<KanalAufnahme>();
  ASSERT_TRUE(u.verbinden("sitzung-gross", gross, 120, 40));
  groesse_ist(gross, "sitzung-gross", "40 120");
  ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-gross", ""));
}

TEST(SshSitzung, UnknownIdsAreNotOpenAndEndingThemSendsNothing) {
  auto z = std::make_shared<SshZustand>();
  EXPECT_EQ(kv::ssh::ssh_eingabe(*z, "unbekannt-1", "x").error().text, NICHT_OFFEN);
  EXPECT_EQ(kv::ssh::ssh_eingabe(*z, "unbekannt-1", "").error().text, NICHT_OFFEN);
  EXPECT_EQ(kv::ssh::ssh_groesse(*z, "unbekannt-1", 80, 24).error().text, NICHT_OFFEN);
  EXPECT_EQ(kv::ssh::sftp_sitzung(*z, "unbekannt-1").error().text, NICHT_OFFEN);
  kv::ssh::ssh_sitzung_beenden(*z, "unbekannt-1");
  kv::ssh::ssh_alle_beenden(*z);
}

// Ending on request: "Verbindung getrennt." first, then the reader's own
// end; tunnels stopped; nothing of the id left.
TEST(SshSitzung, EndingOnRequestSendsDisconnectedFirstAndForgetsTheId) {
  SshdUmfeld u;
  auto kanal = std::make_shared<KanalAufnahme>();
  ASSERT_TRUE(u.verbinden("sitzung-trennen", kanal));
  int gestoppt = 0;
  {
    auto s = kv::ssh::ssh_sitzung_holen(*u.zustand, "sitzung-trennen");
    ASSERT_TRUE(s);
    std::lock_guard lock((*s)->tunnel_mutex);
    (*s)->tunnel[8080].abbrechen = [&] { ++gestoppt; };
    (*s)->tunnel[3000].abbrechen = [&] { ++gestoppt; };
  }
  kv::ssh::ssh_sitzung_beenden(*u.zustand, "sitzung-trennen");
  ASSERT_TRUE(kanal->warten_auf_ende(2));
  EXPECT_EQ(kanal->ende(), (std::vector<std::string>{ende("Verbindung getrennt."), ende("Verbindung beendet.")}));
  EXPECT_EQ(gestoppt, 2);
  EXPECT_EQ(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-trennen", "x").error().text, NICHT_OFFEN);
  {
    std::lock_guard lock(u.zustand->verbindungsdaten_mutex);
    EXPECT_FALSE(u.zustand->verbindungsdaten.contains("sitzung-trennen"));
  }
  // A second disconnect finds nothing and sends nothing.
  kv::ssh::ssh_sitzung_beenden(*u.zustand, "sitzung-trennen");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(kanal->ende().size(), 2u);
}

TEST(SshSitzung, SignOutEndsEverySession) {
  SshdUmfeld u;
  std::vector<std::shared_ptr<KanalAufnahme>> kanaele;
  for (int i = 0; i < 3; ++i) {
    kanaele.push_back(std::make_shared<KanalAufnahme>());
    ASSERT_TRUE(u.verbinden("sitzung-abmelden-" + std::to_string(i), kanaele.back()));
  }
  kv::ssh::ssh_alle_beenden(*u.zustand);
  for (const auto& k : kanaele) {
    ASSERT_TRUE(k->warten_auf_ende(2));
    EXPECT_EQ(k->ende(), (std::vector<std::string>{ende("Verbindung getrennt."), ende("Verbindung beendet.")}));
  }
  std::lock_guard lock(u.zustand->sitzungen_mutex);
  EXPECT_TRUE(u.zustand->sitzungen.empty());
}

// A persistent session runs in tmux: a second connect attaches to it and
// sees what the first left there.
TEST(SshSitzung, APersistentSessionIsAttachedAgain) {
  SshdUmfeld u;
  const std::string name = "kv_test-" + std::to_string(::getpid());
  auto erste = std::make_shared<KanalAufnahme>();
  ASSERT_TRUE(u.verbinden("sitzung-tmux-1", erste, 80, 24, name));
  ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-tmux-1", "KV_MARKE=4$((1+1)); echo A$((20+1))B\n"));
  ASSERT_TRUE(erste->warten_auf_ausgabe("A21B")) << erste->ausgabe();
  kv::ssh::ssh_sitzung_beenden(*u.zustand, "sitzung-tmux-1");
  ASSERT_TRUE(erste->warten_auf_ende(2));

  auto zweite = std::make_shared<KanalAufnahme>();
  ASSERT_TRUE(u.verbinden("sitzung-tmux-2", zweite, 80, 24, name));
  ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-tmux-2", "echo X${KV_MARKE}Y\n"));
  EXPECT_TRUE(zweite->warten_auf_ausgabe("X42Y")) << zweite->ausgabe();
  kv::ssh::ssh_sitzung_beenden(*u.zustand, "sitzung-tmux-2");
  Kind({"tmux", "kill-session", "-t", name}, Umgebung{}, false).warten();
}

// A connect under an id that is still registered ends that session first.
TEST(SshSitzung, AConnectUnderARegisteredIdEndsTheEarlierSession) {
  SshdUmfeld u;
  auto erste = std::make_shared<KanalAufnahme>();
  auto zweite = std::make_shared<KanalAufnahme>();
  ASSERT_TRUE(u.verbinden("sitzung-doppelt", erste));
  ASSERT_TRUE(u.verbinden("sitzung-doppelt", zweite));
  ASSERT_TRUE(erste->warten_auf_ende(2));
  EXPECT_EQ(erste->ende(), (std::vector<std::string>{ende("Verbindung getrennt."), ende("Verbindung beendet.")}));
  // The id now leads to the second session, which lives on.
  ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-doppelt", "echo Z$((3*3))Z\n"));
  EXPECT_TRUE(zweite->warten_auf_ausgabe("Z9Z"));
  EXPECT_TRUE(zweite->ende().empty());
  EXPECT_EQ(KanalAufnahme::ausgabe_von(erste->texte()).find("Z9Z"), std::string::npos);
  kv::ssh::ssh_sitzung_beenden(*u.zustand, "sitzung-doppelt");
}

// A page that takes no message until it is let go (at most a minute).
class LangsamerKanal final : public kv::framework::Seitenkanal {
 public:
  bool senden(std::string text) override {
    {
      std::unique_lock lock(m_);
      if (text.starts_with(R"({"art":"daten")")) {
        ++angehalten_;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(60), [&] { return frei_; });
      }
    }
    return aufnahme.senden(std::move(text));
  }
  KanalAufnahme aufnahme;
  void anhalten() {
    std::lock_guard lock(m_);
    frei_ = false;
  }
  bool warten_bis_angehalten() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return angehalten_ > 0; });
  }
  void freigeben() {
    {
      std::lock_guard lock(m_);
      frei_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool frei_ = true;
  int angehalten_ = 0;
};

// A page that takes its time slows the output down, never the input.
TEST(SshSitzung, InputGoesOutWhileThePageHoldsTheOutputBack) {
  SshdUmfeld u;
  auto kanal = std::make_shared<LangsamerKanal>();
  ASSERT_TRUE(u.verbinden("sitzung-langsam", kanal));
  kanal->anhalten();
  ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-langsam", "stty -echo; yes | head -c 30000000; stty echo\n"));
  ASSERT_TRUE(kanal->warten_bis_angehalten());
  // Far more output is waiting than the page takes; input and size still go out.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-langsam", "x"));
  EXPECT_TRUE(kv::ssh::ssh_groesse(*u.zustand, "sitzung-langsam", 100, 30));
  kanal->freigeben();
  kv::ssh::ssh_sitzung_beenden(*u.zustand, "sitzung-langsam");
}

// Output the page could not take yet when the shell ended still reaches it,
// all of it, before the end.
TEST(SshSitzung, TheLastOutputOfAShellThatEndedWhileThePageWasFullArrives) {
  SshdUmfeld u;
  auto kanal = std::make_shared<LangsamerKanal>();
  ASSERT_TRUE(u.verbinden("sitzung-rest", kanal));
  kanal->anhalten();
  ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-rest",
                                   "stty -echo; head -c 5000000 /dev/zero | tr '\\0' Q; echo R$((6*7))R; exit 0\n"));
  ASSERT_TRUE(kanal->warten_bis_angehalten());
  // The session ends while most of its output still waits for the page.
  bool vorbei = false;
  for (int i = 0; i < 1500 && !vorbei; ++i) {
    vorbei = !kv::ssh::ssh_sitzung_holen(*u.zustand, "sitzung-rest");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(vorbei);
  kanal->freigeben();
  ASSERT_TRUE(kanal->aufnahme.warten_auf_ende());
  const std::string aus = kanal->aufnahme.ausgabe();
  EXPECT_GE(std::ranges::count(aus, 'Q'), 5000000);
  EXPECT_NE(aus.find("R42R"), std::string::npos);
  EXPECT_EQ(kanal->aufnahme.ende(), std::vector<std::string>{ende("Sitzung beendet (Status 0).")});
}

// A listener that accepts and never says a word.
class StummerPeer {
 public:
  explicit StummerPeer(int rueckstau = 8) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, rueckstau);
  }
  ~StummerPeer() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Ending a session that is still being set up stops the set-up before it
// registers: it fails with "Verbindung getrennt.", whether it waits for the
// page's answer or for a server that does not answer.
TEST(SshSitzung, EndingDuringTheSetUpStopsIt) {
  SshdUmfeld u;
  StummerPeer stumm;
  struct Fall {
    std::string name;
    std::uint16_t port;
    bool frage;  // wait for the host-key question, else for the connecting line
  };
  const std::vector<Fall> faelle = {{"host-key question", static_cast<std::uint16_t>(u.sshd.port()), true},
                                    {"silent server", stumm.port(), false}};
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    fs::remove(u.zustand->known_hosts_pfad);
    auto kanal = std::make_shared<KanalAufnahme>();
    auto d = u.daten();
    d.port = f.port;
    std::expected<void, kv::ApiFehler> ergebnis;
    std::thread aufbau([&] { ergebnis = kv::ssh::ssh_sitzung_aufbauen(u.zustand, "sitzung-halb", d, {}, kanal, 80, 24); });
    const bool gesehen = kanal->warten([&](const auto& t) {
      for (const auto& m : t)
        if (m.starts_with(f.frage ? R"({"art":"hostschluessel")" : R"({"art":"status")")) return true;
      return false;
    });
    if (!f.frage) std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the handshake
    kv::ssh::ssh_sitzung_beenden(*u.zustand, "sitzung-halb");
    aufbau.join();
    ASSERT_TRUE(gesehen);
    ASSERT_FALSE(ergebnis);
    EXPECT_EQ(ergebnis.error().text, "Verbindung getrennt.");
    EXPECT_FALSE(kv::ssh::ssh_sitzung_holen(*u.zustand, "sitzung-halb"));
    for (const auto& m : kanal->texte()) EXPECT_NE(m, R"({"art":"verbunden"})");
    std::lock_guard lock(u.zustand->aufbauten_mutex);
    EXPECT_TRUE(u.zustand->aufbauten.empty());
  }
}

// Sets a test setting for one scope.
struct Einstellung {
  Einstellung(const char* name, const std::string& wert) : name_(name) { ::setenv(name, wert.c_str(), 1); }
  ~Einstellung() { ::unsetenv(name_); }
  const char* name_;
};

TEST(SshSitzung, TransportFailuresNameHostAndPort) {
  SshdUmfeld u;
  auto d = u.daten();
  { StummerPeer weg; d.port = weg.port(); }  // a port nobody listens on any more
  auto kanal = std::make_shared<KanalAufnahme>();
  auto r = kv::ssh::ssh_sitzung_aufbauen(u.zustand, "sitzung-tcp", d, {}, kanal, 80, 24);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "127.0.0.1:" + std::to_string(d.port) + " nicht erreichbar: Connection refused");

  // A listener whose backlog is full takes no further connection.
  StummerPeer voll(0);
  const int belegt = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(voll.port());
  ASSERT_EQ(::connect(belegt, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  Einstellung kurz("KORVANE_SSH_VERBINDEN_MS", "300");
  d.port = voll.port();
  r = kv::ssh::ssh_sitzung_aufbauen(u.zustand, "sitzung-tcp", d, {}, kanal, 80, 24);
  ::close(belegt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "127.0.0.1:" + std::to_string(d.port) + " antwortet nicht (Zeitüberschreitung).");
}

// The processes below the sshd master: the ones that serve the connections.
std::vector<pid_t> nachkommen(pid_t wurzel) {
  std::map<pid_t, pid_t> eltern;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string n = e.path().filename();
    if (n.empty() || !std::isdigit(static_cast<unsigned char>(n[0]))) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto zu = stat.rfind(')');
    if (zu == std::string::npos) continue;
    std::istringstream rest(stat.substr(zu + 2));
    char zustand = 0;
    pid_t ppid = 0;
    rest >> zustand >> ppid;
    eltern[std::stoi(n)] = ppid;
  }
  std::vector<pid_t> out;
  for (const auto& [pid, _] : eltern)
    for (pid_t p = eltern[pid]; p > 1; p = eltern.contains(p) ? eltern[p] : 0)
      if (p == wurzel) {
        out.push_back(pid);
        break;
      }
  return out;
}

// A server that stops answering keepalives ends the session.
TEST(SshSitzung, AServerThatStopsAnsweringEndsTheSession) {
  SshdUmfeld u;
  Einstellung takt("KORVANE_SSH_KEEPALIVE_MS", "100");
  auto kanal = std::make_shared<KanalAufnahme>();
  ASSERT_TRUE(u.verbinden("sitzung-stumm", kanal));
  ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-stumm", "echo K$((2+2))K\n"));
  ASSERT_TRUE(kanal->warten_auf_ausgabe("K4K"));
  // Idle, the session lives on: sshd answers every keepalive.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(kanal->ende().empty());
  pid_t master = 0;
  std::ifstream(u.tmp.pfad() / "sshd" / "sshd.pid") >> master;
  ASSERT_GT(master, 0);
  const auto gestoppt = nachkommen(master);
  ASSERT_FALSE(gestoppt.empty());
  for (pid_t p : gestoppt) ::kill(p, SIGSTOP);
  const bool geendet = kanal->warten_auf_ende();
  for (pid_t p : gestoppt) ::kill(p, SIGCONT);
  ASSERT_TRUE(geendet);
  EXPECT_EQ(kanal->ende(), std::vector<std::string>{ende("Der Server antwortet nicht mehr.")});
  EXPECT_FALSE(kv::ssh::ssh_sitzung_holen(*u.zustand, "sitzung-stumm"));
}

// The SFTP client of a session is opened once and shared.
TEST(SshSitzung, TheSftpClientIsOpenedOnceAndServesFileRequests) {
  SshdUmfeld u;
  auto kanal = std::make_shared<KanalAufnahme>();
  ASSERT_TRUE(u.verbinden("sitzung-sftp", kanal));
  auto a = kv::ssh::sftp_sitzung(*u.zustand, "sitzung-sftp");
  ASSERT_TRUE(a) << a.error().text;
  auto b = kv::ssh::sftp_sitzung(*u.zustand, "sitzung-sftp");
  ASSERT_TRUE(b);
  EXPECT_EQ(a->second, b->second);
  auto pfad = a->second->realpath(u.tmp.pfad().string());
  ASSERT_TRUE(pfad);
  EXPECT_EQ(*pfad, fs::canonical(u.tmp.pfad()).string());
  auto liste = a->second->ordner_lesen(u.sshd.authorized_keys().parent_path().string());
  ASSERT_TRUE(liste);
  EXPECT_TRUE(std::ranges::any_of(*liste, [](const auto& e) { return e.name == "authorized_keys"; }));
  // The terminal goes on beside it.
  ASSERT_TRUE(kv::ssh::ssh_eingabe(*u.zustand, "sitzung-sftp", "echo S$((5+5))S\n"));
  EXPECT_TRUE(kanal->warten_auf_ausgabe("S10S"));
  kv::ssh::ssh_sitzung_beenden(*u.zustand, "sitzung-sftp");
  ASSERT_TRUE(kanal->warten_auf_ende(2));
  EXPECT_FALSE(a->second->realpath("."));
}

}  // namespace
}  // namespace kvtest
