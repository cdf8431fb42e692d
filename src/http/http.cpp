#include "http/http.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "util/ascii.hpp"
#include "util/hex.hpp"

namespace kv::http {

namespace {

using Uhr = std::chrono::steady_clock;

void global_einrichten() {
  static std::once_flag einmal;
  std::call_once(einmal, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trimmen(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool kopfname_gueltig(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c <= 0x20 || c >= 0x7F || c == ':') return false;
  return true;
}

// The line libcurl sends as it is: "Name: value", or "Name;" for an empty
// value ("Name:" alone would remove the header).
std::string kopfzeile(const std::string& name, const std::string& wert) {
  return wert.empty() ? name + ";" : name + ": " + wert;
}

bool hat_kopf(const Kopfzeilen& kopf, std::string_view name) {
  for (const auto& [n, w] : kopf)
    if (ascii::gleich_ohne_fall(n, name)) return true;
  return false;
}

// "60 seconds", "1 second", "1500 ms".
std::string dauer_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 != 0) return std::to_string(d.count()) + " ms";
  auto s = d.count() / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

}  // namespace

bool kopfwert_gueltig(std::string_view wert) {
  for (char c : wert) {
    auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b <= 0x7E))) return false;
  }
  return true;
}

std::string url_kodieren(std::string_view wert) {
  std::string out;
  for (char c : wert) {
    auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~')
      out.push_back(c);
    else
      hex::prozent_anhaengen(out, b);
  }
  return out;
}

std::optional<std::string> Kopf::wert(std::string_view name) const {
  for (const auto& [n, w] : kopf)
    if (ascii::gleich_ohne_fall(n, name)) return w;
  return std::nullopt;
}

