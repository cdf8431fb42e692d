// libFuzzer target over everything the receiver reads from a peer. The first
// input byte picks the reader, the rest is its input:
//   0: a request fed to the request reader in pieces (their size from the
//      next byte), then answered by the routes when it is whole
//   1: an encrypted link list: "jk" up to the first NUL, "crypted" after it;
//      the decrypted text is split into links
//   2: a form body, a posted DLC container and a link text
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cnl/anfrage.hpp"
#include "cnl/daten.hpp"
#include "cnl/entschluesseln.hpp"
#include "cnl/formular.hpp"
#include "cnl/routen.hpp"
#include "util/utf8.hpp"

using namespace kv::cnl;

namespace {

void anfrage_lesen(std::string_view eingabe) {
  if (eingabe.empty()) return;
  const std::size_t stueck = static_cast<unsigned char>(eingabe[0]) + 1;
  eingabe.remove_prefix(1);
  AnfrageLeser leser;
  auto stand = AnfrageLeser::Stand::MehrDaten;
  for (std::size_t i = 0; i < eingabe.size() && stand == AnfrageLeser::Stand::MehrDaten; i += stueck)
    stand = leser.anhaengen(eingabe.substr(i, stueck));
  if (stand == AnfrageLeser::Stand::MehrDaten) stand = leser.ende();
  if (stand == AnfrageLeser::Stand::Fertig) (void)beantworten(leser.anfrage());
}

void links_lesen(std::string_view eingabe) {
  const auto nul = eingabe.find('\0');
  const std::string jk = kv::utf8::ersetzen(eingabe.substr(0, nul));
  const std::string crypted = nul == std::string_view::npos ? std::string() : kv::utf8::ersetzen(eingabe.substr(nul + 1));
  if (auto text = links_entschluesseln(jk, crypted)) (void)links_aufteilen(*text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view eingabe(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: anfrage_lesen(eingabe); break;
    case 1: links_lesen(eingabe); break;
    case 2: {
      const Formular f = Formular::lesen(eingabe);
      (void)dlc_text(f.feld("crypted"));
      (void)links_aufteilen(kv::utf8::ersetzen(eingabe));
      (void)passwoerter_lesen(f.feld("passwords"));
      break;
    }
  }
  return 0;
}
