#include "integrationen/skripte.hpp"

namespace kv::integrationen {

std::string autofill_skript(const Fill&, std::string_view, std::string_view, std::string_view) { return {}; }

std::string totp_skript(std::string_view, std::span<const std::string>) { return {}; }

}  // namespace kv::integrationen
