/*
 * Sends a Graph request through the shared mail HTTP client and turns the reply into JSON, nothing
 * or an error. graph_anfrage settles the address first, then builds the headers with the bearer
 * token and sends at most twice, waiting after a first 429. The wait function and the time limit
 * can be replaced through setters, which share one mutex with the helpers that read them.
 * Splitting a folder key into base path and folder id is independent of all that.
 */
#include "mail/graph.hpp"

#include <mutex>
#include <thread>

#include <openssl/crypto.h>

#include "basis/sprache.hpp"
#include "mail/http_client.hpp"
#include "util/ascii.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::mail {

namespace {

// Guards both variables below, so a setter may run while another thread is sending.
std::mutex graph_warten_mutex;
std::function<void(std::chrono::seconds)> graph_warten_fn;
std::optional<std::chrono::milliseconds> graph_zeitlimit_test;

std::chrono::milliseconds graph_zeitlimit() {
  std::lock_guard lock(graph_warten_mutex);
  return graph_zeitlimit_test.value_or(kMailHttpZeitlimit);
}

void graph_warten_jetzt(std::chrono::seconds s) {
  // Copied under the lock but called after its release: a long wait holds up no other request, and
  // the function may itself call a setter without a deadlock.
  std::function<void(std::chrono::seconds)> fn;
  {
    std::lock_guard lock(graph_warten_mutex);
    fn = graph_warten_fn;
  }
  if (fn)
    fn(s);
  else if (s.count() > 0)
    std::this_thread::sleep_for(s);
}

// Host and port of an "https://host[:port]..." address, the port empty when
// not written. Nothing for another scheme, user info or a malformed authority.
std::optional<std::pair<std::string_view, std::string_view>> graph_https_autoritaet(std::string_view adresse) {
  constexpr std::string_view praefix = "https://";
  if (!adresse.starts_with(praefix)) return std::nullopt;
  std::string_view rest = adresse.substr(praefix.size());
  const std::string_view autoritaet = rest.substr(0, rest.find_first_of("/?#"));
  // An "@" would put user info before the host: in "a@b" the server is b, not a. A backslash is
  // refused because URL parsers disagree on whether it ends the host.
  for (char c : autoritaet)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '@' || c == '\\')
      return std::nullopt;
  std::string_view host = autoritaet, port;
  // A bracketed IPv6 host has colons of its own, so the port is looked for only after the "]":
  // "[::1]:8443" gives "[::1]" and "8443".
  if (autoritaet.starts_with('[')) {
    const auto zu = autoritaet.find(']');
    if (zu == std::string_view::npos) return std::nullopt;
    host = autoritaet.substr(0, zu + 1);
    std::string_view nach = autoritaet.substr(zu + 1);
    if (!nach.empty()) {
      if (nach.front() != ':') return std::nullopt;
      port = nach.substr(1);
    }
  } else if (const auto doppelpunkt = autoritaet.find(':'); doppelpunkt != std::string_view::npos) {
    host = autoritaet.substr(0, doppelpunkt);
    port = autoritaet.substr(doppelpunkt + 1);
  }
  if (host.empty()) return std::nullopt;
  // Also catches a second colon: "host:1:2" leaves "1:2" as the port.
  for (char c : port)
    if (c < '0' || c > '9') return std::nullopt;
  return std::pair{host, port};
}

// The port as written without leading zeros; "443" for none.
std::string graph_port_normal(std::string_view port) {
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  // "0443" becomes "443" and "0" stays "0"; a bare colon without digits counts as no port.
  return port.empty() ? "443" : std::string(port);
}

// Compares parsed host and port, not a text prefix: a longer host name that merely begins with the
// Graph host must not match, as the bearer token goes with the request. Host case is ignored, and
// ":443" equals no port. An origin that does not parse matches nothing.
bool graph_folgeadresse(std::string_view adresse) {
  const std::string origin = graph_origin();
  const auto graph = graph_https_autoritaet(origin);
  const auto folge = graph_https_autoritaet(adresse);
  return graph && folge && ascii::gleich_ohne_fall(graph->first, folge->first) &&
         graph_port_normal(graph->second) == graph_port_normal(folge->second);
}

std::string graph_status_text(long status, std::string_view koerper) {
  return "Graph " + std::to_string(status) + ": " + std::string(utf8::kuerzen(koerper, 300));
}

bool graph_leer(std::string_view t) { return leerraum::unicode_trimmen(t).empty(); }

}  // namespace

std::string graph_basis() { return graph_origin() + "/v1.0"; }

std::chrono::seconds graph_wartezeit(const std::optional<std::string>& retry_after) {
  constexpr std::chrono::seconds vorgabe{2}, hoechstens{10};
  if (!retry_after) return vorgabe;
  std::string_view w = *retry_after;
  if (w.starts_with('+')) w.remove_prefix(1);
  if (w.empty()) return vorgabe;
  std::uint64_t n = 0;
  for (char c : w) {
    // Retry-After may also be an HTTP date; that ends here and gives the default of 2 seconds.
    if (c < '0' || c > '9') return vorgabe;
    const auto ziffer = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before it can happen. UINT64_MAX is 18446744073709551615, so n =
    // 1844674407370955161 still takes a 5 but not a 6. A number too large therefore gives 2
    // seconds, not 10.
    if (n > (UINT64_MAX - ziffer) / 10) return vorgabe;
    n = n * 10 + ziffer;
  }
  // Compared while still unsigned, so only values below 10 reach the signed cast: "3" gives 3
  // seconds, "120" gives 10.
  return n >= static_cast<std::uint64_t>(hoechstens.count()) ? hoechstens
                                                             : std::chrono::seconds(static_cast<std::int64_t>(n));
}

