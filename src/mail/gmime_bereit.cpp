/*
 * Initialises GMime on the first call; concurrent callers wait for it.
 */
#include "mail/gmime_bereit.hpp"

#include <gmime/gmime.h>

#include <mutex>

namespace kv::mail {

void gmime_bereit() {
  static std::once_flag einmal;
  std::call_once(einmal, [] { g_mime_init(); });
}

}  // namespace kv::mail
