// The texts of a failed forwarding open in both languages, and the 502
// answer a local client gets with such a text.
#include "ssh/tunnel.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace kv::ssh {
namespace {

using Art = WeiterleitungsFehler::Art;

// Checks the choice by failure class and, for refusals, by reason code. Codes 1 and 2 have texts
// of their own that leave out the server's description; other codes show the number and, if there
// is one, the description. In the row with code 4, the escape character becomes a space and the
// stray byte 0xFF becomes the replacement character, while the harmless "[2J" stays.
TEST(TunnelFehlerText, EachFailureHasItsTextInBothLanguages) {
  struct Fall {
    WeiterleitungsFehler fehler;
    std::string de, en;
  } faelle[] = {
      {{Art::Abgelehnt, 1, "administratively prohibited"},
       "Der Server erlaubt keine Weiterleitung (Einstellung AllowTcpForwarding des SSH-Servers).",
       "The server doesn't allow forwarding (AllowTcpForwarding setting of the SSH server)."},
      {{Art::Abgelehnt, 2, "open failed"},
       "Auf dem Server antwortet nichts auf localhost:8080. Läuft die Seite dort schon – und auf diesem Port?",
       "Nothing responds on localhost:8080 on the server. Is the page already running there – and on this port?"},
      {{Art::Abgelehnt, 4, "too many\x1b[2J channels \xff"},
       "Der Server hat den Tunnel abgelehnt (4: too many [2J channels \xEF\xBF\xBD).",
       "The server refused the tunnel (4: too many [2J channels \xEF\xBF\xBD)."},
      {{Art::Abgelehnt, 3, ""}, "Der Server hat den Tunnel abgelehnt (3).", "The server refused the tunnel (3)."},
      {{Art::Zeitueberschreitung, 0, ""}, "Der Server antwortet nicht auf die Tunnel-Anfrage (Zeitüberschreitung).",
       "The server doesn't respond to the tunnel request (timeout)."},
      {{Art::Sonst, 0, "Socket error: disconnected"}, "Der Tunnel kam nicht zustande: Socket error: disconnected",
       "The tunnel couldn't be established: Socket error: disconnected"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.de);
    // The text follows the language set at the moment of the call, so the same failure is rendered
    // twice.
    sprache_einstellen("de");
    EXPECT_EQ(tunnel_fehler_text(f.fehler, 8080), f.de);
    sprache_einstellen("en");
    EXPECT_EQ(tunnel_fehler_text(f.fehler, 8080), f.en);
  }
  // The setting outlives this test, so German is put back for whatever runs next in the process.
  sprache_einstellen("de");
}

// The text has 101 characters but 104 bytes. With the 16-byte prefix and the line feed the body
// comes to 121. A length counted in characters would say 118, and a client would cut off the last
// three bytes.
TEST(TunnelFehlerText, TheBadGatewayAnswerCountsItsBodyInBytes) {
  const std::string text = "Auf dem Server antwortet nichts auf localhost:3000. Läuft die Seite dort schon – und auf diesem Port?";
  const std::string koerper = "Korvane-Tunnel: " + text + "\n";
  // "ä" takes two bytes, the dash three.
  ASSERT_EQ(koerper.size(), 121u);
  EXPECT_EQ(tunnel_fehlerantwort(text),
            "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 121\r\n"
            "Connection: close\r\n\r\n" +
                koerper);
}

}  // namespace
}  // namespace kv::ssh
