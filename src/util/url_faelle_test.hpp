/*
 * Holds two constant tables that pair an address with the result the parser must give for it. Rows
 * of the first go through parsen and text(); a null expectation means that parsen must return
 * nothing. Rows of the second must all parse and are then checked through ursprung and
 * wirksamer_port. Each row stands alone, so the order carries no meaning and a new case needs only
 * a new line. The rows hold just string literals and an int, so other tests can loop over them
 * without any set-up.
 */
#pragma once
// Tables of URLs shared by the parser's unit tests and the test that holds
// the parser against Node's URL class (WHATWG URL).

namespace kv::url::faelle {

// A test loop tells the two kinds of row apart by the pointer alone: null asks for a refusal, a
// literal for exact equality. An empty literal would therefore demand an empty serialisation, not
// a refusal.
struct Fall {
  const char* eingabe;
  const char* text;  // the serialisation; nullptr: not parsable
};

inline constexpr Fall SERIALISIERUNG[] = {
      {"  https://Example.COM  ", "https://example.com/"},
      {"HTTPS://example.com/a b?x=1#f", "https://example.com/a%20b?x=1#f"},
      {"https:example.com/pfad", "https://example.com/pfad"},
      {"http://example.com:80/", "http://example.com/"},
      {"https://example.com:8443", "https://example.com:8443/"},
      {"https://user:pw@example.com/", "https://user:pw@example.com/"},
      {"https://ex\\ample.com", "https://ex/ample.com"},
      {"https://", nullptr},
      {"https:///pfad", "https://pfad/"},
      {"http://exa mple.com/", nullptr},
      {"https://example.com:99999/", nullptr},
      {"example.com", nullptr},
      {"mailto:support@korvane.ch?subject=Hallo Welt", "mailto:support@korvane.ch?subject=Hallo%20Welt"},
      {"mailto:", "mailto:"},
      {"kv://localhost/index.html#office=1", "kv://localhost/index.html#office=1"},
      {"data:text/plain,hallo", "data:text/plain,hallo"},
      {"1abc:x", nullptr},
      // Hosts by the standard's rules; the expected serialisations are those
      // of Node's URL class (WHATWG URL).
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://2130706433/", "https://127.0.0.1/"},
      {"https://0177.0.0.1/", "https://127.0.0.1/"},
      {"https://127.1", "https://127.0.0.1/"},
      {"https://0x7f.0.0.1.", "https://127.0.0.1/"},
      {"https://0/", "https://0.0.0.0/"},
      {"https://0x.0x.0", "https://0.0.0.0/"},
      {"https://4294967295", "https://255.255.255.255/"},
      {"https://0xffffffff", "https://255.255.255.255/"},
      {"https://1.16777215", "https://1.255.255.255/"},
      {"https://%31%32%37.0.0.1", "https://127.0.0.1/"},
      {"https://0x100000000/", nullptr},
      {"https://4294967296", nullptr},
      {"https://1.16777216", nullptr},
      {"https://256.0.0.1", nullptr},
      {"https://1.2.3.4.5", nullptr},
      {"https://09.1", nullptr},
      {"https://1.2.3.08", nullptr},
      {"https://foo.09", nullptr},
      {"https://foo.0x", nullptr},
      {"https://0.0.0.0x100", nullptr},
      {"https://1.2.3.4..", "https://1.2.3.4../"},
      {"https://[0:0:0:0:0:0:0:1]:8443/x", "https://[::1]:8443/x"},
      {"https://[::ffff:192.168.0.1]/", "https://[::ffff:c0a8:1]/"},
      {"https://[1:0:0:2::3:0]", "https://[1::2:0:0:3:0]/"},
      {"https://[::]", "https://[::]/"},
      {"https://[1:2:3:4:5:6:7::]", "https://[1:2:3:4:5:6:7:0]/"},
      {"https://[0:0:1:0:0:0:0:0]", "https://[0:0:1::]/"},
      {"https://user:pw@[::1]:8080/", "https://user:pw@[::1]:8080/"},
      {"https://[::1", nullptr},
      {"https://[::1]x", nullptr},
      {"https://[g::1]", nullptr},
      {"https://[1::2::3]", nullptr},
      {"https://[1:2:3:4:5:6:7:8:9]", nullptr},
      {"https://[::1.2.3]", nullptr},
      {"https://[::1.2.3.04]", nullptr},
      {"https://[fe80::1%25eth0]", nullptr},
      {"https://[::1]:99999", nullptr},
      {"https://EX%41MPLE.com", "https://example.com/"},
      {"https://ex%2Eample.com", "https://ex.ample.com/"},
      {"https://%zz.com", nullptr},
      {"https://%00.com", nullptr},
      {"https://ex%20ample.com", nullptr},
      {"https://a<b.com", nullptr},
      {"https://bücher.de/", "https://xn--bcher-kva.de/"},
      {"https://b%C3%BCcher.de", "https://xn--bcher-kva.de/"},
      {"https://ＥＸＡＭＰＬＥ．com", "https://example.com/"},
      {"https://a\u3002b", "https://a.b/"},
      {"https://faß.de", "https://xn--fa-hia.de/"},
      {"https://ab\u00ADc.com", "https://abc.com/"},
      {"https://💩.la", "https://xn--ls8h.la/"},
      {"https://münchen.LOCAL", "https://xn--mnchen-3ya.local/"},
      {"https://xn--bcher-kva.de", "https://xn--bcher-kva.de/"},
      {"https://xn--a.com", nullptr},
      {"https://xn--/", nullptr},
      {"https://\u200Dexample.com", nullptr},
      {"https://%E2%80%AE.com", nullptr},
      {"https://%C3.com", nullptr},
      {"https://a..b/", "https://a..b/"},
      {"https://-foo-.com", "https://-foo-.com/"},
      {"https://example.com:/", "https://example.com/"},
      {"https://example.com:000443/", "https://example.com/"},
    // Dot segments of the path.
    {"https://example.com/a/./b/../c", "https://example.com/a/c"},
    {"https://example.com/a/..", "https://example.com/"},
    {"https://example.com/%2e%2E/x/%2e", "https://example.com/x/"},
    {"https://example.com/..a/.b", "https://example.com/..a/.b"},
    {"foo://host/a/../b", "foo://host/b"},
    {"about:blank", "about:blank"},
    {"file:///etc/hosts", "file:///etc/hosts"},
    {"file:/etc/hosts", "file:///etc/hosts"},
    {"file://server/share/a", "file://server/share/a"},
    {"blob:https://Example.com:443/7f3c-11", "blob:https://Example.com:443/7f3c-11"},
};

// The port is an int so that -1 can stand outside the range of a 16-bit port; the test turns an
// empty optional into -1 before comparing.
struct UrsprungFall {
  const char* eingabe;
  const char* ursprung;
  int port;  // the effective port; -1: none
};

inline constexpr UrsprungFall URSPRUNG[] = {
    {"https://Example.COM/pfad?x#y", "https://example.com", 443},
    {"https://example.com:443/", "https://example.com", 443},
    {"https://example.com:8443/", "https://example.com:8443", 8443},
    {"http://example.com:80/", "http://example.com", 80},
    {"http://example.com:8080/", "http://example.com:8080", 8080},
    {"wss://example.com/", "wss://example.com", 443},
    {"ftp://example.com:2121/", "ftp://example.com:2121", 2121},
    {"https://[::1]:8443/", "https://[::1]:8443", 8443},
    {"https://127.1/", "https://127.0.0.1", 443},
    {"https://bücher.de/", "https://xn--bcher-kva.de", 443},
    {"blob:https://example.com:8443/7f3c-11", "https://example.com:8443", -1},
    {"blob:http://example.com/x", "http://example.com", -1},
    {"blob:ftp://example.com/x", "null", -1},
    {"blob:about:blank", "null", -1},
    {"blob:nichts", "null", -1},
    {"about:blank", "null", -1},
    {"data:text/plain,x", "null", -1},
    {"mailto:a@example.com", "null", -1},
    {"file:///etc/hosts", "null", -1},
    {"kv://localhost/index.html", "null", -1},
};

}  // namespace kv::url::faelle