void graph_warten_setzen(std::function<void(std::chrono::seconds)> fn) {
  std::lock_guard lock(graph_warten_mutex);
  graph_warten_fn = std::move(fn);
}

void graph_zeitlimit_setzen(std::optional<std::chrono::milliseconds> limit) {
  std::lock_guard lock(graph_warten_mutex);
  graph_zeitlimit_test = limit;
}

std::expected<std::optional<nlohmann::json>, ApiFehler> graph_anfrage(std::string_view token, std::string_view methode,
                                                                      std::string_view adresse,
                                                                      const std::optional<nlohmann::json>& koerper,
                                                                      const std::optional<std::string>& prefer) {
  std::string url;
  if (adresse.starts_with("https://") || adresse.starts_with("http://")) {
    if (!graph_folgeadresse(adresse))
      return std::unexpected(ApiFehler::other("Microsoft Graph: Folge-Adresse zeigt auf einen fremden Server.",
                                              "Microsoft Graph: follow-up address points to a foreign server."));
    url = adresse;
  } else {
    url = graph_basis() + std::string(adresse);
  }
  if (methode != "GET" && methode != "POST" && methode != "PATCH" && methode != "DELETE")
    return std::unexpected(ApiFehler::other("Graph: Methode " + std::string(methode) + " unbekannt"));

  http::Anfrage a;
  a.methode = std::string(methode);
  a.url = std::move(url);
  a.zeitlimit = graph_zeitlimit();
  a.kopf.emplace_back("Authorization", "Bearer " + std::string(token));
  if (prefer) a.kopf.emplace_back("Prefer", *prefer);
  if (koerper) {
    a.kopf.emplace_back("Content-Type", "application/json");
    a.koerper = koerper->dump();
  }
  // Declared after `a`, so it runs while the headers still exist, on every return and on an
  // exception. OPENSSL_cleanse is used because a compiler may drop a plain memset on memory about
  // to be freed.
  struct KopfWischen {  // the token leaves no copy behind in the request
    http::Anfrage& a;
    ~KopfWischen() {
      for (auto& [name, wert] : a.kopf) OPENSSL_cleanse(wert.data(), wert.capacity());
    }
  } wischen{a};

  // The loop has no bound of its own: it goes round only after a first 429, and every other path
  // returns.
  for (int versuch = 1;; ++versuch) {
    auto r = mail_http_client().senden(a);
    if (!r) return std::unexpected(http_fehler_mit_ursache("Microsoft Graph nicht erreichbar:", "Microsoft Graph unreachable:", r.error()));
    const long status = r->status;
    if (status == 429) {
      if (versuch == 2)
        return std::unexpected(ApiFehler::other("Microsoft Graph ist gerade überlastet – bitte gleich nochmals.",
                                                "Microsoft Graph is busy right now – please try again shortly."));
      graph_warten_jetzt(graph_wartezeit(r->wert("retry-after")));
      continue;
    }
    if (status == 202 || status == 204) return std::optional<nlohmann::json>{};
    // A body broken off or over the cap is no answer: read as empty it would
    // end a paging or count as "nothing there".
    if (r->koerper_fehler || r->zu_gross)
      return std::unexpected(http_fehler_mit_ursache(
          "Microsoft Graph: Antwort abgebrochen:", "Microsoft Graph: answer broken off:",
          "Graph " + std::to_string(status) + ": " + r->koerper_fehler.value_or(r->zu_gross ? "too large" : "")));
    // Done before parsing, because nlohmann::json refuses broken UTF-8.
    const std::string text = utf8::ersetzen(r->koerper);
    // Has to come before the blank check, or an error status with an empty body would pass as
    // "nothing there".
    if (status < 200 || status > 299) return std::unexpected(ApiFehler::other(graph_status_text(status, text)));
    if (graph_leer(text)) return std::optional<nlohmann::json>{};
    try {
      return std::optional<nlohmann::json>(nlohmann::json::parse(text));
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(fehler_mit_ursache("Graph-Antwort unlesbar:", "Graph response unreadable:", e.what()));
    }
  }
}

std::pair<std::string, std::string> graph_postfach_basis(std::string_view ordner) {
  // Only the first "|" splits: "a@b|X|Y" gives "/users/a%40b" and "X|Y". "X|a@b" has its "@" too
  // late and gives "/me" with the whole key. The address is trimmed, the id is not.
  const auto strich = ordner.find('|');
  if (strich != std::string_view::npos) {
    const std::string_view adresse = ordner.substr(0, strich);
    if (adresse.find('@') != std::string_view::npos)
      return {"/users/" + prozent_kodieren(leerraum::unicode_trimmen(adresse)), std::string(ordner.substr(strich + 1))};
  }
  return {"/me", std::string(ordner)};
}

}  // namespace kv::mail
