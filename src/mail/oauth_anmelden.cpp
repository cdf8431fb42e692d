#include "mail/oauth_anmelden.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "app/sprache.hpp"
#include "mail/graph.hpp"
#include "mail/http_client.hpp"
#include "mail/konto.hpp"
#include "mail/oauth.hpp"
#include "util/dezimal.hpp"
#include "util/hex.hpp"
#include "util/leerraum.hpp"
#include "util/test_umgebung.hpp"
#include "util/utf8.hpp"

namespace kv::mail {

const std::string_view kSeiteOk =
    "<!doctype html><html><head><meta charset=utf-8></head><body style='font-family:sans-serif;padding:2em'>"
    "Anmeldung abgeschlossen. Du kannst dieses Fenster schliessen.</body></html>";
const std::string_view kSeiteUngueltig =
    "<!doctype html><html><head><meta charset=utf-8></head><body style='font-family:sans-serif;padding:2em'>"
    "Ungültige Anfrage.</body></html>";

namespace {

using AnmeldeUhr = std::chrono::steady_clock;

constexpr std::size_t kAnmeldeAnfrageHoechstens = 8192;

ApiFehler anmelde_system_fehler(std::string_view de, std::string_view en, int fehlernummer) {
  return ApiFehler::other(text_nach_sprache(de, en) + " " + std::strerror(fehlernummer));
}

std::string anmelde_b64url(const unsigned char* daten, std::size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  const int laenge = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), daten, static_cast<int>(n));
  out.resize(static_cast<std::size_t>(laenge));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

std::string anmelde_zufall(std::size_t n) {
  std::vector<unsigned char> b(n);
  RAND_bytes(b.data(), static_cast<int>(n));
  std::string out = anmelde_b64url(b.data(), n);
  OPENSSL_cleanse(b.data(), n);
  return out;
}

std::string pkce_challenge(const std::string& verifier) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(verifier.data(), verifier.size(), d, &n, EVP_sha256(), nullptr);
  return anmelde_b64url(d, n);
}

std::optional<std::string> anmelde_b64url_lesen(std::string_view text) {
  std::string std_text;
  for (char c : text) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
    else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
    std_text.push_back(c);
  }
  if (std_text.size() % 4 == 1) return std::nullopt;
  const std::size_t polster = (4 - std_text.size() % 4) % 4;
  std_text.append(polster, '=');
  std::string out(std_text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(std_text.data()), static_cast<int>(std_text.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - polster);
  return out;
}

