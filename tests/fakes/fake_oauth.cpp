/*
 * Runs a TLS server on a loopback port that plays the provider's side of OAuth 2: authorization
 * with PKCE, token exchange, refresh, introspection and revocation. The owner queues sign-ins,
 * refresh tokens and scripted answers, and the server's threads use them up; both sides share the
 * state in Innen under one mutex. A sign-in goes from authorize, which stores a code with its
 * challenge, to token, which trades that code once for tokens that introspect and widerrufen look
 * up later. Each route first passes through aufzeichnen, which records the request and may answer
 * it from the script instead.
 */
#include "fake_oauth.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <atomic>
#include <cctype>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace kvfake {

// EVP_EncodeBlock writes four characters for every three bytes begun, plus a NUL, hence the extra
// byte. Four input bytes need 9; the call returns 8 without the NUL, and dropping the two padding
// signs leaves 6.
std::string base64url(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  // The URL-safe alphabet differs from plain base64 in these two characters only.
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

namespace {

// Returns the 32 raw bytes, not hex, because the PKCE check encodes them with base64url.
std::string sha256(const std::string& text) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(d), n);
}

// A query value as a redirect address carries it: every byte but the
// unreserved ones as %XX (httplib's own encoder leaves blanks in place, which
// end the request target at the receiving listener).
std::string oauth_abfragewert(const std::string& wert) {
  // Upper-case digits, indexed by the two halves of the byte: a blank is 0x20 and becomes "%20".
  // The loop variable is unsigned, which keeps the shift within 0 to 15 and isalnum defined.
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : wert) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 15]);
    }
  }
  return out;
}

// A name sent twice keeps only the value read last. Callers look fields up with [], so a missing
// one reads as an empty string.
std::map<std::string, std::string> formular(const std::string& body) {
  std::map<std::string, std::string> out;
  httplib::Params p;
  httplib::detail::parse_query_text(body, p);
  for (const auto& [k, v] : p) out[k] = v;
  return out;
}

}  // namespace

// State shared by the server's threads and the owner. Methods that answer a request take the mutex
// themselves; neu expects it to be held already.
struct FakeOAuth::Innen {
  // Leads back to the settings expires_in and rotieren, which a refresh reads at the time of the
  // request.
  FakeOAuth* aussen = nullptr;
  std::unique_ptr<httplib::SSLServer> server;
  mutable std::mutex mutex;
  std::deque<OAuthAnmeldung> anmeldungen;
  // What authorize saw and token has to find again; the queued sign-in travels along, so that it
  // also shapes the tokens.
  struct Code {
    std::string challenge, redirect_uri, client_id;
    OAuthAnmeldung anmeldung;
    std::string nonce;  // of the authorize request; empty: none
  };
  std::map<std::string, Code> codes;
  std::map<std::string, std::string> refresh;  // refresh token -> e-mail
  std::map<std::string, std::string> access;   // access token -> e-mail
  // Answers waiting per path, without the query; each request to the path uses up one.
  std::map<std::string, std::deque<GraphAntwort>> skript;
  std::vector<GraphAnfrage> anfragen;
  int zaehler = 0;
  // Atomic because a silent answer polls it without holding the mutex.
  std::atomic<bool> ende{false};  // set when the stand-in stops

  // All kinds share one counter, so the first sign-in yields "code-1" and then "at-2".
  std::string neu(const char* art) { return std::string(art) + "-" + std::to_string(++zaehler); }

  static void json(httplib::Response& res, int status, const nlohmann::json& j) {
    res.status = status;
    res.set_content(j.dump(), "application/json");
  }

  // There is no login page: the next queued sign-in decides the outcome at once, and with an empty
  // queue a default one is used. Takes the redirect address as it comes and appends "?", so it
  // must not have a query of its own.
  void authorize(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    OAuthAnmeldung a;
    if (!anmeldungen.empty()) {
      a = anmeldungen.front();
      anmeldungen.pop_front();
    }
    const std::string redirect = req.get_param_value("redirect_uri");
    const std::string state = req.get_param_value("state");
    std::string ziel = redirect + "?";
    // A sign-in set to fail stores no code, so there is nothing to redeem afterwards.
    if (a.fehler) {
      ziel += "error=" + oauth_abfragewert(*a.fehler) + "&error_description=" + oauth_abfragewert(a.fehler_text);
    } else {
      std::string code = neu("code");
      codes[code] = {req.get_param_value("code_challenge"), redirect, req.get_param_value("client_id"), a,
                     req.get_param_value("nonce")};
      ziel += "code=" + code;
    }
    // Sent back on success and on error alike, so the client can match the answer to its request.
    ziel += "&state=" + oauth_abfragewert(state);
    res.status = 302;
    res.set_header("Location", ziel);
  }

