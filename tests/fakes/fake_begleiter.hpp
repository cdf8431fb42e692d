#pragma once
// The account service's container and assistant routes for tests, answered
// inside the fake service (FakeDienst::begleiter()).
//
// Container ("konto/ct"): one container, set up by container_einrichten(),
// meant to stand behind the gateway bridge (its id is the bridge's
// container). "konto/ct/<id>/pubkey" {ssh_pubkey} adds the key line to the
// authorized_keys file the test names (that of the container's sshd), once;
// "start", "stop" and "reboot" change its state. Without a container the
// account may not use containers.
//
// Assistant ("konto/ki"): the status with two models, "chat" answering a
// canned text with a fenced command (a message beginning "Merk dir" is
// remembered), "gedaechtnis" and "vergessen", "koppeln" handing out a code
// with the commands for Linux and Windows, "geraete" listing the devices that
// ki_geraet_anlegen() paired, "geraete/<id>/entfernen".
//
// Answers keep their key order.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace kvfake {

struct FakeContainer {
  std::string id = "box1";
  std::string hostname = "dev-box1";
  std::string paket = "S";
  std::string os = "Debian 13";
  std::string benutzer = "dev";
  std::filesystem::path authorized_keys;  // the container's sshd's file
  bool laeuft = true;
  bool pubkey_hinterlegt = false;
  std::optional<std::string> loeschen_am;
  int neustarts = 0;
};

struct KiGeraet {
  std::string id;  // 12 hex digits
  std::string name;
};

class FakeBegleiter {
 public:
  void container_einrichten(FakeContainer c);
  std::optional<FakeContainer> container() const;

  // A paired device; its id.
  std::string ki_geraet_anlegen(const std::string& name);
  std::vector<std::string> ki_gedaechtnis() const;
  // How many messages each chat request carried, in order.
  std::vector<std::size_t> ki_verlaeufe() const;

  // True when the route is one of these (then the answer is set). `basis` is
  // the service's origin, for the pairing commands.
  bool beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res, const std::string& basis);

 private:
  void container_route(const std::string& route, const httplib::Request& req, httplib::Response& res);
  void ki_route(const std::string& route, const httplib::Request& req, httplib::Response& res, const std::string& basis);

  mutable std::mutex mutex_;
  std::optional<FakeContainer> container_;
  std::vector<std::string> gedaechtnis_;
  std::vector<KiGeraet> geraete_;
  std::vector<std::size_t> verlaeufe_;
  int nachrichten_ = 0;
  int tokens_ = 0;
};

}  // namespace kvfake