std::optional<std::uint64_t> Kopf::laenge() const {
  auto w = wert("content-length");
  if (!w || w->empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *w) {
    if (c < '0' || c > '9') return std::nullopt;
    if (n > (UINT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// An easy handle with the multi handle that waits for it (made on first
// need). Exchanges take them from the client and give them back reset:
// setting up a fresh pair for each request (its buffers, the multi handle's
// wake-up socket pair) cost more than a small request on a kept-alive
// connection itself.
struct Griff {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
};

struct Client::Innen {
  ClientKonfig konfig;
  CURLSH* teilen = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> sperren;
  std::vector<X509*> zertifikate;
  std::mutex griffe_sperre;
  std::vector<Griff> griffe;
  // The trusted certificates of every connection: libcurl's own CA file and
  // folder plus the configured ones, read once on the first new connection.
  // libcurl would read its CA file again for each one, some 40 ms of CPU
  // time with OpenSSL 3, far more than the handshake itself.
  std::string ca_datei_standard, ca_ordner_standard;
  std::once_flag vertrauen_einmal;
  X509_STORE* vertrauen = nullptr;

  ~Innen() {
    // The handles before the pool they share.
    for (const Griff& g : griffe) {
      if (g.multi) curl_multi_cleanup(g.multi);
      curl_easy_cleanup(g.easy);
    }
    if (teilen) curl_share_cleanup(teilen);
    if (vertrauen) X509_STORE_free(vertrauen);
    for (X509* z : zertifikate) X509_free(z);
  }
};

namespace {

void teilen_sperren(CURL*, curl_lock_data daten, curl_lock_access, void* zeiger) {
  static_cast<Client::Innen*>(zeiger)->sperren[static_cast<std::size_t>(daten) % CURL_LOCK_DATA_LAST].lock();
}
void teilen_freigeben(CURL*, curl_lock_data daten, void* zeiger) {
  static_cast<Client::Innen*>(zeiger)->sperren[static_cast<std::size_t>(daten) % CURL_LOCK_DATA_LAST].unlock();
}

// The store libcurl fills from its defaults: the same sources and the same
// chain rules (trusted certificates first, a trusted intermediate suffices).
X509_STORE* vertrauen_bauen(const Client::Innen& innen) {
  X509_STORE* s = X509_STORE_new();
  if (!s) return nullptr;
  if (!innen.ca_datei_standard.empty()) X509_STORE_load_file(s, innen.ca_datei_standard.c_str());
  if (!innen.ca_ordner_standard.empty()) X509_STORE_load_path(s, innen.ca_ordner_standard.c_str());
  ERR_clear_error();  // a missing default leaves fewer trusted certificates, not a failed request
  for (X509* z : innen.zertifikate) X509_STORE_add_cert(s, z);  // a duplicate is harmless
  X509_STORE_set_flags(s, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return s;
}

CURLcode ssl_kontext(CURL*, void* ssl_ctx, void* zeiger) {
  auto* innen = static_cast<Client::Innen*>(zeiger);
  std::call_once(innen->vertrauen_einmal, [innen] { innen->vertrauen = vertrauen_bauen(*innen); });
  if (!innen->vertrauen) return CURLE_OUT_OF_MEMORY;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), innen->vertrauen);
  return CURLE_OK;
}

std::expected<std::vector<X509*>, std::string> zertifikate_laden(const std::string& pfad) {
  FILE* f = std::fopen(pfad.c_str(), "rb");
  if (!f) return std::unexpected("cannot open CA file " + pfad);
  std::vector<X509*> liste;
  while (X509* z = PEM_read_X509(f, nullptr, nullptr, nullptr)) liste.push_back(z);
  std::fclose(f);
  if (liste.empty()) return std::unexpected("no certificate in CA file " + pfad);
  return liste;
}

// Idle connections the shared pool keeps, and idle handles the client keeps.
constexpr long POOL_VERBINDUNGEN = 32;
constexpr std::size_t FREIE_GRIFFE = 32;

// One exchange on its own easy handle.
struct Transfer {
  const Strom* strom = nullptr;
  std::stop_token stop;
  std::optional<std::chrono::milliseconds> lesen;
  CURL* easy = nullptr;
  Kopf kopf;
  bool kopf_gemeldet = false;
  bool angehalten = false;
  bool zeit_ab = false;
  bool gestoppt = false;
  bool antwort = false;  // a byte of the reply arrived (a header line or the body)
  const KoerperQuelle* quelle = nullptr;
  std::uint64_t gesendet = 0;
  std::optional<std::string> quelle_fehler;
  Uhr::time_point letzte = Uhr::now();
  curl_off_t dl = -1, ul = -1;

  bool kopf_melden() {
    if (kopf_gemeldet) return true;
    kopf_gemeldet = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &kopf.status);
    if (strom->kopf && !strom->kopf(kopf)) {
      angehalten = true;
      return false;
    }
    return true;
  }
};

std::size_t kopf_rueckruf(char* daten, std::size_t, std::size_t n, void* zeiger) {
  auto* t = static_cast<Transfer*>(zeiger);
  t->antwort = true;
  std::string_view zeile(daten, n);
  if (zeile.starts_with("HTTP/")) {
    t->kopf.kopf.clear();
    return n;
  }
  if (zeile == "\r\n" || zeile == "\n") {
    // End of a header block: final unless it is an interim or followed redirect.
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    bool weiter = status < 200 || (status >= 300 && status < 400 && t->kopf.wert("location"));
    if (!weiter && !t->kopf_melden()) return 0;
    return n;
  }
  auto doppelpunkt = zeile.find(':');
  if (doppelpunkt == std::string_view::npos) return n;
  std::string name = ascii::klein(trimmen(zeile.substr(0, doppelpunkt)));
  t->kopf.kopf.emplace_back(std::move(name), std::string(trimmen(zeile.substr(doppelpunkt + 1))));
  return n;
}

std::size_t schreib_rueckruf(char* daten, std::size_t, std::size_t n, void* zeiger) {
  auto* t = static_cast<Transfer*>(zeiger);
  t->antwort = true;
  if (!t->kopf_melden()) return 0;
  if (t->strom->stueck && !t->strom->stueck(std::span<const char>(daten, n))) {
    t->angehalten = true;
    return 0;
  }
  return n;
}

// Never more than the announced length; an early end or a read failure stops the exchange.
std::size_t lese_rueckruf(char* ziel, std::size_t groesse, std::size_t n, void* zeiger) {
  auto* t = static_cast<Transfer*>(zeiger);
  if (t->stop.stop_requested()) {
    t->gestoppt = true;
    return CURL_READFUNC_ABORT;
  }
  std::uint64_t rest = t->quelle->laenge - t->gesendet;
  std::size_t platz = static_cast<std::size_t>(std::min<std::uint64_t>(rest, groesse * n));
  if (platz == 0) return 0;
  auto r = t->quelle->lesen(std::span<char>(ziel, platz));
  if (!r || *r == 0 || *r > platz) {
    t->quelle_fehler = !r ? r.error()
                          : "request body ended after " + std::to_string(t->gesendet) + " of " +
                                std::to_string(t->quelle->laenge) + " bytes";
    return CURL_READFUNC_ABORT;
  }
  t->gesendet += *r;
  return *r;
}

// libcurl rewinds the body when it resends a request on a fresh connection.
int spul_rueckruf(void* zeiger, curl_off_t offset, int herkunft) {
  auto* t = static_cast<Transfer*>(zeiger);
  if (offset != 0 || herkunft != SEEK_SET || !t->quelle->zurueck || !t->quelle->zurueck()) return CURL_SEEKFUNC_CANTSEEK;
  t->gesendet = 0;
  return CURL_SEEKFUNC_OK;
}

int fortschritt_rueckruf(void* zeiger, curl_off_t, curl_off_t dl, curl_off_t, curl_off_t ul) {
  auto* t = static_cast<Transfer*>(zeiger);
  if (t->stop.stop_requested()) {
    t->gestoppt = true;
    return 1;
  }
  auto jetzt = Uhr::now();
  if (dl != t->dl || ul != t->ul) {
    t->dl = dl;
    t->ul = ul;
    t->letzte = jetzt;
  } else if (t->lesen && jetzt - t->letzte > *t->lesen) {
    t->zeit_ab = true;
    return 1;
  }
  return 0;
}

// Runs the transfer. With a stop token the wait for the socket is woken the
// moment a stop is requested; libcurl alone looks at the token only in the
// read callback and in its progress call, about once a second while it
// waits for the peer.
CURLcode transfer_ausfuehren(Griff& g, Transfer& t) {
  CURL* h = g.easy;
  if (!t.stop.stop_possible()) return curl_easy_perform(h);
  if (!g.multi) {
    g.multi = curl_multi_init();
    // A multi handle keeps four connections per easy handle in the shared
    // pool unless told otherwise; with one easy handle each, eight requests
    // in flight would close half of the kept-alive connections on return.
    if (g.multi) curl_multi_setopt(g.multi, CURLMOPT_MAXCONNECTS, POOL_VERBINDUNGEN);
  }
  CURLM* m = g.multi;
  if (!m) return curl_easy_perform(h);
  curl_multi_add_handle(m, h);
  CURLcode rc = CURLE_OK;
  {
    std::stop_callback wecken(t.stop, [m] { curl_multi_wakeup(m); });
    for (;;) {
      int laufend = 0;
      if (curl_multi_perform(m, &laufend) != CURLM_OK) {
        rc = CURLE_FAILED_INIT;
        break;
      }
      if (laufend == 0) {
        int rest = 0;
        const CURLMsg* msg = curl_multi_info_read(m, &rest);
        rc = msg && msg->msg == CURLMSG_DONE ? msg->data.result : CURLE_FAILED_INIT;
        break;
      }
      if (t.stop.stop_requested()) {
        t.gestoppt = true;
        rc = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      // libcurl shortens the wait to its own next time-out.
      if (curl_multi_poll(m, nullptr, 0, 1000, nullptr) != CURLM_OK) {
        rc = CURLE_FAILED_INIT;
        break;
      }
    }
  }
  curl_multi_remove_handle(m, h);
  return rc;
}

// Whether a failed exchange goes out once more on a fresh connection. A
// server may close a kept-alive connection just as the next request starts
// (a common idle limit is 75 s; the pool keeps them for 90 s). libcurl itself
// resends such a request only when it sees the closed connection while
// reading, not when its sending fails in the middle of the body. Only then:
// the connection was reused, the request did not fully go out (so the server
// cannot have acted on it), nothing of a reply came back, nobody stopped the
// exchange, and the body can start over.
bool neu_senden(CURL* h, const Transfer& t, CURLcode rc, const Anfrage& a, std::uint64_t koerper_laenge) {
  if (rc != CURLE_SEND_ERROR && rc != CURLE_RECV_ERROR) return false;
  if (t.antwort || t.angehalten || t.gestoppt || t.zeit_ab || t.quelle_fehler || t.stop.stop_requested()) return false;
  if (a.methode == "GET" || a.methode == "HEAD") return false;
  long neue_verbindungen = 1, status = 0;
  curl_off_t hochgeladen = 0;
  curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &neue_verbindungen);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &hochgeladen);
  if (neue_verbindungen != 0 || status != 0) return false;
  if (rc == CURLE_RECV_ERROR && static_cast<std::uint64_t>(hochgeladen) >= koerper_laenge) return false;
  return !t.quelle || (t.quelle->zurueck && t.quelle->zurueck());
}

// A handle pair lent for one exchange: an idle one of the client's, else a
// new one; back reset when the exchange ends, or freed when enough wait.
struct Easy {
  Client::Innen& innen;
  Griff g;
  CURL* h = nullptr;
  curl_slist* liste = nullptr;

  explicit Easy(Client::Innen& i) : innen(i) {
    {
      std::lock_guard lock(innen.griffe_sperre);
      if (!innen.griffe.empty()) {
        g = innen.griffe.back();
        innen.griffe.pop_back();
      }
    }
    if (!g.easy) g.easy = curl_easy_init();
    h = g.easy;
  }
  ~Easy() {
    if (liste) curl_slist_free_all(liste);
    if (!h) return;
    curl_easy_reset(h);
    {
      std::lock_guard lock(innen.griffe_sperre);
      if (innen.griffe.size() < FREIE_GRIFFE) {
        innen.griffe.push_back(g);
        return;
      }
    }
    if (g.multi) curl_multi_cleanup(g.multi);
    curl_easy_cleanup(h);
  }
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
};

// libcurl's default CA file and folder and the certificates of the extra file.
std::expected<void, std::string> vertrauens_quellen(Client::Innen& innen, const std::optional<std::string>& ca_datei) {
  if (ca_datei) {
    auto z = zertifikate_laden(*ca_datei);
    if (!z) return std::unexpected(z.error());
    innen.zertifikate = std::move(*z);
  }
  if (CURL* h = curl_easy_init()) {
    char* datei = nullptr;
    char* ordner = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CAINFO, &datei) == CURLE_OK && datei) innen.ca_datei_standard = datei;
    if (curl_easy_getinfo(h, CURLINFO_CAPATH, &ordner) == CURLE_OK && ordner) innen.ca_ordner_standard = ordner;
    curl_easy_cleanup(h);
  }
  return {};
}

}  // namespace

