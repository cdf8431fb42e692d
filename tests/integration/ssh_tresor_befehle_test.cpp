// The SSH servers of the vault through the commands, on the application the
// real setup hook builds, signed in at the fake service: what the list shows,
// what a save writes (read back from the server's vault file with
// keepassxc-cli, protection flags included), the refusals that leave the vault
// as it was, and a generated key that ssh-keygen reads and sshd takes.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "dienst_hilfen.hpp"
#include "ssh_kanal_aufnahme.hpp"
#include "sshd_peer.hpp"
#include "tresor/tresor_datei.hpp"
#include "tresor_dienste_hilfen.hpp"

namespace kvtest::ssh_tresor {
namespace {

namespace fs = std::filesystem;
namespace kdbx = kv::tresor::kdbx;
using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;
using A = kv::testing::HeadlessAnwendung;

OJson befehlsfehler(const std::string& code, const std::string& text) { return OJson{{"code", code}, {"message", text}}; }
const OJson BITTE = befehlsfehler("other", "Bitte Name und Adresse angeben.");
const std::string UNLESBAR = "Schlüssel nicht lesbar (falsche Passphrase?): ";
const std::string MIT_PASSPHRASE = "Der Schlüssel ist mit einer Passphrase geschützt – bitte Passphrase angeben.";

std::string ohne_zeilenende(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The public line of a private key file as `ssh-keygen -y` prints it.
std::string keygen_oeffentlich(const fs::path& datei, const std::string& passphrase = "") {
  auto y = kv::testing::run({"ssh-keygen", "-y", "-P", passphrase, "-f", datei.string()}, "", datei.parent_path());
  EXPECT_EQ(y.status, 0) << "ssh-keygen -y (install: apt-get install openssh-client): " << y.err;
  return ohne_zeilenende(y.out);
}

struct Keygen {
  std::string privat, oeffentlich;
};
// An Ed25519 key from ssh-keygen.
Keygen keygen(const fs::path& datei, const std::string& passphrase) {
  auto r = kv::testing::run({"ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-C", "von-keygen", "-f", datei.string()},
                            "", datei.parent_path());
  EXPECT_EQ(r.status, 0) << r.err;
  return {datei_inhalt(datei), keygen_oeffentlich(datei, passphrase)};
}

std::string gross(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The application with the real setup hook and "anna" signed in (with the
// SSH right); its vault holds what `fuellen` put in and lies on the server.
struct SshTresor {
  Umfeld u{false};
  std::unique_ptr<A> a;
  std::map<std::uint64_t, std::shared_ptr<KanalAufnahme>> kanaele;

  explicit SshTresor(const std::function<void(kdbx::Database&)>& fuellen = {}) {
    u.dienst.nutzer_anlegen("anna", {.passwort = "pw", .ssh_recht = R"({"erlaubt":true})"});
    // The service address is read once per process; each test runs in its own process.
    for (const auto& [name, wert] : u.umgebung) ::setenv(name.c_str(), wert.c_str(), 1);
    a = std::make_unique<A>(u.ordner.pfad() / "daten");
    kanaele[1] = std::make_shared<KanalAufnahme>();
    a->app.kanal_beobachter([this](const kv::framework::HeadlessApp::Kanalnachricht& n) {
      if (auto it = kanaele.find(n.nummer); it != kanaele.end() && n.fenster == "main") it->second->senden(n.text);
    });
    kv::sprache_einstellen("de");
    EXPECT_EQ(rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), nullptr);
    kdbx::Database db = kdbx::new_database("Root", kdbx::test::at(1600000000));
    db.settings.kdf = kdbx::test::tiny_kdf();
    if (fuellen) fuellen(db);
    {
      kv::tresor::TresorOffen z;
      z.db = std::move(db);
      z.schluessel.master.assign("Master Passwort 1");
      std::lock_guard lock(a->state->tresor->mutex);
      a->state->tresor->zustand = std::move(z);
    }
    auto r = kv::tresor::tresor_speichern(*a->state->tresor);
    EXPECT_TRUE(r) << r.error().text;
  }
  ~SshTresor() { kv::sprache_einstellen("de"); }

  // The answer as the page gets it, members in their order.
  OJson rufen(const std::string& befehl, Json args = Json::object()) {
    return kv::framework::json_wert(a->rufen(befehl, std::move(args)).wert);
  }
  OJson speichern(Json server) { return rufen("ssh_tresor_speichern", {{"server", std::move(server)}}); }
  std::string server() {
    return u.dienst.baum()
        .inhalt(std::string(kv::tresor::kServerOrdner) + "/" + std::string(kv::tresor::kTresorName), "anna")
        .value_or("");
  }
  KxDatei keepassxc() { return kx_lesen(server(), u.ordner.pfad()); }
  template <class F>
  void im_tresor(F f) {
    std::lock_guard lock(a->state->tresor->mutex);
    f(std::get<kv::tresor::TresorOffen>(a->state->tresor->zustand));
  }
};

OJson zeile(const std::string& id, const std::string& titel, const std::string& host, int port,
            const std::string& benutzer, bool passwort, std::optional<std::string> oeffentlich,
            const std::string& datei) {
  return OJson{{"id", id},
               {"titel", titel},
               {"host", host},
               {"port", port},
               {"benutzer", benutzer},
               {"hatPasswort", passwort},
               {"oeffentlich", oeffentlich ? OJson(*oeffentlich) : OJson(nullptr)},
               {"schluesselDatei", datei}};
}

TEST(SshTresorBefehle, TheListShowsTheFirstSshGroupsServersByTitleWithoutSecrets) {
  kv::testing::TempOrdner schluessel;
  const Keygen offen = keygen(schluessel.pfad() / "offen", "");
  const Keygen zu = keygen(schluessel.pfad() / "zu", "geheim 1");
  std::string beta, alpha_gross, alpha, ohne_titel, zweite;
  SshTresor t([&](kdbx::Database& db) {
    eintrag_in(gruppe_in(db.root, "Andere"), {{"Title", "fremd"}, {"URL", "ssh://fremd.lan:22"}});
    auto& ssh = gruppe_in(db.root, "sSh");
    beta = eintrag_in(ssh, {{"Title", "beta"}, {"URL", "ssh://b.lan:2222"}, {"Password", "   "}, {"UserName", " u "}});
    alpha_gross = eintrag_in(ssh, {{"Title", "Alpha"},
                                   {"URL", "ssh://root@[fe80::1]/pfad"},
                                   {"Password", ""},
                                   {"SSH-Privatschluessel", offen.privat},
                                   {"SSH-Schluesseldatei", " /k "}});
    alpha = eintrag_in(ssh, {{"Title", "alpha"}, {"URL", " ssh://a.lan "}, {"SSH-Privatschluessel", zu.privat},
                             {"SSH-Passphrase", "geheim 1"}});
    eintrag_in(ssh, {{"Title", "ohne URL"}});
    eintrag_in(ssh, {{"Title", "leer"}, {"URL", ""}});
    eintrag_in(ssh, {{"Title", "http"}, {"URL", "http://h.lan"}});
    eintrag_in(ssh, {{"Title", "schluessel leer"}, {"URL", "ssh://:22"}, {"SSH-Privatschluessel", ""}});
    ohne_titel = eintrag_in(ssh, {{"URL", "ssh://x.lan:1"}, {"SSH-Privatschluessel", "kein Schlüssel"}});
    eintrag_in(gruppe_in(ssh, "tiefer"), {{"Title", "tiefer"}, {"URL", "ssh://t.lan:22"}});
    zweite = eintrag_in(gruppe_in(db.root, "SSH"), {{"Title", "zweite"}, {"URL", "ssh://z.lan:22"}});
  });
  OJson erwartet = OJson::array({
      zeile(ohne_titel, "", "x.lan", 1, "", false, std::nullopt, ""),
      zeile(alpha_gross, "Alpha", "fe80::1", 22, "", false, offen.oeffentlich, " /k "),
      zeile(alpha, "alpha", "a.lan", 22, "", false, std::nullopt, ""),
      zeile(beta, "beta", "b.lan", 2222, " u ", true, std::nullopt, ""),
  });
  EXPECT_EQ(t.rufen("ssh_tresor_liste").dump(), erwartet.dump());

  // Without the first group the next one named so counts; without any, nothing.
  t.im_tresor([](kv::tresor::TresorOffen& z) { z.db.root.groups[1].name = "SSH alt"; });
  EXPECT_EQ(t.rufen("ssh_tresor_liste").dump(),
            OJson::array({zeile(zweite, "zweite", "z.lan", 22, "", false, std::nullopt, "")}).dump());
  t.im_tresor([](kv::tresor::TresorOffen& z) { z.db.root.groups[2].name = "SSH2"; });
  EXPECT_EQ(t.rufen("ssh_tresor_liste"), OJson::array());

  t.a->state->tresor->sperren();
  EXPECT_EQ(t.rufen("ssh_tresor_liste"), befehlsfehler("other", "Tresor ist gesperrt."));
  kv::sprache_einstellen("en");
  EXPECT_EQ(t.rufen("ssh_tresor_liste"), befehlsfehler("other", "Tresor ist gesperrt."));
}

TEST(SshTresorBefehle, SavesWriteTheFieldsThatKeepassxcReadsBack) {
  kv::testing::TempOrdner schluessel;
  const Keygen offen = keygen(schluessel.pfad() / "offen", "");
  SshTresor t;
  const OJson neu = t.speichern({{"titel", " Backup "},
                                 {"host", " [2001:db8::1] "},
                                 {"benutzer", " root "},
                                 {"passwort", " pw "},
                                 {"schluesselDatei", " /home/anna/.ssh/id "},
                                 {"privat", offen.privat},
                                 {"unbekannt", 1}});
  ASSERT_TRUE(neu.is_string()) << neu.dump();
  const std::string id = neu.get<std::string>();
  EXPECT_EQ(id, kdbx::uuid_to_text(*kdbx::uuid_from_text(id)));  // lower-case, hyphenated
  const OJson v6 = t.speichern({{"titel", "v6"}, {"host", "::1"}, {"port", 2200}, {"passwort", nullptr}, {"privat", nullptr}});
  ASSERT_TRUE(v6.is_string()) << v6.dump();

  KxDatei kx = t.keepassxc();
  EXPECT_EQ(kx.wurzelgruppen, std::vector<std::string>{"SSH"});
  const std::map<std::string, KxFeld> felder = {
      {"Title", {"Backup", false}},
      {"UserName", {"root", false}},
      {"URL", {"ssh://[2001:db8::1]:22", false}},
      {"Password", {" pw ", true}},
      {"SSH-Privatschluessel", {offen.privat, true}},
      {"SSH-Schluesseldatei", {"/home/anna/.ssh/id", false}},
  };
  for (const auto& [name, feld] : felder) EXPECT_EQ(kx[id].felder.count(name) ? kx[id].felder.at(name) : KxFeld{"<fehlt>"}, feld) << name;
  EXPECT_EQ(kx[id].felder.count("SSH-Passphrase"), 0u);
  EXPECT_EQ(kx[id].gruppe, "SSH");
  EXPECT_EQ(kx[v6.get<std::string>()].wert("URL"), "ssh://[::1]:2200");
  EXPECT_EQ(kx[v6.get<std::string>()].wert("Password"), "");

  // An update answers the id as sent; a secret left out or null stays, the
  // old state goes into the history, a user name left out is empty.
  EXPECT_EQ(t.speichern({{"id", gross(id)}, {"titel", "Backup"}, {"host", "backup.lan"}, {"passwort", nullptr}}),
            gross(id));
  kx = t.keepassxc();
  EXPECT_EQ(kx[id].felder.at("Password"), (KxFeld{" pw ", true}));
  EXPECT_EQ(kx[id].wert("URL"), "ssh://backup.lan:22");
  EXPECT_EQ(kx[id].wert("UserName"), "");
  ASSERT_EQ(kx[id].historie.size(), 1u);
  EXPECT_EQ(kx[id].historie[0].at("URL").wert, "ssh://[2001:db8::1]:22");

  // The nine values as an array, in order; an empty password clears it.
  EXPECT_EQ(t.speichern(Json::array({id, "Backup", "backup.lan", 23, "root", "", nullptr, "pp", nullptr})), id);
  kx = t.keepassxc();
  EXPECT_EQ(kx[id].felder.at("Password"), (KxFeld{"", true}));
  EXPECT_EQ(kx[id].felder.at("SSH-Passphrase"), (KxFeld{"pp", true}));
  EXPECT_EQ(kx[id].felder.at("SSH-Schluesseldatei"), (KxFeld{"/home/anna/.ssh/id", false}));
  EXPECT_EQ(kx[id].felder.at("SSH-Privatschluessel"), (KxFeld{offen.privat, true}));
  EXPECT_EQ(kx[id].wert("URL"), "ssh://backup.lan:23");
  EXPECT_EQ(kx[id].historie.size(), 2u);
}

TEST(SshTresorBefehle, BadServersAreRefusedAndTheVaultStaysAsItWas) {
  kv::testing::TempOrdner schluessel;
  const Keygen zu = keygen(schluessel.pfad() / "zu", "geheim 1");
  std::string fremd, da;
  SshTresor t([&](kdbx::Database& db) {
    fremd = eintrag_in(gruppe_in(db.root, "Andere"), {{"Title", "fremd"}, {"URL", "ssh://fremd.lan:22"}});
    da = eintrag_in(gruppe_in(db.root, "SSH"), {{"Title", "da"}, {"URL", "ssh://da.lan:22"}});
  });
  const std::string arg = "invalid args `server` for command `ssh_tresor_speichern`: ";
  struct Fall {
    Json server;
    OJson antwort;
    bool praefix = false;  // the message only begins so (the key reader's own text follows)
  };
  const std::vector<Fall> faelle = {
      {{{"host", "h"}}, arg + "missing field `titel`"},
      {{{"titel", nullptr}, {"host", "h"}}, arg + "invalid type: null, expected a string"},
      {{{"titel", "t"}}, arg + "missing field `host`"},
      {{{"titel", "t"}, {"host", "h"}, {"port", 70000}}, arg + "invalid value: integer `70000`, expected u16"},
      {{{"titel", "t"}, {"host", "h"}, {"port", -1}}, arg + "invalid value: integer `-1`, expected u16"},
      {{{"titel", "t"}, {"host", "h"}, {"port", 22.5}}, arg + "invalid type: floating point `22.5`, expected u16"},
      {{{"titel", "t"}, {"host", "h"}, {"port", nullptr}}, arg + "invalid type: null, expected u16"},
      {{{"titel", "t"}, {"host", "h"}, {"benutzer", nullptr}}, arg + "invalid type: null, expected a string"},
      {{{"titel", "t"}, {"host", "h"}, {"passwort", 7}}, arg + "invalid type: integer `7`, expected a string"},
      {"t h", arg + "invalid type: string \"t h\", expected struct SshSpeichern"},
      {true, arg + "invalid type: boolean `true`, expected struct SshSpeichern"},
      {Json::array({nullptr, "t", "h"}), arg + "invalid length 3, expected struct SshSpeichern with 9 elements"},
      {{{"titel", " \t "}, {"host", "h"}}, BITTE},
      {{{"titel", "t"}, {"host", "web lan"}}, BITTE},
      {{{"titel", "t"}, {"host", "web\u00a0lan"}}, BITTE},
      {{{"titel", "t"}, {"host", "web.lan/x"}}, BITTE},
      {{{"titel", "t"}, {"host", "[ ]"}}, BITTE},
      {{{"titel", "t"}, {"host", "[]"}}, BITTE},
      {{{"id", "nein"}, {"titel", "t"}, {"host", "h"}}, befehlsfehler("other", "Ungültige Kennung.")},
      {{{"id", fremd}, {"titel", "t"}, {"host", "h"}}, befehlsfehler("not_found", "Nicht gefunden: " + fremd)},
      {{{"titel", "t"}, {"host", "h"}, {"privat", zu.privat}}, befehlsfehler("other", MIT_PASSPHRASE)},
      {{{"titel", "t"}, {"host", "h"}, {"privat", zu.privat}, {"passphrase", "falsch"}}, befehlsfehler("other", UNLESBAR), true},
      {{{"titel", "t"}, {"host", "h"}, {"privat", "kein Schlüssel"}}, befehlsfehler("other", UNLESBAR), true},
  };
  const std::string vorher = t.server();
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.server.dump());
    const OJson r = t.speichern(f.server);
    if (f.praefix) {
      ASSERT_TRUE(r.is_object()) << r.dump();
      EXPECT_EQ(r["code"], f.antwort["code"]);
      EXPECT_TRUE(r["message"].get<std::string>().starts_with(f.antwort["message"].get<std::string>())) << r.dump();
      EXPECT_GT(r["message"].get<std::string>().size(), f.antwort["message"].get<std::string>().size());
    } else {
      EXPECT_EQ(r, f.antwort);
    }
  }
  EXPECT_EQ(t.rufen("ssh_tresor_speichern"),
            OJson(arg + "command ssh_tresor_speichern missing required key server"));
  EXPECT_EQ(t.server(), vorher);
  EXPECT_EQ(t.rufen("ssh_tresor_liste").size(), 1u);

  kv::sprache_einstellen("en");
  EXPECT_EQ(t.speichern({{"titel", " "}, {"host", "h"}}), befehlsfehler("other", "Please enter name and address."));
  EXPECT_EQ(t.speichern({{"id", "nein"}, {"titel", "t"}, {"host", "h"}}), befehlsfehler("other", "Invalid ID."));
  EXPECT_EQ(t.speichern({{"id", fremd}, {"titel", "t"}, {"host", "h"}}), befehlsfehler("not_found", "Not found: " + fremd));
  EXPECT_EQ(t.speichern({{"titel", "t"}, {"host", "h"}, {"privat", zu.privat}}),
            befehlsfehler("other", "The key is protected by a passphrase – please enter the passphrase."));

  // Opened offline the vault is read only, also for a new key; locked it is locked.
  t.im_tresor([](kv::tresor::TresorOffen& z) { z.nur_lesen = true; });
  EXPECT_EQ(t.speichern({{"titel", "t"}, {"host", "h"}}), befehlsfehler("other", "Opened offline – read only."));
  kv::sprache_einstellen("de");
  EXPECT_EQ(t.speichern({{"id", da}, {"titel", "t"}, {"host", "h"}}), befehlsfehler("other", "Offline geöffnet – nur lesen."));
  EXPECT_EQ(t.rufen("ssh_tresor_schluessel_erzeugen", {{"id", da}}), befehlsfehler("other", "Offline geöffnet – nur lesen."));
  t.a->state->tresor->sperren();
  EXPECT_EQ(t.speichern({{"titel", "t"}, {"host", "h"}}), befehlsfehler("other", "Tresor ist gesperrt."));
  EXPECT_EQ(t.rufen("ssh_tresor_schluessel_erzeugen", {{"id", da}}), befehlsfehler("other", "Tresor ist gesperrt."));
  EXPECT_EQ(t.server(), vorher);
}

TEST(SshTresorBefehle, AGeneratedKeyIsStoredListedReadBySshKeygenAndSignsIn) {
  kv::testing::TempOrdner tmp;
  Sshd sshd(tmp.pfad() / "sshd");
  const std::string port = std::to_string(sshd.port());
  std::string id, ohne_titel, kaputt;
  SshTresor t([&](kdbx::Database& db) {
    auto& g = gruppe_in(db.root, "SSH");
    id = eintrag_in(g, {{"Title", "sshd"},
                        {"URL", "ssh://root@127.0.0.1:" + port + "/pfad"},
                        {"UserName", "root"},
                        {"Password", "pw"},
                        {"SSH-Passphrase", "alt"},
                        {"SSH-Schluesseldatei", "/alt/id"},
                        {"SSH-Privatschluessel", "alter Schlüssel"}});
    ohne_titel = eintrag_in(g, {{"URL", "ssh://x.lan:22"}, {"SSH-Passphrase", "bleibt"}});
    kaputt = eintrag_in(g, {{"Title", "kaputt"}, {"URL", "ftp://x.lan"}});
  });
  const OJson antwort = t.rufen("ssh_tresor_schluessel_erzeugen", {{"id", id}});
  ASSERT_TRUE(antwort.is_string()) << antwort.dump();
  const std::string zeile_neu = antwort.get<std::string>();
  EXPECT_TRUE(zeile_neu.starts_with("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5")) << zeile_neu;
  EXPECT_TRUE(zeile_neu.ends_with(" korvane-anna")) << zeile_neu;

  const KxDatei kx = t.keepassxc();
  const KxEintrag& e = kx[id];
  ASSERT_TRUE(e.felder.count("SSH-Privatschluessel"));
  const KxFeld privat = e.felder.at("SSH-Privatschluessel");
  EXPECT_TRUE(privat.geschuetzt);
  EXPECT_EQ(e.felder.at("SSH-Passphrase"), (KxFeld{"", true}));
  EXPECT_EQ(e.felder.at("SSH-Schluesseldatei"), (KxFeld{"", false}));
  EXPECT_EQ(e.wert("Password"), "pw");
  EXPECT_EQ(e.wert("URL"), "ssh://127.0.0.1:" + port);
  EXPECT_EQ(e.wert("Title"), "sshd");
  EXPECT_EQ(e.wert("UserName"), "root");
  ASSERT_EQ(e.historie.size(), 1u);
  EXPECT_EQ(e.historie[0].at("SSH-Privatschluessel").wert, "alter Schlüssel");
  t.im_tresor([&](kv::tresor::TresorOffen& z) {
    const kdbx::Entry* gespeichert = kdbx::find_entry(std::as_const(z.db.root), *kdbx::uuid_from_text(id));
    ASSERT_TRUE(gespeichert);
    EXPECT_GT(gespeichert->times.last_modification, kdbx::test::at(1600000000));
  });

  // The private text: OpenSSH's armour around Base64 lines of 70 characters.
  const std::string& text = privat.wert;
  ASSERT_TRUE(text.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n")) << text;
  ASSERT_TRUE(text.ends_with("\n-----END OPENSSH PRIVATE KEY-----\n")) << text;
  std::vector<std::size_t> laengen;
  std::istringstream zeilen(text);
  for (std::string z; std::getline(zeilen, z);)
    if (!z.starts_with("-----")) laengen.push_back(z.size());
  ASSERT_GE(laengen.size(), 2u);
  for (std::size_t i = 0; i + 1 < laengen.size(); ++i) EXPECT_EQ(laengen[i], 70u) << i;
  EXPECT_LE(laengen.back(), 70u);
  const fs::path datei = tmp.pfad() / "erzeugt";
  std::ofstream(datei, std::ios::binary) << text;
  fs::permissions(datei, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(keygen_oeffentlich(datei), zeile_neu);
  EXPECT_EQ(keygen_oeffentlich(datei, "beliebig"), zeile_neu);  // not encrypted

  const OJson liste = t.rufen("ssh_tresor_liste");
  ASSERT_EQ(liste.size(), 2u) << liste.dump();
  EXPECT_EQ(liste[1].dump(), zeile(id, "sshd", "127.0.0.1", sshd.port(), "root", true, zeile_neu, "").dump());

  // The server takes only this key now; a connect by the entry signs in with it.
  std::ofstream(sshd.authorized_keys(), std::ios::trunc) << zeile_neu << "\n";
  auto verbinden = t.a->app.aufrufen("main", "ssh_verbinden",
                                     Json{{"id", "tresor-neu"}, {"tresor", id}, {"cols", 80}, {"rows", 24}, {"kanal", {{"channel", 1}}}});
  KanalAufnahme& kanal = *t.kanaele.at(1);
  ASSERT_TRUE(kanal.warten([](const auto& texte) {
    return std::ranges::any_of(texte, [](const std::string& m) { return m.starts_with(R"({"art":"hostschluessel")"); });
  })) << testing::PrintToString(kanal.texte());
  EXPECT_EQ(t.rufen("ssh_antwort_hostschluessel", {{"id", "tresor-neu"}, {"annehmen", true}}), nullptr);
  ASSERT_EQ(verbinden.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(kv::framework::json_wert(verbinden.get().wert), nullptr) << testing::PrintToString(kanal.texte());
  // The server's greeting may already follow the connect message.
  EXPECT_TRUE(std::ranges::any_of(kanal.texte(), [](const std::string& m) { return m == R"({"art":"verbunden"})"; }))
      << testing::PrintToString(kanal.texte());
  EXPECT_EQ(t.rufen("ssh_eingabe", {{"id", "tresor-neu"}, {"daten", "echo mit-neuem-$((6*7))\n"}}), nullptr);
  EXPECT_TRUE(kanal.warten_auf_ausgabe("mit-neuem-42"));
  EXPECT_EQ(t.rufen("ssh_trennen", {{"id", "tresor-neu"}}), nullptr);
  EXPECT_TRUE(kanal.warten_auf_ende(2));

  // Only a listed server by its id as listed gets a key; one without a title
  // is refused by the save and stays as it was.
  const std::string vorher = t.server();
  for (const std::string& anders : {kaputt, gross(id), std::string("00000000-0000-4000-8000-000000000000")})
    EXPECT_EQ(t.rufen("ssh_tresor_schluessel_erzeugen", {{"id", anders}}), befehlsfehler("not_found", "Nicht gefunden: " + anders));
  EXPECT_EQ(t.rufen("ssh_tresor_schluessel_erzeugen", {{"id", ohne_titel}}), BITTE);
  EXPECT_EQ(t.server(), vorher);
}

TEST(SshTresorBefehle, TheKeyCommentIsKorvaneAndWhatTheSignedInNameAllows) {
  std::string id;
  SshTresor t([&](kdbx::Database& db) {
    id = eintrag_in(gruppe_in(db.root, "SSH"), {{"Title", "s"}, {"URL", "ssh://s.lan:22"}});
  });
  struct Fall {
    std::string name, kommentar;
  } faelle[] = {
      {"Max Müller", "korvane-MaxMller"},
      {std::string(100, 'x'), "korvane-" + std::string(56, 'x')},
      {"a.b_c@d-e/$'ü", "korvane-a.b_c@d-e"},
  };
  for (const auto& f : faelle) {
    {
      // The token is still fresh, so the vault's saves do not ask for the name.
      std::unique_lock lock(t.a->state->sitzung->daten_sperre);
      t.a->state->sitzung->daten->benutzer = f.name;
    }
    const OJson r = t.rufen("ssh_tresor_schluessel_erzeugen", {{"id", id}});
    ASSERT_TRUE(r.is_string()) << r.dump();
    const std::string zeile_neu = r.get<std::string>();
    EXPECT_EQ(zeile_neu.substr(zeile_neu.rfind(' ') + 1), f.kommentar);
    EXPECT_EQ(std::ranges::count(zeile_neu, ' '), 2);
    EXPECT_EQ(t.rufen("ssh_tresor_liste")[0]["oeffentlich"], zeile_neu);
  }
}

}  // namespace
}  // namespace kvtest::ssh_tresor
