/*
 * Runs a small HTTPS site on a loopback port and records what a browser asks of it. The start page
 * carries a script that posts its address, login token and storage to "/bericht", along with links
 * of several schemes. The constructor makes the certificate, binds the port and starts the server
 * thread; requests go through bedienen(), which fills the lists in Innen under its mutex. The
 * accessors copy those lists under the same mutex, and the destructor stops the server before
 * joining the thread.
 */
#include "fake_chat_seite.hpp"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace kvfake {

namespace {

// "chat.localhost:8443" gives "chat.localhost". An IPv6 address is cut after its bracket because
// it contains colons itself: "[::1]:8443" gives "[::1]".
std::string cs_ohne_port(const std::string& host) {
  if (host.starts_with('[')) return host.substr(0, host.find(']') + 1);
  return host.substr(0, host.find(':'));
}

// The report and the signed-in client's own work, at the start of the page.
constexpr const char* CS_SKRIPT = R"JS(
(function () {
  var q = new URLSearchParams(location.search);
  var token = q.get('loginToken');
  function speicher(s) {
    var o = {};
    for (var i = 0; i < s.length; i++) { var k = s.key(i); o[k] = s.getItem(k); }
    return o;
  }
  var w = window.webkit;
  var bericht = {
    href: location.href,
    hash: location.hash,
    loginToken: token,
    local: speicher(localStorage),
    session: speicher(sessionStorage),
    bruecke: !!(w && w.messageHandlers && w.messageHandlers.kv) || typeof window.__kvBruecke !== 'undefined'
  };
  if (token) localStorage.setItem('mx_user_id', '@anna:chat.localhost');
  fetch('/bericht', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(bericht)});
})();
)JS";

}  // namespace

// Shared between the server thread and the caller; the mutex guards the two lists, while port is
// set before the thread starts and only read after that.
struct ChatSeite::Innen {
  mutable std::mutex mutex;
  std::vector<Anfrage> anfragen;
  std::vector<std::string> berichte;
  std::unique_ptr<httplib::SSLServer> server;
  int port = 0;

  std::string start() const {
    const std::string p = std::to_string(port);
    // Fixed boxes put the links at known page coordinates: the one at 20 reaches down to 90, the
    // next begins at 110.
    auto platz = [](int oben) {
      return " style=\"position:absolute;left:20px;top:" + std::to_string(oben) +
             "px;width:320px;height:70px;display:block;background:#cde;font-size:26px\"";
    };
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Chat Probe</title><script>" + std::string(CS_SKRIPT) +
           "</script></head><body style=\"margin:0\">"
           "<a id=\"http\" href=\"http://chat.localhost:" + p + "/klar\"" + platz(20) + ">http</a>"
           "<a id=\"https\" href=\"https://fremd.localhost:" + p + "/ziel\"" + platz(110) + ">https</a>"
           "<a id=\"mailto\" href=\"mailto:probe@example.org\"" + platz(200) + ">mailto</a>"
           "<a id=\"ftp\" href=\"ftp://files.localhost/datei\"" + platz(290) + ">ftp</a>"
           "<a id=\"neu\" target=\"_blank\" href=\"https://fremd.localhost:" + p + "/neu\"" + platz(380) + ">neu</a>"
           "<a id=\"raum\" href=\"/raum\"" + platz(470) + ">raum</a>"
           "</body></html>";
  }

  void bedienen(const httplib::Request& req, httplib::Response& res) {
    Anfrage a;
    a.host = cs_ohne_port(req.get_header_value("Host"));
    a.methode = req.method;
    a.pfad = req.path;
    // Takes the query from the raw target, without the question mark; it stays empty when there is
    // none.
    if (auto q = req.target.find('?'); q != std::string::npos) a.abfrage = req.target.substr(q + 1);
    {
      // The server may handle requests on several threads at once. The lock covers just the lists,
      // and the answer is built without it.
      std::lock_guard lock(mutex);
      anfragen.push_back(a);
      if (req.method == "POST" && req.path == "/bericht") berichte.push_back(req.body);
    }
    if (req.method == "POST") return res.set_content("{}", "application/json");
    if (req.path == "/") return res.set_content(start(), "text/html; charset=utf-8");
    // Other paths get a page titled with the path itself, so following "/raum" shows in the title.
    res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>" + req.path + "</title></head><body>" +
                        req.path + "</body></html>",
                    "text/html; charset=utf-8");
  }
};

ChatSeite::ChatSeite(const std::filesystem::path& ordner)
    : zert_(test_ca_erzeugen(ordner, "Korvane Chat Probe CA", {"chat.localhost", "fremd.localhost"})),
      innen_(std::make_unique<Innen>()) {
  Innen* in = innen_.get();
  in->server = std::make_unique<httplib::SSLServer>(zert_.zertifikat.c_str(), zert_.schluessel.c_str());
  // The server is invalid when the certificate or key could not be loaded; stopping here avoids
  // handshakes that would all fail.
  if (!in->server->is_valid()) throw std::runtime_error("the chat test site cannot load its certificate");
  auto route = [in](const httplib::Request& req, httplib::Response& res) { in->bedienen(req, res); };
  in->server->Get(".*", route);
  in->server->Post(".*", route);
  // The port must be known before the thread starts, since start() writes it into the links
  // without locking.
  port_ = in->port = in->server->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the chat test site cannot bind a loopback port");
  thread_ = std::thread([in] { in->server->listen_after_bind(); });
  // Waits until the server accepts connections, at most 500 times 2 ms, about one second.
  for (int i = 0; i < 500 && !in->server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

ChatSeite::~ChatSeite() {
  // stop() makes listen_after_bind() return; joining first would wait forever.
  innen_->server->stop();
  if (thread_.joinable()) thread_.join();
}

std::string ChatSeite::basis() const { return "https://chat.localhost:" + std::to_string(port_); }

std::vector<ChatSeite::Anfrage> ChatSeite::anfragen() const {
  std::lock_guard lock(innen_->mutex);
  return innen_->anfragen;
}

std::vector<std::string> ChatSeite::berichte() const {
  std::lock_guard lock(innen_->mutex);
  return innen_->berichte;
}

}  // namespace kvfake