  void token(const httplib::Request& req, httplib::Response& res) {
    auto f = formular(req.body);
    std::lock_guard lock(mutex);
    if (f["grant_type"] == "authorization_code") {
      auto it = codes.find(f["code"]);
      // The PKCE check: the SHA-256 of the verifier, in base64url, must equal the challenge sent
      // to authorize. A failed attempt leaves the code in place; only a successful one uses it up.
      if (it == codes.end() || it->second.redirect_uri != f["redirect_uri"] ||
          it->second.client_id != f["client_id"] || base64url(sha256(f["code_verifier"])) != it->second.challenge)
        return json(res, 400, {{"error", "invalid_grant"}, {"error_description", "code, redirect or verifier wrong"}});
      // Copied out because the erase below destroys the entry.
      const OAuthAnmeldung a = it->second.anmeldung;
      // A nonce set on the sign-in wins over the one from the request, even if it is empty, and
      // then the claim is left out.
      const std::string nonce = a.nonce.value_or(it->second.nonce);
      codes.erase(it);
      nlohmann::json claims = {{"sub", "nutzer"}};
      if (!a.email.empty()) claims[a.claim_name] = a.email;
      if (!nonce.empty()) claims["nonce"] = nonce;
      // Header and claims without a signature, hence the dot at the end.
      const std::string id_token = base64url(R"({"alg":"none"})") + "." + base64url(claims.dump()) + ".";
      const std::string at = neu("at");
      access[at] = a.email;
      nlohmann::json j = {{"access_token", at}};
      // The refresh token is the one set on the sign-in, not a numbered one. If two sign-ins use
      // the same token, it belongs to the later e-mail.
      if (!a.ohne_refresh) {
        refresh[a.refresh_token] = a.email;
        j["refresh_token"] = a.refresh_token;
      }
      j["id_token"] = id_token;
      // Held as JSON text, so a sign-in can choose between a number and a quoted string; empty
      // leaves the field out. Text that is not JSON makes parse throw.
      if (!a.expires_in.empty()) j["expires_in"] = nlohmann::json::parse(a.expires_in);
      j["token_type"] = "Bearer";
      return json(res, 200, j);
    }
    if (f["grant_type"] == "refresh_token") {
      auto it = refresh.find(f["refresh_token"]);
      if (it == refresh.end())
        return json(res, 400, {{"error", "invalid_grant"}, {"error_description", "AADSTS70000: refresh token unknown"}});
      const std::string email = it->second;
      const std::string at = neu("at");
      access[at] = email;
      nlohmann::json j = {{"access_token", at}, {"token_type", "Bearer"}};
      if (aussen->expires_in) j["expires_in"] = *aussen->expires_in;
      // With rotation a new refresh token is added on every use. The old one is not removed and
      // goes on working.
      if (aussen->rotieren) {
        const std::string rt = neu("rt");
        refresh[rt] = email;
        j["refresh_token"] = rt;
      }
      return json(res, 200, j);
    }
    json(res, 400, {{"error", "unsupported_grant_type"}});
  }

  // Records the request; true when a scripted answer for its path was sent.
  bool aufzeichnen(const httplib::Request& req, httplib::Response& res) {
    // The target keeps the query string, whereas the script below is looked up by the bare path.
    GraphAnfrage a{req.method, req.target, {}, req.body};
    for (const auto& [k, v] : req.headers) {
      std::string klein = k;
      // Header names arrive in whatever case the client used; in lower case they can be looked up
      // reliably.
      for (char& c : klein) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      a.kopf.emplace(klein, v);
    }
    std::lock_guard lock(mutex);
    // Recorded before the script is consulted, so scripted requests show up in anfragen() as well.
    anfragen.push_back(std::move(a));
    auto it = skript.find(req.path);
    if (it == skript.end() || it->second.empty()) return false;
    GraphAntwort antwort = std::move(it->second.front());
    it->second.pop_front();
    res.status = antwort.status;
    if (antwort.abbruch != GraphAbbruch::keiner) {
      // The headers, then nothing of the announced body: silence until the
      // stand-in stops, or the connection closed.
      const auto art = antwort.abbruch;
      // Announces one byte more than the body has, so the client can tell that the answer is
      // incomplete. The provider runs after this method has returned and the lock is gone, so it
      // captures the kind by value and uses nothing from the local answer.
      res.set_content_provider(antwort.koerper.size() + 1, antwort.typ,
                               [this, art](std::size_t, std::size_t, httplib::DataSink&) {
                                 // Silence lasts 3000 times 20 ms, one minute, unless the server
                                 // stops earlier. For any other kind the loop never starts and the
                                 // connection ends at once.
                                 for (int i = 0; i < 3000 && art == GraphAbbruch::schweigen && !ende; ++i)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 return false;
                               });
      return true;
    }
    for (const auto& [k, v] : antwort.kopf) res.set_header(k, v);
    if (!antwort.koerper.empty()) res.set_content(antwort.koerper, antwort.typ);
    return true;
  }

  // The kind of token is not asked, so both maps are tried. An unknown token gets 200 too.
  void widerrufen(const httplib::Request& req, httplib::Response& res) {
    auto f = formular(req.body);
    std::lock_guard lock(mutex);
    refresh.erase(f["token"]);
    access.erase(f["token"]);
    res.status = 200;
  }

