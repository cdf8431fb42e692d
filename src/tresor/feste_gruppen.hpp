#pragma once
// The vault's fixed groups: each is the first direct child of the root whose
// name equals the fixed name, ASCII letters compared without regard to case.
// The vault's "Papierkorb" is not the server's "_Papierkorb".
#include <string_view>

#include "tresor/kdbx/model.hpp"

namespace kv::tresor {

inline constexpr std::string_view kPapierkorb = "Papierkorb";
inline constexpr std::string_view kAuthenticator = "Authenticator";

const kdbx::Group* feste_gruppe(const kdbx::Group& root, std::string_view name);
kdbx::Group* feste_gruppe(kdbx::Group& root, std::string_view name);

}  // namespace kv::tresor