std::expected<X509_STORE*, std::string> vertrauen_laden(const std::optional<std::string>& ca_datei) {
  global_einrichten();
  Client::Innen innen;
  if (auto v = vertrauens_quellen(innen, ca_datei); !v) return std::unexpected(v.error());
  X509_STORE* s = vertrauen_bauen(innen);
  if (!s) return std::unexpected("cannot create the certificate store");
  return s;
}

std::expected<Client, std::string> Client::bauen(ClientKonfig konfig) {
  global_einrichten();
  auto innen = std::make_shared<Innen>();
  innen->konfig = std::move(konfig);
  if (auto v = vertrauens_quellen(*innen, innen->konfig.ca_datei); !v) return std::unexpected(v.error());
  innen->teilen = curl_share_init();
  if (!innen->teilen) return std::unexpected("cannot create the connection pool");
  curl_share_setopt(innen->teilen, CURLSHOPT_LOCKFUNC, teilen_sperren);
  curl_share_setopt(innen->teilen, CURLSHOPT_UNLOCKFUNC, teilen_freigeben);
  curl_share_setopt(innen->teilen, CURLSHOPT_USERDATA, innen.get());
  curl_share_setopt(innen->teilen, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(innen->teilen, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(innen->teilen, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return Client(std::move(innen));
}

const ClientKonfig& Client::konfig() const { return innen_->konfig; }

std::expected<StromErgebnis, std::string> Client::streamen(const Anfrage& a, const Strom& strom,
                                                           std::stop_token stop) const {
  const ClientKonfig& k = innen_->konfig;
  for (const auto& [name, wert] : a.kopf)
    if (!kopfname_gueltig(name) || !kopfwert_gueltig(wert)) return std::unexpected("invalid HTTP header value");
  if (a.bereich && !kopfwert_gueltig(*a.bereich)) return std::unexpected("invalid HTTP header value");
  if (k.nur_https && !a.url.starts_with("https://")) return std::unexpected("URL scheme is not allowed: " + a.url);

  Easy easy(*innen_);
  if (!easy.h) return std::unexpected("cannot create a request");
  CURL* h = easy.h;
  char fehlertext[CURL_ERROR_SIZE] = {0};
  Transfer t;
  t.strom = &strom;
  t.stop = stop;
  t.lesen = a.lesen ? a.lesen : k.lesen;
  t.easy = h;

  curl_easy_setopt(h, CURLOPT_URL, a.url.c_str());
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, fehlertext);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SHARE, innen_->teilen);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, k.nur_https ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // 0: a redirect is the final answer, for callers that follow it themselves.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, k.max_weiterleitungen > 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, k.max_weiterleitungen);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(k.verbindung.count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(k.keepalive_leerlauf.count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(k.keepalive_intervall.count()));
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, 90L);
  // Each exchange runs on its own easy handle, whose limit caps the shared
  // pool: at libcurl's default of five, tasks running side by side (eight
  // folder listings of the search, download segments) closed each other's
  // idle connections and paid a new TLS handshake for nearly every request.
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, POOL_VERBINDUNGEN);
  if (!k.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, k.user_agent.c_str());
  // The client's store replaces the one libcurl would read for the connection.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, ssl_kontext);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, innen_.get());
  if (a.zeitlimit) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(a.zeitlimit->count()));

  for (const auto& [name, wert] : a.kopf)
    easy.liste = curl_slist_append(easy.liste, kopfzeile(name, wert).c_str());
  if (a.bereich) easy.liste = curl_slist_append(easy.liste, ("Range: " + *a.bereich).c_str());
  easy.liste = curl_slist_append(easy.liste, "Expect:");

  if (a.methode == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (a.methode == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (a.quelle) {
    t.quelle = &*a.quelle;
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(a.quelle->laenge));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, lese_rueckruf);
    curl_easy_setopt(h, CURLOPT_READDATA, &t);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, spul_rueckruf);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &t);
    if (a.methode != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, a.methode.c_str());
  } else {
    if (a.methode != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, a.methode.c_str());
    const std::string& koerper = a.koerper ? *a.koerper : std::string();
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(koerper.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, koerper.c_str());
    // libcurl would call an empty body a form.
    if (!a.koerper && !hat_kopf(a.kopf, "content-type")) easy.liste = curl_slist_append(easy.liste, "Content-Type:");
  }

  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.liste);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, kopf_rueckruf);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, schreib_rueckruf);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, fortschritt_rueckruf);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

  CURLcode rc = transfer_ausfuehren(easy.g, t);
  const std::uint64_t koerper_laenge = a.quelle ? a.quelle->laenge : a.koerper ? a.koerper->size() : 0;
  if (neu_senden(h, t, rc, a, koerper_laenge)) {
    t.gesendet = 0;
    t.kopf = {};
    t.dl = t.ul = -1;
    t.letzte = Uhr::now();
    fehlertext[0] = '\0';
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    rc = transfer_ausfuehren(easy.g, t);
  }
  if (rc == CURLE_OK) {
    t.kopf_melden();
    return StromErgebnis{std::move(t.kopf), t.angehalten};
  }
  if (t.angehalten) return StromErgebnis{std::move(t.kopf), true};
  std::string text;
  if (t.quelle_fehler)
    text = *t.quelle_fehler;
  else if (t.zeit_ab)
    text = "operation timed out: no data received for " + dauer_text(*t.lesen);
  else if (t.gestoppt)
    text = "request canceled";
  else
    text = fehlertext[0] ? std::string(trimmen(fehlertext)) : curl_easy_strerror(rc);
  return std::unexpected(std::move(text));
}

std::expected<Antwort, std::string> Client::senden(const Anfrage& a, std::stop_token stop) const {
  Antwort antwort;
  bool zu_gross = false;
  Strom strom{
      [&](const Kopf& k) {
        static_cast<Kopf&>(antwort) = k;
        return true;
      },
      [&](std::span<const char> stueck) {
        if (antwort.koerper.size() + stueck.size() > a.max_koerper) {
          zu_gross = true;
          return false;
        }
        antwort.koerper.append(stueck.data(), stueck.size());
        return true;
      }};
  // The status may have arrived even when the exchange then broke off.
  long status_vorher = 0;
  Strom mit_status{[&](const Kopf& k) {
                     status_vorher = k.status;
                     return strom.kopf(k);
                   },
                   strom.stueck};
  auto r = streamen(a, mit_status, stop);
  if (!r) {
    if (status_vorher == 0) return std::unexpected(r.error());
    antwort.koerper.clear();
    antwort.koerper_fehler = r.error();
    return antwort;
  }
  if (zu_gross) {
    antwort.zu_gross = true;
    antwort.koerper.clear();
    antwort.koerper_fehler = "reply body larger than " + std::to_string(a.max_koerper) + " bytes";
  }
  return antwort;
}

}  // namespace kv::http
