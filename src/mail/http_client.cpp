/*
 * Holds the HTTP clients of the mail code and the helpers around them for error texts, escaping
 * and test settings. A client is built on first use for a CA file setting and kept in a static
 * map, so later calls with the same setting share it. Origins come from a test setting if it is an
 * https origin, else from the built-in address.
 */
#include "mail/http_client.hpp"

#include <cstdio>
#include <map>
#include <mutex>

#include "api/dienst_basis.hpp"
#include "basis/sprache.hpp"
#include "util/hex.hpp"
#include "util/test_umgebung.hpp"

namespace kv::mail {

namespace {

http::ClientKonfig mail_konfig(const std::optional<std::string>& ca) {
  http::ClientKonfig k;
  k.user_agent.clear();
  k.lesen.reset();  // the request's total limit governs
  k.ca_datei = ca;
  return k;
}

// Tries in steps: with the CA file, then without it but with the other settings kept, then with
// the plain defaults.
http::Client client_bauen(const std::optional<std::string>& ca) {
  if (auto c = http::Client::bauen(mail_konfig(ca))) return std::move(*c);
  http::ClientKonfig vorgabe;
  vorgabe.user_agent.clear();
  vorgabe.lesen.reset();
  if (auto c = http::Client::bauen(vorgabe)) return std::move(*c);
  return *http::Client::bauen(http::ClientKonfig{});
}

}  // namespace

const http::Client& mail_http_client() {
  // One client per extra CA file: a test that trusts another CA gets a client
  // that trusts it, and a client once handed out stays valid.
  static std::mutex mutex;
  static std::map<std::optional<std::string>, http::Client> clients;
  const auto ca = mail_ca_datei();
  // Held while building too, so two first callers do not build twice. The returned reference
  // outlives the lock because std::map never moves its entries and none is erased here.
  std::lock_guard lock(mutex);
  auto it = clients.find(ca);
  if (it == clients.end()) it = clients.emplace(ca, client_bauen(ca)).first;
  return it->second;
}

ApiFehler http_fehler_mit_ursache(std::string_view de, std::string_view en, std::string_view fehler) {
  // Drop every address: no request URL (and no query with a secret) reaches the page.
  std::string ursache;
  // An address runs up to the next blank, tab or line feed. "GET ", an address and " failed"
  // become "GET failed": the space before the address is dropped when another follows it.
  std::size_t i = 0;
  while (i < fehler.size()) {
    std::string_view rest = fehler.substr(i);
    if (rest.starts_with("https://") || rest.starts_with("http://")) {
      while (i < fehler.size() && fehler[i] != ' ' && fehler[i] != '\t' && fehler[i] != '\n') ++i;
      while (!ursache.empty() && ursache.back() == ' ' && (i >= fehler.size() || fehler[i] == ' ')) ursache.pop_back();
      continue;
    }
    ursache.push_back(fehler[i++]);
  }
  while (!ursache.empty() && (ursache.back() == ' ' || ursache.back() == ':')) ursache.pop_back();
  return fehler_mit_ursache(de, en, ursache);
}

// Stricter than a URL needs: "-", ".", "_" and "~" are escaped as well. A "/" in the text cannot
// start a new path segment, and a multi-byte character becomes one escape per byte.
std::string prozent_kodieren(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'))
      out.push_back(c);
    else
      hex::prozent_anhaengen(out, b);
  }
  return out;
}

std::optional<std::string> mail_ca_datei() { return test_einstellung("KORVANE_MAIL_CA"); }

std::string origin_oder(const char* variable, std::string_view vorgabe) {
  if (auto v = test_einstellung(variable)) {
    std::string s = *v;
    while (s.ends_with('/')) s.pop_back();
    // Checked after the trailing slashes are gone, since callers append paths that begin with "/".
    if (ist_https_origin(s)) return s;
    std::fprintf(stderr, "%s is not an https origin; using the built-in address\n", variable);
  }
  return std::string(vorgabe);
}

std::string graph_origin() { return origin_oder("KORVANE_GRAPH_BASIS", "https://graph.microsoft.com"); }

}  // namespace kv::mail
