#pragma once
// OpenSSH's sshd on a free loopback port with its own configuration, host key
// and authorized client key in a folder of the test, and a libssh client
// session signed in with that key. The tests run as root, so the session's
// user is root.
#include <signal.h>
#include <sys/stat.h>

#include <libssh/libssh.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dienst_hilfen.hpp"
#include "nginx_peer.hpp"

namespace kvtest {

struct SshdOptionen {
  bool sftp = true;               // the "sftp" subsystem is configured
  std::string host_schluessel = "ed25519";
  std::string zusatz;  // configuration lines ahead of the defaults (sshd takes the first value)
};

class Sshd {
 public:
  explicit Sshd(const std::filesystem::path& ordner, SshdOptionen o = {}) : ordner_(ordner) {
    namespace fs = std::filesystem;
    fs::create_directories(ordner);
    fs::create_directories("/run/sshd");  // sshd's privilege separation folder
    if (!fs::exists("/usr/sbin/sshd") || (o.sftp && !fs::exists("/usr/lib/openssh/sftp-server"))) {
      ADD_FAILURE() << "sshd is missing; install it with: apt-get install openssh-server openssh-sftp-server";
      return;
    }
    keygen(o.host_schluessel, host_schluessel());
    keygen("ed25519", client_schluessel());
    fs::copy_file(client_schluessel().string() + ".pub", ordner / "authorized_keys");
    // sshd reads the keys as the signing-in user, who may not be root.
    for (const fs::path& p : {ordner.parent_path(), ordner})
      fs::permissions(p, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    fs::create_directories(ordner / "home");
    fs::permissions(ordner / "home", fs::perms::all);
    port_ = kv::testing::freier_port();
    std::ofstream(ordner / "sshd_config")
        << o.zusatz << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << host_schluessel().string()
        << "\nPidFile " << (ordner / "sshd.pid").string() << "\nAuthorizedKeysFile " << (ordner / "authorized_keys").string()
        << "\nStrictModes no\nPermitRootLogin yes\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
        << "UsePAM no\nLogLevel ERROR\n"
        // Sessions get a HOME of their own, so the machine user's shell start-up
        // files (which may wait on locks of their own) stay out of the tests.
        << "SetEnv HOME=" << (ordner / "home").string() << "\n"
        << (o.sftp ? "Subsystem sftp /usr/lib/openssh/sftp-server\n" : "");
    kind_ = std::make_unique<Kind>(
        // sshd dies with the test process, so a test that aborts leaves no
        // listener holding the test runner's output open.
        std::vector<std::string>{"/usr/bin/setpriv", "--pdeathsig", "KILL", "/usr/sbin/sshd", "-D", "-e", "-f",
                                 (ordner / "sshd_config").string()},
        Umgebung{}, false);
    for (int i = 0; i < 200 && !port_offen(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(port_offen(port_)) << "sshd did not start";
  }
  ~Sshd() {
    if (kind_) ::kill(kind_->pid(), SIGTERM);
  }
  int port() const { return port_; }
  std::filesystem::path host_schluessel() const { return ordner_ / "host_key"; }
  std::filesystem::path client_schluessel() const { return ordner_ / "client_key"; }
  std::filesystem::path authorized_keys() const { return ordner_ / "authorized_keys"; }

  static void keygen(const std::string& typ, const std::filesystem::path& datei) {
    Kind k({"ssh-keygen", "-q", "-t", typ, "-N", "", "-C", "test", "-f", datei.string()}, Umgebung{}, false);
    ASSERT_EQ(k.warten(), 0) << "ssh-keygen failed; install it with: apt-get install openssh-client";
  }

 private:
  std::filesystem::path ordner_;
  int port_ = 0;
  std::unique_ptr<Kind> kind_;
};

// The known_hosts line that trusts the host key in `pub` (an OpenSSH public
// key file) for 127.0.0.1 on the port.
inline std::string known_hosts_zeile(int port, const std::filesystem::path& pub) {
  std::ifstream in(pub);
  std::string typ, schluessel;
  in >> typ >> schluessel;
  return "[127.0.0.1]:" + std::to_string(port) + " " + typ + " " + schluessel + "\n";
}

// The options that sign OpenSSH's sftp and scp in at the peer with its client
// key, without a host-key check and without questions.
inline std::vector<std::string> sftp_scp_optionen(const Sshd& d) {
  return {"-q", "-i", d.client_schluessel().string(), "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
          "-o", "BatchMode=yes", "-P", std::to_string(d.port())};
}

// A file's bytes, empty when it cannot be read.
inline std::string datei_inhalt(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct SitzungFrei {
  void operator()(ssh_session s) const {
    ssh_disconnect(s);
    ssh_free(s);
  }
};
using SshTestSitzung = std::unique_ptr<std::remove_pointer_t<ssh_session>, SitzungFrei>;

// A session to a server on the loopback port as the user, handshake done
// without a host-key check, not signed in; null with a test failure otherwise.
inline SshTestSitzung ssh_verbunden(int server_port, const std::string& benutzer) {
  SshTestSitzung s(ssh_new());
  const std::string host = "127.0.0.1";
  const unsigned port = static_cast<unsigned>(server_port);
  const long frist = 10;
  ssh_options_set(s.get(), SSH_OPTIONS_HOST, host.c_str());
  ssh_options_set(s.get(), SSH_OPTIONS_PORT, &port);
  ssh_options_set(s.get(), SSH_OPTIONS_USER, benutzer.c_str());
  ssh_options_set(s.get(), SSH_OPTIONS_TIMEOUT, &frist);
  ssh_options_set(s.get(), SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  if (ssh_connect(s.get()) != SSH_OK) {
    ADD_FAILURE() << "connect: " << ssh_get_error(s.get());
    return nullptr;
  }
  return s;
}

// The same to the sshd peer.
inline SshTestSitzung sshd_verbunden(const Sshd& d, const std::string& benutzer) {
  return ssh_verbunden(d.port(), benutzer);
}

// The same as root, signed in with the given key or else the peer's client key.
inline SshTestSitzung sshd_sitzung(const Sshd& d, ssh_key schluessel = nullptr) {
  SshTestSitzung s = sshd_verbunden(d, "root");
  if (!s) return nullptr;
  ssh_key k = nullptr;
  if (!schluessel && ssh_pki_import_privkey_file(d.client_schluessel().c_str(), nullptr, nullptr, nullptr, &k) != SSH_OK) {
    ADD_FAILURE() << "client key does not read";
    return nullptr;
  }
  const int rc = ssh_userauth_publickey(s.get(), nullptr, schluessel ? schluessel : k);
  if (k) ssh_key_free(k);
  if (rc != SSH_AUTH_SUCCESS) {
    ADD_FAILURE() << "sign-in: " << ssh_get_error(s.get());
    return nullptr;
  }
  return s;
}

// A user of its own for password and PAM sign-ins, removed at the end.
class WegwerfNutzer {
 public:
  explicit WegwerfNutzer(const std::string& passwort) : name_("kvssh" + std::to_string(::getpid())) {
    EXPECT_TRUE(versuchen({"useradd", "-M", "-s", "/bin/sh", name_})) << "useradd failed (the tests run as root)";
    Kind kennwort({"chpasswd"}, Umgebung{}, true);
    kennwort.zeile(name_ + ":" + passwort);
    kennwort.eingabe_schliessen();
    EXPECT_EQ(kennwort.warten(), 0);
  }
  ~WegwerfNutzer() { versuchen({"userdel", name_}); }
  const std::string& name() const { return name_; }

 private:
  // Tests in other processes may hold the lock of /etc/passwd a moment.
  static bool versuchen(const std::vector<std::string>& args) {
    for (int i = 0; i < 50; ++i) {
      if (Kind(args, Umgebung{}, false).warten() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string name_;
};

}  // namespace kvtest
