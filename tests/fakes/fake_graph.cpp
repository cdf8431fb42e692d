/*
 * Answers HTTPS requests on loopback from a script of prepared replies and records each request.
 * Replies queue up per method and target, and each is used once, in the order added. One handler
 * serves all four registered methods on the server's threads, so script and record share a mutex
 * with the test. A reply can also break off halfway through its body, or stall there until the
 * destructor releases it.
 */
#include "fake_graph.hpp"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <stdexcept>

namespace kvfake {

struct FakeGraph::Innen {
  std::unique_ptr<httplib::SSLServer> server;
  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, std::deque<GraphAntwort>> skript;
  std::vector<GraphAnfrage> anfragen;
  std::condition_variable halt;
  bool beendet = false;

  void bedienen(const httplib::Request& req, httplib::Response& res) {
    GraphAnfrage a{req.method, req.target, {}, req.body};
    for (const auto& [k, v] : req.headers) {
      std::string klein = k;
      // The cast matters: tolower is undefined for negative char values.
      for (char& c : klein) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      a.kopf.emplace(klein, v);
    }
    // Used when nothing is scripted or the queue has run out: after two prepared replies, a third
    // identical request gets this 404.
    GraphAntwort antwort{404, R"({"error":{"code":"ResourceNotFound"}})", {}, "application/json"};
    {
      std::lock_guard lock(mutex);
      anfragen.push_back(a);
      // The target is compared as sent, query included, so another parameter order is another key.
      auto it = skript.find({req.method, req.target});
      if (it != skript.end() && !it->second.empty()) {
        antwort = std::move(it->second.front());
        it->second.pop_front();
      }
    }
    res.status = antwort.status;
    for (const auto& [k, v] : antwort.kopf) res.set_header(k, v);
    if (antwort.abbruch != GraphAbbruch::keiner) {
      const auto art = antwort.abbruch;
      // The provider runs after this method has returned, so it shares ownership of the text.
      auto text = std::make_shared<std::string>(std::move(antwort.koerper));
      res.set_content_provider(text->size(), antwort.typ,
                               [this, art, text](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                   // The full length is announced but half is sent: of 10 bytes, 5
                                   // go out, and the next call comes with offset 5.
                                   sink.write(text->data(), text->size() / 2);
                                   return true;
                                 }
                                 if (art == GraphAbbruch::schweigen) {
                                   std::unique_lock lock(mutex);
                                   // Waiting releases the mutex, so other requests go on being
                                   // served.
                                   halt.wait(lock, [this] { return beendet; });
                                 }
                                 // False makes the server drop the connection with the body
                                 // incomplete.
                                 return false;
                               });
      return;
    }
    if (!antwort.koerper.empty()) res.set_content(antwort.koerper, antwort.typ);
  }
};

FakeGraph::FakeGraph(const Zertifikate& zert) : innen_(std::make_unique<Innen>()) {
  innen_->server = std::make_unique<httplib::SSLServer>(zert.zertifikat.c_str(), zert.schluessel.c_str());
  if (!innen_->server->is_valid()) throw std::runtime_error("the Graph stand-in cannot load its certificate");
  auto& s = *innen_->server;
  Innen* in = innen_.get();
  auto alle = [in](const httplib::Request& req, httplib::Response& res) { in->bedienen(req, res); };
  s.Get(".*", alle);
  s.Post(".*", alle);
  s.Patch(".*", alle);
  s.Delete(".*", alle);
  port_ = s.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the Graph stand-in cannot bind a loopback port");
  thread_ = std::thread([&s] { s.listen_after_bind(); });
  // Waits up to about a second (500 times 2 ms) for the server loop to run.
  for (int i = 0; i < 500 && !s.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The flag is set and announced before the join, because a stalled reply would otherwise keep its
// server thread waiting and the join would never return.
FakeGraph::~FakeGraph() {
  {
    std::lock_guard lock(innen_->mutex);
    innen_->beendet = true;
  }
  innen_->halt.notify_all();
  innen_->server->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeGraph::basis() const { return "https://127.0.0.1:" + std::to_string(port_); }

// May be called while the server runs; the reply goes behind those still waiting for the same key.
void FakeGraph::antworten(const std::string& methode, const std::string& ziel, GraphAntwort a) {
  std::lock_guard lock(innen_->mutex);
  innen_->skript[{methode, ziel}].push_back(std::move(a));
}

// Returns a copy. A request is recorded before its reply is sent, so a client that has its answer
// finds the request here.
std::vector<GraphAnfrage> FakeGraph::anfragen() const {
  std::lock_guard lock(innen_->mutex);
  return innen_->anfragen;
}

}  // namespace kvfake
