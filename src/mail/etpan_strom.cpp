#include "mail/etpan_strom.hpp"

#include <libetpan/libetpan.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>

namespace kv::mail {

namespace {

// libetpan's low-level stream over our TLS connection. The driver's data is
// a heap-held shared_ptr so the session can read the last cause after
// libetpan has closed the stream.
using StromHalt = std::shared_ptr<StromZustand>;

// Room for a whole TLS record (16 KiB) and then some, so a long FETCH answer
// is taken in with few reads.
constexpr std::size_t kLesePuffer = 64 * 1024;

StromZustand& zustand_von(mailstream_low* s) { return **static_cast<StromHalt*>(s->data); }

ssize_t strom_lesen(mailstream_low* s, void* puffer, size_t n) {
  auto& z = zustand_von(s);
  if (!z.strom) return -1;
  auto r = z.strom->lesen(puffer, n, z.frist);
  if (!r) {
    z.letzter = r.error();
    return -1;
  }
  z.gelesen += *r;
  if (z.gelesen > z.lese_grenze) {
    z.letzter = StromFehler{StromFehler::Art::Fehler, z.grenze_text};
    return -1;
  }
  return static_cast<ssize_t>(*r);
}

ssize_t strom_schreiben(mailstream_low* s, const void* daten, size_t n) {
  auto& z = zustand_von(s);
  if (!z.strom) return -1;
  auto r = z.strom->schreiben(daten, n, z.frist);
  if (!r) {
    z.letzter = r.error();
    return -1;
  }
  return static_cast<ssize_t>(n);
}

int strom_schliessen(mailstream_low* s) {
  auto& z = zustand_von(s);
  if (z.strom) z.strom->schliessen();
  return 0;
}

int strom_fd(mailstream_low* s) {
  auto& z = zustand_von(s);
  return z.strom ? z.strom->fd() : -1;
}

void strom_freigeben(mailstream_low* s) {
  auto* halt = static_cast<StromHalt*>(s->data);
  if (*halt) (*halt)->strom.reset();
  delete halt;
  s->data = nullptr;
  std::free(s);
}

void strom_abbrechen(mailstream_low*) {}
struct mailstream_cancel* strom_abbruch(mailstream_low*) { return nullptr; }
carray* strom_zertifikate(mailstream_low*) { return nullptr; }

mailstream_low_driver g_tls_treiber = {
    strom_lesen, strom_schreiben, strom_schliessen, strom_fd, strom_freigeben, strom_abbrechen, strom_abbruch,
    strom_zertifikate, nullptr, nullptr, nullptr,
};

}  // namespace

mailstream* etpan_strom_oeffnen(std::shared_ptr<StromZustand> zustand) {
  // Commands are short request/answer exchanges: send each at once instead of
  // letting the kernel hold a small segment back for an acknowledgement.
  if (zustand && zustand->strom && zustand->strom->fd() >= 0) {
    int ja = 1;
    ::setsockopt(zustand->strom->fd(), IPPROTO_TCP, TCP_NODELAY, &ja, sizeof ja);
  }
  auto* halt = new StromHalt(std::move(zustand));
  mailstream_low* low = mailstream_low_new(halt, &g_tls_treiber);
  if (!low) {
    delete halt;
    return nullptr;
  }
  mailstream* strom = mailstream_new(low, kLesePuffer);
  if (!strom) mailstream_low_free(low);
  return strom;
}

}  // namespace kv::mail
