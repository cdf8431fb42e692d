/*
 * Gives mail tests real and scripted IMAP servers as child processes, plus vault accounts that
 * point at them. A DovecotPeer writes its configuration and user file, starts dovecot and waits
 * for its port; messages then go in and come out through a Python tool that signs in like any
 * other client. A SkriptServer gets its behaviour from a JSON script and logs the commands it
 * receives. Both stop their process in the destructor, so the folder passed in must outlive them.
 * The account helpers turn plain records into vault entries, either in a database of the caller's
 * or in a ready application state.
 */
#pragma once
// Mail peers of the tests: dovecot on a free loopback port (implicit TLS
// with a test-CA certificate, passwd-file users, maildir, "Sent" and "Trash"
// with SPECIAL-USE), the scripted IMAP server for what dovecot does not do,
// Python's imaplib to fill and read back a server, and an open vault holding
// mail accounts.
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "dienst_hilfen.hpp"
#include "fake_dienst.hpp"
#include "programm_lauf.hpp"
#include "testing/hilfen.hpp"
#include "testing/voller_lauscher.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kvtest {

namespace fs = std::filesystem;

// Built from the source root, so the Python scripts are found whatever the working directory of
// the test is.
inline const fs::path MAIL_TESTORDNER = fs::path(KV_SOURCE_DIR) / "tests" / "integration";

