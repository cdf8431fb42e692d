#include "integrationen/katalog.hpp"

namespace kv::integrationen {

std::span<const std::string_view> eingebettete_manifeste() { return {}; }

}  // namespace kv::integrationen