  // An unknown or revoked token is a normal answer with "active" false, not an error status.
  void introspect(const httplib::Request& req, httplib::Response& res) {
    auto f = formular(req.body);
    std::lock_guard lock(mutex);
    auto it = access.find(f["token"]);
    if (it == access.end()) return json(res, 200, {{"active", false}});
    json(res, 200, {{"active", true}, {"email", it->second}, {"username", it->second}, {"sub", it->second}});
  }
};

// The order matters: the certificate is checked, the routes are registered and the port is bound
// before the thread starts to listen. Either failure throws before there is a thread to join.
FakeOAuth::FakeOAuth(const Zertifikate& zert) : innen_(std::make_unique<Innen>()) {
  innen_->aussen = this;
  innen_->server = std::make_unique<httplib::SSLServer>(zert.zertifikat.c_str(), zert.schluessel.c_str());
  if (!innen_->server->is_valid()) throw std::runtime_error("the OAuth stand-in cannot load its certificate");
  auto& s = *innen_->server;
  Innen* in = innen_.get();
  // Every request is recorded and may be scripted inside its route, after
  // httplib has read the body: an answer sent before that would leave the
  // body in the stream, where it spoils the next request on the same kept
  // connection (httplib then answers a bare 400 of its own).
  auto bedient = [in](std::function<void(const httplib::Request&, httplib::Response&)> fn) {
    return [in, fn = std::move(fn)](const httplib::Request& req, httplib::Response& res) {
      // The handler runs only if no scripted answer was sent. aufzeichnen has released the mutex
      // by then, so the handler can take it again.
      if (!in->aufzeichnen(req, res) && fn) fn(req, res);
    };
  };
  auto authorize = bedient([in](const httplib::Request& req, httplib::Response& res) { in->authorize(req, res); });
  auto token = bedient([in](const httplib::Request& req, httplib::Response& res) { in->token(req, res); });
  // Microsoft's and Google's paths lead to the same handlers and share codes and tokens.
  s.Get("/common/oauth2/v2.0/authorize", authorize);
  s.Get("/o/oauth2/v2/auth", authorize);
  s.Post("/common/oauth2/v2.0/token", token);
  s.Post("/token", token);
  s.Post("/introspect", bedient([in](const httplib::Request& req, httplib::Response& res) { in->introspect(req, res); }));
  s.Post("/revoke", bedient([in](const httplib::Request& req, httplib::Response& res) { in->widerrufen(req, res); }));
  // Any other path: recorded, scripted or 404.
  auto sonst = bedient([](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  // Must be registered last, because httplib takes the first pattern that matches.
  s.Get(".*", sonst);
  s.Post(".*", sonst);
  port_ = s.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the OAuth stand-in cannot bind a loopback port");
  thread_ = std::thread([&s] { s.listen_after_bind(); });
  // Waits up to 500 times 2 ms, one second, for the thread to listen, so that the address is
  // usable at once and a quick destructor meets a running server.
  for (int i = 0; i < 500 && !s.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeOAuth::~FakeOAuth() {
  // Set before stop(), so that a silent answer gives up within about 20 ms instead of holding up
  // the shutdown for as much as a minute.
  innen_->ende = true;
  innen_->server->stop();
  // The thread works on the server inside innen_, so it has to end before the members are
  // destroyed.
  if (thread_.joinable()) thread_.join();
}

std::string FakeOAuth::basis() const { return "https://127.0.0.1:" + std::to_string(port_); }

// Sign-ins are used in the order queued, one per authorize request.
void FakeOAuth::anmeldung(OAuthAnmeldung a) {
  std::lock_guard lock(innen_->mutex);
  innen_->anmeldungen.push_back(std::move(a));
}

// Lets a refresh be tried without a sign-in before it. An existing token is moved to the new
// e-mail.
void FakeOAuth::refresh_token_anlegen(const std::string& token, const std::string& email) {
  std::lock_guard lock(innen_->mutex);
  innen_->refresh[token] = email;
}

// The path is given without a query. Several answers for one path are sent in order, and once they
// are used up the normal handler replies again.
void FakeOAuth::antworten(const std::string& pfad, GraphAntwort a) {
  std::lock_guard lock(innen_->mutex);
  innen_->skript[pfad].push_back(std::move(a));
}

std::vector<GraphAnfrage> FakeOAuth::anfragen() const {
  std::lock_guard lock(innen_->mutex);
  return innen_->anfragen;
}

// Works on the copy anfragen() returns, so the lock is not held while parsing. The comparison is
// with the whole target, so a POST carrying a query does not match its bare path.
std::vector<std::map<std::string, std::string>> FakeOAuth::formulare(const std::string& pfad) const {
  std::vector<std::map<std::string, std::string>> out;
  for (const auto& a : anfragen())
    if (a.methode == "POST" && a.ziel == pfad) out.push_back(formular(a.koerper));
  return out;
}

}  // namespace kvfake