inline bool mail_port_offen(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

using kv::testing::VollerLauscher;

// Both values are written as they are into a passwd-file whose fields are separated by colons, so
// neither may contain a colon or a line break.
struct MailNutzer {
  std::string name;
  std::string passwort;
};

// dovecot as the test's peer. Run as root, its mail processes take the
// "dovecot" account; otherwise everything runs as the test user.
class DovecotPeer {
 public:
  // With an OAuth origin, XOAUTH2 and OAUTHBEARER sign-ins are checked by
  // dovecot's oauth2 passdb against that origin's "/introspect" (RFC 7662).
  // With a second address (e.g. 127.0.0.7), dovecot also listens with
  // implicit TLS on its port 993 (as root). Without SPECIAL-USE, no folder
  // carries a role attribute and none is created beside INBOX.
  DovecotPeer(const fs::path& ordner, const kvfake::Zertifikate& z, const std::vector<MailNutzer>& nutzer,
              const std::string& oauth_origin = "", const std::string& zweite_adresse = "",
              bool mit_special_use = true)
      : ordner_(ordner), ca_(z.ca) {
    fs::create_directories(ordner / "mail");
    fs::create_directories(ordner / "run");
    // Replaces the folder's mode with 0755. As root, dovecot's mail and login processes run under
    // other accounts and have to pass through it.
    fs::permissions(ordner, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // dovecot's own processes must reach the files below the test's folder.
    fs::permissions(ordner.parent_path(), fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    // Only root can hand processes to other accounts. As root the "dovecot" and "dovenull"
    // accounts must exist on the machine; otherwise the internal user, the login user and the
    // owner of the mail are all the test user.
    const bool root = ::geteuid() == 0;
    std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
    std::string intern = kv_nutzername(), login = intern;
    if (root) {
      intern = "dovecot";
      login = "dovenull";
      uid = kv_id("-u", "dovecot");
      gid = kv_id("-g", "dovecot");
    }
    {
      // The block closes the stream, so the user file is complete before dovecot starts.
      std::ofstream u(ordner / "users");
      for (const auto& n : nutzer) {
        fs::create_directories(ordner / "mail" / n.name);
        // One passwd-file line: name, password with its scheme, uid, gid, an empty field, home.
        // For example "anna:{PLAIN}pw:1000:1000::/tmp/t/mail/anna". The home matters because
        // mail_location puts the maildir below it.
        u << n.name << ":{PLAIN}" << n.passwort << ":" << uid << ":" << gid << "::" << (ordner / "mail" / n.name).string()
          << "\n";
      }
    }
    // The mail folders were just made by root, but the mail processes run as the dovecot account
    // and must be able to write in them.
    if (root) kv::testing::run({"chown", "-R", uid + ":" + gid, (ordner / "mail").string()}, "", ordner);
    // Chosen before the configuration is written, since the number goes into both the listener and
    // the instance name.
    port_ = kv::testing::freier_port();
    const std::string o = ordner.string();
    // The unnamed stream is closed at the end of this statement, so the file is complete when
    // dovecot reads it. Passwords are accepted only for plain and login, which leaves the token
    // mechanisms to the oauth2 passdb. Port 0 switches off the listener without TLS. The empty
    // chroot settings matter for runs without root, where a process cannot change its root
    // directory.
    std::ofstream(ordner / "dovecot.conf") << "base_dir = " << o << "/run\nstate_dir = " << o
                                            << "/run/state\nlog_path = " << o << "/dovecot.log\n"
                                            << "instance_name = kvtest-" << port_ << "\nprotocols = imap\n"
                                            << "listen = 127.0.0.1\nssl = required\nssl_cert = <" << z.zertifikat.string()
                                            << "\nssl_key = <" << z.schluessel.string() << "\n"
                                            << "default_internal_user = " << intern << "\ndefault_login_user = " << login
                                            << "\nfirst_valid_uid = 1\ndisable_plaintext_auth = no\n"
                                               "mail_location = maildir:~/Maildir\nmail_save_crlf = yes\n"
                                               "passdb {\n  driver = passwd-file\n  mechanisms = plain login\n"
                                               "  args = scheme=PLAIN username_format=%u "
                                            << o << "/users\n}\n" << oauth_passdb(ordner, oauth_origin)
                                            << "userdb {\n  driver = passwd-file\n  args = username_format=%u "
                                            << o
                                            << "/users\n}\n"
                                               "namespace inbox {\n  inbox = yes\n  separator = /\n"
                                            << (mit_special_use
                                                    ? "  mailbox Sent {\n    special_use = \\Sent\n    auto = create\n  }\n"
                                                      "  mailbox Trash {\n    special_use = \\Trash\n    auto = create\n  }\n"
                                                    : "")
                                            << "}\n"
                                               "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = 0\n  }\n"
                                               "  inet_listener imaps {\n    port = "
                                            << port_ << "\n    ssl = yes\n  }\n"
                                            << (zweite_adresse.empty() ? ""
                                                                       : "  inet_listener imaps_zwei {\n    address = " + zweite_adresse +
                                                                             "\n    port = 993\n    ssl = yes\n  }\n")
                                            << "}\nservice anvil {\n  chroot =\n}\n";
    // -F keeps dovecot in the foreground, so the pid held here is that of its master process and
    // the SIGTERM in the destructor reaches it.
    kind_ = std::make_unique<Kind>(std::vector<std::string>{"dovecot", "-F", "-c", (ordner / "dovecot.conf").string()},
                                   Umgebung{}, false);
    // Up to 600 pauses of 50 ms, about 30 seconds. The port is tried once more afterwards, and a
    // failure prints dovecot's log but does not throw, so the test body still runs.
    for (int i = 0; i < 600 && !mail_port_offen(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!mail_port_offen(port_))
      ADD_FAILURE() << "dovecot did not start (install: apt-get install dovecot-imapd): "
                    << kv::testing::read_text(ordner / "dovecot.log");
  }
  // Waits for the end after SIGTERM, so dovecot no longer writes into the folder when its owner
  // removes it. Declare the peer after the folder object for that order to hold.
  ~DovecotPeer() {
    if (kind_ && kind_->pid() > 0) {
      ::kill(kind_->pid(), SIGTERM);
      kind_->ende_abwarten(std::chrono::seconds(60));
    }
  }
  int port() const { return port_; }

  // Runs imap_werkzeug.py as the user; its standard output.
  std::string werkzeug(const MailNutzer& n, const std::string& befehl, const std::string& eingabe = "") const {
    // The connection data is set through env for the child alone; the environment of the test
    // process stays unchanged.
    auto r = kv::testing::run({"env", "IMAP_PORT=" + std::to_string(port_), "IMAP_CA=" + ca_.string(),
                               "IMAP_USER=" + n.name, "IMAP_PASS=" + n.passwort, "python3",
                               (MAIL_TESTORDNER / "imap_werkzeug.py").string(), befehl},
                              eingabe, ordner_);
    // A failing tool is recorded, but its output is still returned.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // Folder -> messages (raw text, flags such as "\\Seen" or "").
  using Ordnerinhalt = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;
  // Turns the content into JSON such as {"INBOX": [["raw text", "\\Seen"]]} for the tool's
  // standard input. The messages of a folder keep their order, but the folders become object keys:
  // a name given twice keeps only its last list, and the order of folders is not kept.
  void fuellen(const MailNutzer& n, const Ordnerinhalt& inhalt) const {
    auto j = nlohmann::json::object();
    for (const auto& [ordner, nachrichten] : inhalt) {
      auto liste = nlohmann::json::array();
      for (const auto& [roh, flags] : nachrichten) liste.push_back(nlohmann::json::array({roh, flags}));
      j[ordner] = std::move(liste);
    }
    werkzeug(n, "fuellen", j.dump());
  }
  // Throws when the tool printed no valid JSON, for instance after a failed sign-in.
  nlohmann::json lesen(const MailNutzer& n) const { return nlohmann::json::parse(werkzeug(n, "lesen")); }

 private:
  // The oauth2 passdb and its settings file; nothing without an origin.
  std::string oauth_passdb(const fs::path& ordner, const std::string& origin) const {
    // Without an origin the configuration gets no auth_mechanisms line either, so dovecot stays
    // with its default.
    if (origin.empty()) return "";
    // Runs while the constructor is writing dovecot.conf and uses ca_, which the initializer list
    // has set by then. Dovecot posts the token to this address, takes the user name from "email"
    // and accepts the token only if "active" is true.
    std::ofstream(ordner / "oauth2.conf.ext") << "introspection_mode = post\nintrospection_url = " << origin
                                               << "/introspect\nusername_attribute = email\nactive_attribute = active\n"
                                                  "active_value = true\ntls_ca_cert_file = "
                                               << ca_.string() << "\n";
    // The mechanisms line inside the passdb keeps password sign-ins away from the introspection
    // address.
    return "auth_mechanisms = plain login xoauth2 oauthbearer\npassdb {\n  driver = oauth2\n"
           "  mechanisms = xoauth2 oauthbearer\n  args = " +
           (ordner / "oauth2.conf.ext").string() + "\n}\n";
  }
  static std::string kv_nutzername() { return kv_id("-un", ""); }
  // Asks the id program, e.g. "id -u dovecot". An empty name leaves the argument out, which means
  // the calling user.
  static std::string kv_id(const std::string& art, const std::string& wer) {
    std::vector<std::string> args{"id", art};
    if (!wer.empty()) args.push_back(wer);
    kv::testing::TempOrdner t;
    auto r = kv::testing::run(args, "", t.pfad());
    // The line end printed by id has to go, as the result is placed in the middle of lines in the
    // configuration and user files.
    auto s = r.out;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
  fs::path ordner_;
  // Serves two users: dovecot's request to the introspection address and the Python tool's TLS
  // connection.
  fs::path ca_;
  int port_ = 0;
  // Set only at the end of the constructor, because the process needs the finished files.
  std::unique_ptr<Kind> kind_;
};

// The scripted server with a script (see imap_skript_server.py).
class SkriptServer {
 public:
  // log_ is only a path here; the folder itself is created in the body.
  SkriptServer(const fs::path& ordner, const kvfake::Zertifikate& z, const nlohmann::json& skript) : log_(ordner / "log.txt") {
    fs::create_directories(ordner);
    const auto skript_datei = ordner / "skript.json";
    std::ofstream(skript_datei) << skript.dump();
    // Creates an empty log, or clears an old one, before the server starts, so befehle() finds a
    // file even if no client has connected yet.
    std::ofstream(log_).flush();
    kind_ = std::make_unique<Kind>(std::vector<std::string>{"python3", (MAIL_TESTORDNER / "imap_skript_server.py").string(),
                                                            z.zertifikat.string(), z.schluessel.string(),
                                                            skript_datei.string(), log_.string()},
                                   Umgebung{}, true);
    // The server prints its port as its first line, and the constructor waits for it. An empty
    // line gives port 0 and a recorded failure.
    const std::string p = kind_->zeile_lesen();
    port_ = p.empty() ? 0 : std::stoi(p);
    EXPECT_NE(port_, 0) << "the scripted IMAP server did not start";
  }
  ~SkriptServer() {
    if (kind_ && kind_->pid() > 0) {
      ::kill(kind_->pid(), SIGTERM);
      kind_->ende_abwarten(std::chrono::seconds(30));
    }
  }
  int port() const { return port_; }
  // The lines the clients sent, tags removed.
  std::vector<std::string> befehle() const {
    std::vector<std::string> out;
    // Reads the log anew on each call, so a test can compare the commands before and after a step.
    std::ifstream in(log_);
    for (std::string z; std::getline(in, z);) {
      // Cuts up to the first blank: "a1 SELECT INBOX" becomes "SELECT INBOX". A line without a
      // blank is kept whole.
      auto leer = z.find(' ');
      out.push_back(leer == std::string::npos ? z : z.substr(leer + 1));
    }
    return out;
  }

 private:
  fs::path log_;
  int port_ = 0;
  std::unique_ptr<Kind> kind_;
};

// One account in the text form of the vault fields. Without a value in passwort the entry gets no
// "Password" field at all, which differs from an empty password.
struct MailKontoDaten {
  std::string adresse;
  std::optional<std::string> passwort;
  std::string imap;  // host|port|tls
  std::string auth = "password";
  std::string anbieter = "custom";
  std::string smtp = "127.0.0.1|25|ssl";  // host|port|tls
  std::string shared;                     // Mail-Shared, when not empty
  std::string oauth_refresh;              // Mail-OAuth-Refresh, when not empty
};

// A vault database with these accounts in the group "Mail"; their ids in order.
inline std::vector<std::string> mail_konten_anlegen(kv::tresor::kdbx::Database& db, const std::vector<MailKontoDaten>& konten) {
  namespace kdbx = kv::tresor::kdbx;
  // Fixed times keep the database the same from run to run, apart from what the library generates,
  // such as the ids returned.
  auto& gruppe = kdbx::create_group(db.root, "Mail", kdbx::test::at(1700000000));
  std::vector<std::string> ids;
  for (const auto& k : konten) {
    auto& e = kdbx::create_entry(gruppe, kdbx::test::at(1700000000));
    kdbx::set_field(e, "Title", k.adresse, false);
    kdbx::set_field(e, "UserName", k.adresse, false);
    // The last argument is true only for the password and the refresh token, the two secrets of an
    // account; the other fields are stored as plain ones.
    if (k.passwort) kdbx::set_field(e, "Password", *k.passwort, true);
    kdbx::set_field(e, "Mail-Anbieter", k.anbieter, false);
    kdbx::set_field(e, "Mail-IMAP", k.imap, false);
    kdbx::set_field(e, "Mail-SMTP", k.smtp, false);
    kdbx::set_field(e, "Mail-Auth", k.auth, false);
    if (!k.shared.empty()) kdbx::set_field(e, "Mail-Shared", k.shared, false);
    if (!k.oauth_refresh.empty()) kdbx::set_field(e, "Mail-OAuth-Refresh", k.oauth_refresh, true);
    ids.push_back(kdbx::uuid_to_text(e.uuid));
  }
  return ids;
}

// The application state of in-process calls: an open vault with the accounts.
struct MailStand {
  // Only the database is filled in; neither a key nor a file location is set, in contrast to a
  // vault that is saved and opened again. The ids are taken before the database moves into the
  // holder.
  explicit MailStand(const std::vector<MailKontoDaten>& konten) {
    auto db = kv::tresor::kdbx::new_database("Root", kv::tresor::kdbx::test::at(1600000000));
    ids = mail_konten_anlegen(db, konten);
    st.tresor = std::make_shared<kv::tresor::TresorHalter>();
    kv::tresor::TresorOffen offen;
    offen.db = std::move(db);
    st.tresor->zustand = std::move(offen);
  }
  kv::app::AppState st;
  std::vector<std::string> ids;
};

inline std::string imap_ziel(int port, const std::string& host = "127.0.0.1") {
  return host + "|" + std::to_string(port) + "|ssl";
}

// A message as APPEND sends it.
inline std::string mail_text(const std::string& kopf, const std::string& text = "Hallo") {
  // The Message-ID is a hash of the header text, so equal headers give equal ids and a test can
  // work the id out itself. Messages that must differ by id need different headers.
  return kopf + "\nMessage-ID: <" + std::to_string(std::hash<std::string>{}(kopf)) + "@test>\n\n" + text + "\n";
}

}  // namespace kvtest
