#pragma once
// A web service for integration windows in tests: HTTPS on loopback with a
// test CA for several *.localhost names (one server, the Host header picks
// the site), and a plain http port beside it. Routes:
// - GET /login: a sign-in form (#user input, #password textarea, a submit
//   button, #otp with autocomplete=one-time-code) whose script stamps the
//   times of filling and of the click into hidden fields;
// - POST /login: records the form and sets cookies of every kind (host-only
//   session "sid", persistent "dauer" of an hour, HttpOnly, Secure, each
//   SameSite, Path=/apps, Domain=nc.localhost, one expired already), then
//   goes on to /apps/dashboard/;
// - /apps/dashboard/: writes local and session storage and reports the
//   storage and document.cookie to /bericht; big links to /links and to
//   /aendern, which sets localStorage "thema" to "hell" and goes back;
// - /links: big links at fixed places (https on fremd.localhost, mailto, http
//   on the plain port), window.open on an allowed and a foreign address, and
//   a frame from fremd.localhost that sets a cookie of its own;
// - /rahmen: that frame; /stumm: a page whose script keeps it busy;
// - POST /bericht: a page's JSON report, recorded;
// - anything else: a small page titled by its path, with a big link to /links.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fake_dienst.hpp"

namespace kvfake {

class IntegSeite {
 public:
  struct Anfrage {
    std::string host;  // without the port
    std::string methode;
    std::string pfad;
    std::string cookie_kopf;
    std::multimap<std::string, std::string> form;
    std::chrono::system_clock::time_point zeit;
  };

  explicit IntegSeite(const std::filesystem::path& ordner,
                      std::vector<std::string> hosts = {"nc.localhost", "git.localhost", "fremd.localhost"});
  ~IntegSeite();
  IntegSeite(const IntegSeite&) = delete;
  IntegSeite& operator=(const IntegSeite&) = delete;

  int port() const { return port_; }
  int http_port() const { return http_port_; }
  const Zertifikate& zertifikate() const { return zert_; }
  // "https://nc.localhost:PORT"
  std::string basis(std::string_view host) const;

  std::vector<Anfrage> anfragen() const;
  // The JSON texts pages posted to /bericht, in order.
  std::vector<std::string> berichte() const;

  struct Innen;

 private:
  Zertifikate zert_;
  std::unique_ptr<Innen> innen_;
  int port_ = 0;
  int http_port_ = 0;
  std::thread thread_, http_thread_;
};

}  // namespace kvfake
