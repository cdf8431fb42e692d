#include "integrationen/manifest.hpp"

namespace kv::integrationen {

std::string_view treiber_name(const Auth& auth) {
  switch (auth.index()) {
    case 0: return "oauth2";
    case 1: return "session";
    default: return "apikey";
  }
}

const Fill* fill_fuer(const Manifest& m) {
  if (const auto* s = std::get_if<SessionKonfig>(&m.auth); s && s->fill) return &*s->fill;
  return m.fallback_fill ? &*m.fallback_fill : nullptr;
}

}  // namespace kv::integrationen