struct AnmeldeFd {
  int fd = -1;
  AnmeldeFd() = default;
  explicit AnmeldeFd(int f) : fd(f) {}
  AnmeldeFd(const AnmeldeFd&) = delete;
  AnmeldeFd& operator=(const AnmeldeFd&) = delete;
  ~AnmeldeFd() { schliessen(); }
  void schliessen() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The two loopback sockets on one port; ::1 only where the system has IPv6.
struct AnmeldeLauscher {
  AnmeldeFd v4, v6;
  std::uint16_t port = 0;
};

std::expected<void, ApiFehler> anmelde_lauscher_binden(AnmeldeLauscher& l) {
  l.v4.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (l.v4.fd < 0) return std::unexpected(anmelde_system_fehler("Lokaler Port nicht verfügbar:", "Local port unavailable:", errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(l.v4.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l.v4.fd, 16) != 0)
    return std::unexpected(anmelde_system_fehler("Lokaler Port nicht verfügbar:", "Local port unavailable:", errno));
  socklen_t laenge = sizeof a;
  if (::getsockname(l.v4.fd, reinterpret_cast<sockaddr*>(&a), &laenge) != 0)
    return std::unexpected(anmelde_system_fehler("Portfehler:", "Port error:", errno));
  l.port = ntohs(a.sin_port);
  // "localhost" may resolve to ::1 first; the same port there, when it can be had.
  l.v6.fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (l.v6.fd >= 0) {
    int ja = 1;
    ::setsockopt(l.v6.fd, IPPROTO_IPV6, IPV6_V6ONLY, &ja, sizeof ja);
    sockaddr_in6 b{};
    b.sin6_family = AF_INET6;
    b.sin6_addr = in6addr_loopback;
    b.sin6_port = htons(l.port);
    if (::bind(l.v6.fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0 || ::listen(l.v6.fd, 16) != 0) {
      ::close(l.v6.fd);
      l.v6.fd = -1;
    }
  }
  return {};
}

int anmelde_rest_ms(AnmeldeUhr::time_point ende) {
  const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - AnmeldeUhr::now()).count();
  return rest <= 0 ? 0 : static_cast<int>(std::min<long long>(rest, 60'000));
}

// Only %XY escapes; "+" stays; then UTF-8 with replacement.
std::string rueckruf_wert_dekodieren(std::string_view roh) { return utf8::ersetzen(hex::prozent_dekodieren(roh)); }

struct AnmeldeRueckruf {
  std::optional<std::string> code, state, error, error_description;
};

AnmeldeRueckruf rueckruf_lesen(std::string_view anfrage) {
  AnmeldeRueckruf r;
  const std::string text = utf8::ersetzen(anfrage);
  std::string_view zeile = std::string_view(text).substr(0, text.find_first_of("\r\n"));
  // The second word of the request line.
  std::size_t i = zeile.find_first_not_of(" \t");
  if (i == std::string_view::npos) return r;
  i = zeile.find_first_of(" \t", i);
  if (i == std::string_view::npos) return r;
  i = zeile.find_first_not_of(" \t", i);
  if (i == std::string_view::npos) return r;
  std::string_view ziel = zeile.substr(i, zeile.find_first_of(" \t", i) - i);
  const auto frage = ziel.find('?');
  if (frage == std::string_view::npos) return r;
  std::string_view abfrage = ziel.substr(frage + 1);
  while (true) {
    const auto und = abfrage.find('&');
    std::string_view teil = abfrage.substr(0, und);
    const auto gleich = teil.find('=');
    const std::string_view name = teil.substr(0, gleich);
    const std::string wert = gleich == std::string_view::npos ? "" : rueckruf_wert_dekodieren(teil.substr(gleich + 1));
    if (name == "code") r.code = wert;
    else if (name == "state") r.state = wert;
    else if (name == "error") r.error = wert;
    else if (name == "error_description") r.error_description = wert;
    if (und == std::string_view::npos) break;
    abfrage.remove_prefix(und + 1);
  }
  return r;
}

void anmelde_seite_senden(int fd, bool gueltig) {
  const std::string_view koerper = gueltig ? kSeiteOk : kSeiteUngueltig;
  std::string antwort = std::string("HTTP/1.1 ") + (gueltig ? "200 OK" : "400 Bad Request") +
                        "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                        std::to_string(koerper.size()) + "\r\nConnection: close\r\n\r\n" + std::string(koerper);
  std::size_t gesendet = 0;
  while (gesendet < antwort.size()) {
    const ssize_t n = ::send(fd, antwort.data() + gesendet, antwort.size() - gesendet, MSG_NOSIGNAL);
    if (n <= 0) return;
    gesendet += static_cast<std::size_t>(n);
  }
}

// Ends the sending side and reads what the browser still sends (at most two
// seconds), so that unread bytes do not turn the close into a reset that
// loses the answer.
void anmelde_schliessen(int fd, AnmeldeUhr::time_point ende) {
  ::shutdown(fd, SHUT_WR);
  const auto bis = std::min(ende, AnmeldeUhr::now() + std::chrono::seconds(2));
  char puffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, anmelde_rest_ms(bis)) <= 0 || ::recv(fd, puffer, sizeof puffer, 0) <= 0) return;
  }
}

// What one connection delivered: nothing (keep waiting), a code, or the
// provider's refusal.
struct AnmeldeAusgang {
  std::optional<std::string> code;
  std::optional<std::string> abgelehnt;
};

AnmeldeAusgang anmelde_verbindung_bedienen(int fd, const std::string& state, AnmeldeUhr::time_point ende) {
  std::string anfrage;
  const auto lese_ende = std::min(ende, AnmeldeUhr::now() + std::chrono::seconds(5));
  char puffer[4096];
  while (anfrage.size() <= kAnmeldeAnfrageHoechstens && anfrage.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, anmelde_rest_ms(lese_ende)) <= 0) break;
    const ssize_t n = ::recv(fd, puffer, sizeof puffer, 0);
    if (n <= 0) break;
    anfrage.append(puffer, static_cast<std::size_t>(n));
  }
  if (anfrage.empty()) return {};
  if (anfrage.size() > kAnmeldeAnfrageHoechstens) {
    anmelde_seite_senden(fd, false);
    anmelde_schliessen(fd, ende);
    return {};
  }
  AnmeldeRueckruf r = rueckruf_lesen(anfrage);
  const bool state_passt = r.state && *r.state == state;
  const bool gueltig = state_passt && r.code;
  anmelde_seite_senden(fd, gueltig);
  anmelde_schliessen(fd, ende);
  if (gueltig) return {r.code, std::nullopt};
  if (state_passt && r.error) return {std::nullopt, r.error_description.value_or(*r.error)};
  return {};
}

