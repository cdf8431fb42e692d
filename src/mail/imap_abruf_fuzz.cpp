// libFuzzer target over the reader and parser of the message list's FETCH
// answer. The first input byte sets the size of the pieces the source hands
// out (1 to 256), the rest is the server's byte stream; every response is
// parsed and its texts are read as UTF-8, until the tagged end or an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mail/imap_abruf.hpp"
#include "util/utf8.hpp"

using namespace kv::mail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t n) {
  if (n == 0) return 0;
  const std::size_t stueck = static_cast<std::size_t>(daten[0]) + 1;
  std::string_view rest(reinterpret_cast<const char*>(daten) + 1, n - 1);
  // A small limit, so the size checks are reached with short inputs too.
  ImapAntwortLeser leser(
      [&](std::string& ziel) {
        if (rest.empty()) return false;
        const std::string_view teil = rest.substr(0, stueck);
        ziel.append(teil);
        rest.remove_prefix(teil.size());
        return true;
      },
      4096);
  std::size_t laenge = 0;
  for (;;) {
    auto roh = leser.naechste();
    if (!roh) break;
    auto a = imap_antwort_lesen(*roh, "kvliste");
    if (!a) break;
    if (a->art == ImapAntwort::Art::Abschluss) {
      laenge += a->text.size();
      break;
    }
    const ImapKopfAntwort& k = a->kopf;
    for (const auto& t : {k.datum, k.betreff}) laenge += t ? kv::utf8::ersetzen(*t).size() : 0;
    if (k.absender)
      for (const auto& t : {k.absender->name, k.absender->postfach, k.absender->host})
        laenge += t ? kv::utf8::ersetzen(*t).size() : 0;
  }
  laenge += leser.uebrig().size();
  return laenge == SIZE_MAX ? 1 : 0;
}
