#pragma once
// A stand-in for Microsoft Graph in tests: HTTPS on loopback with a test CA,
// every request recorded (method, raw target, headers, body), answers
// scripted per method and target, in order; an unscripted request gets 404.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_dienst.hpp"

namespace kvfake {

// How an answer's body breaks off: after the first half of its bytes (the
// whole length announced) the server falls silent until it stops, or drops
// the connection.
enum class GraphAbbruch { keiner, schweigen, trennen };

struct GraphAntwort {
  int status = 200;
  std::string koerper;
  std::vector<std::pair<std::string, std::string>> kopf;
  std::string typ = "application/json";
  GraphAbbruch abbruch = GraphAbbruch::keiner;
};

struct GraphAnfrage {
  std::string methode;
  std::string ziel;  // path and query as sent
  std::multimap<std::string, std::string> kopf;  // names in lower case
  std::string koerper;
};

class FakeGraph {
 public:
  // Certificates from `zert` (one test CA for every stand-in of a test).
  FakeGraph(const Zertifikate& zert);
  ~FakeGraph();
  FakeGraph(const FakeGraph&) = delete;
  FakeGraph& operator=(const FakeGraph&) = delete;

  std::string basis() const;  // "https://127.0.0.1:<port>"
  int port() const { return port_; }

  // The next request with this method and target (path with query, as sent)
  // gets this answer; several are used in the order given.
  void antworten(const std::string& methode, const std::string& ziel, GraphAntwort a);
  std::vector<GraphAnfrage> anfragen() const;

 private:
  struct Innen;
  std::unique_ptr<Innen> innen_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace kvfake