std::expected<std::string, ApiFehler> anmelde_code_abwarten(AnmeldeLauscher& l, const std::string& state) {
  const auto ende = AnmeldeUhr::now() + oauth_anmelde_frist();
  const auto zeit_ab = [] {
    return ApiFehler::other("Zeitüberschreitung bei der Anmeldung.", "Sign-in timed out.");
  };
  while (true) {
    std::vector<pollfd> p{{l.v4.fd, POLLIN, 0}};
    if (l.v6.fd >= 0) p.push_back({l.v6.fd, POLLIN, 0});
    if (AnmeldeUhr::now() >= ende) return std::unexpected(zeit_ab());
    const int n = ::poll(p.data(), p.size(), anmelde_rest_ms(ende));
    if (n < 0 && errno != EINTR) return std::unexpected(anmelde_system_fehler("Anmeldefehler:", "Sign-in error:", errno));
    for (const auto& e : p) {
      if (!(e.revents & POLLIN)) continue;
      AnmeldeFd verbindung{::accept4(e.fd, nullptr, nullptr, SOCK_CLOEXEC)};
      if (verbindung.fd < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
        return std::unexpected(anmelde_system_fehler("Anmeldefehler:", "Sign-in error:", errno));
      }
      AnmeldeAusgang a = anmelde_verbindung_bedienen(verbindung.fd, state, ende);
      if (a.code) return std::move(*a.code);
      if (a.abgelehnt)
        return std::unexpected(ApiFehler::other(
            text_nach_sprache("Der Anbieter hat die Anmeldung abgelehnt:", "The provider refused the sign-in:") + " " +
            *a.abgelehnt));
    }
  }
}

// The mailbox address Graph names for the token's user.
std::optional<std::string> anmelde_graph_adresse(const std::string& access_token) {
  auto r = graph_anfrage(access_token, "GET", "/me?$select=mail,userPrincipalName");
  if (!r || !*r || !(*r)->is_object()) return std::nullopt;
  for (const char* k : {"mail", "userPrincipalName"})
    if (auto it = (*r)->find(k); it != (*r)->end() && it->is_string() && it->get<std::string>().find('@') != std::string::npos)
      return it->get<std::string>();
  return std::nullopt;
}

void anmelde_json_wischen(nlohmann::json& j) {
  if (!j.is_object()) return;
  for (const char* k : {"access_token", "refresh_token", "id_token"})
    if (auto it = j.find(k); it != j.end() && it->is_string()) {
      auto& s = it->get_ref<std::string&>();
      OPENSSL_cleanse(s.data(), s.capacity());
    }
}

}  // namespace

std::chrono::seconds oauth_anmelde_frist() {
  if (auto v = test_einstellung("KORVANE_OAUTH_FRIST"))
    if (auto n = dezimal::lesen(*v, 86400)) return std::chrono::seconds(static_cast<std::int64_t>(*n));
  return std::chrono::seconds(300);
}

