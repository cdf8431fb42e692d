#include "mail/gmime_bereit.hpp"

#include <mutex>

#include <gmime/gmime.h>

namespace kv::mail {

void gmime_bereit() {
  static std::once_flag einmal;
  std::call_once(einmal, [] { g_mime_init(); });
}

}  // namespace kv::mail
