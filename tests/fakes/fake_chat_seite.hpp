#pragma once
// A stand-in for the chat web client in tests: HTTPS on loopback with a test
// CA for chat.localhost (and fremd.localhost). Routes:
// - GET / (any query): the client's start page. Its script reports what it
//   sees to /bericht: the address, `loginToken` of the query, the keys and
//   values of local and session storage, and whether a bridge object of the
//   program is there. A page with a `loginToken` plays the signed-in client:
//   it stores `mx_user_id`. The page shows big links at fixed places:
//   http on the chat host, https elsewhere, mailto, ftp, a link with a new
//   target, and one to /raum on the chat host.
// - POST /bericht: a page's JSON report, recorded;
// - anything else: a small page titled by its path.
// Every request is recorded with its host, method, path and raw query.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fake_dienst.hpp"

namespace kvfake {

class ChatSeite {
 public:
  struct Anfrage {
    std::string host;  // without the port
    std::string methode;
    std::string pfad;
    std::string abfrage;  // raw, without "?"
  };

  explicit ChatSeite(const std::filesystem::path& ordner);
  ~ChatSeite();
  ChatSeite(const ChatSeite&) = delete;
  ChatSeite& operator=(const ChatSeite&) = delete;

  int port() const { return port_; }
  const Zertifikate& zertifikate() const { return zert_; }
  // "https://chat.localhost:PORT"
  std::string basis() const;

  std::vector<Anfrage> anfragen() const;
  // The JSON texts pages posted to /bericht, in order.
  std::vector<std::string> berichte() const;

  struct Innen;

 private:
  Zertifikate zert_;
  std::unique_ptr<Innen> innen_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace kvfake