std::optional<std::string> id_token_adresse(std::string_view id_token) {
  const auto punkt = id_token.find('.');
  if (punkt == std::string_view::npos) return std::nullopt;
  std::string_view rest = id_token.substr(punkt + 1);
  auto inhalt = anmelde_b64url_lesen(rest.substr(0, rest.find('.')));
  if (!inhalt) return std::nullopt;
  auto j = nlohmann::json::parse(*inhalt, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  for (const char* k : {"email", "preferred_username", "upn"})
    if (auto it = j.find(k); it != j.end() && it->is_string() && it->get<std::string>().find('@') != std::string::npos)
      return it->get<std::string>();
  return std::nullopt;
}

bool adresse_passt(std::string_view claim, std::string_view erwartet) {
  const std::string_view c = leerraum::unicode_trimmen(claim);
  if (c.empty()) return true;
  return utf8::klein(c) == utf8::klein(leerraum::unicode_trimmen(erwartet));
}

std::expected<OAuthErgebnis, ApiFehler> mail_oauth_anmelden(std::string_view anbieter_id,
                                                            const std::optional<std::string>& erwartet,
                                                            const AdresseOeffnen& oeffnen) {
  const auto anbieter = oauth_anbieter(anbieter_id);
  if (!anbieter)
    return std::unexpected(ApiFehler::other("Für diesen Anbieter ist keine OAuth-Einrichtung hinterlegt.",
                                            "No OAuth setup for this provider."));
  if (anbieter->client_id.empty())
    return std::unexpected(ApiFehler::other("Für diesen Anbieter fehlt noch die App-Kennung (Client-ID).",
                                            "This provider is still missing its app ID (client ID)."));
  const Geheim verifier(anmelde_zufall(32));
  const std::string challenge = pkce_challenge(verifier.text());
  const std::string state = anmelde_zufall(16);

  AnmeldeLauscher l;
  if (auto b = anmelde_lauscher_binden(l); !b) return std::unexpected(std::move(b).error());
  const std::string redirect = "http://localhost:" + std::to_string(l.port);
  const std::string adresse = anbieter->authorize + "?client_id=" + prozent_kodieren(anbieter->client_id) +
                              "&response_type=code&redirect_uri=" + prozent_kodieren(redirect) +
                              "&response_mode=query&scope=" + prozent_kodieren(anbieter->scopes) +
                              "&code_challenge=" + challenge + "&code_challenge_method=S256&state=" +
                              prozent_kodieren(state) + "&prompt=select_account";
  if (auto o = oeffnen(adresse); !o)
    return std::unexpected(ApiFehler::other(
        text_nach_sprache("Browser konnte nicht geöffnet werden:", "Browser couldn't be opened:") + " " + o.error()));

  auto code = anmelde_code_abwarten(l, state);
  l.v4.schliessen();
  l.v6.schliessen();
  if (!code) return std::unexpected(std::move(code).error());
  const Geheim code_geheim(*code);
  OPENSSL_cleanse(code->data(), code->capacity());

  std::string form;
  formular_feld(form, "client_id", anbieter->client_id);
  formular_feld(form, "grant_type", "authorization_code");
  formular_feld(form, "code", code_geheim.text());
  formular_feld(form, "redirect_uri", redirect);
  formular_feld(form, "code_verifier", verifier.text());
  formular_feld(form, "scope", anbieter->scopes);
  Geheim formular(form);
  OPENSSL_cleanse(form.data(), form.capacity());
  auto antwort = token_formular_senden(anbieter->token, std::move(formular), "Token-Abruf fehlgeschlagen:",
                                       "Token request failed:");
  if (!antwort) return std::unexpected(std::move(antwort).error());
  nlohmann::json& j = *antwort;
  struct Wischen {
    nlohmann::json& j;
    ~Wischen() { anmelde_json_wischen(j); }
  } wischen{j};
  if (!j.is_object() || !j.contains("refresh_token") || !j["refresh_token"].is_string())
    return std::unexpected(ApiFehler::other("Kein Refresh-Token erhalten (fehlt 'offline_access'?).",
                                            "No refresh token received (missing 'offline_access'?)."));
  OAuthErgebnis out;
  out.refresh_token = Geheim(j["refresh_token"].get_ref<const std::string&>());
  if (j.contains("id_token") && j["id_token"].is_string())
    out.email = id_token_adresse(j["id_token"].get_ref<const std::string&>()).value_or("");
  // Without a claim Graph names the mailbox of a Microsoft account.
  if (out.email.empty() && nutzt_graph(anbieter_id) && j.contains("access_token") && j["access_token"].is_string())
    out.email = anmelde_graph_adresse(j["access_token"].get_ref<const std::string&>()).value_or("");
  if (erwartet && !adresse_passt(out.email, *erwartet))
    return std::unexpected(ApiFehler::other(
        "Anmeldung gehört zu einem anderen Postfach – bitte mit der Adresse dieses Kontos anmelden.",
        "This sign-in belongs to a different mailbox – please sign in with this account's address."));
  return out;
}

}  // namespace kv::mail
