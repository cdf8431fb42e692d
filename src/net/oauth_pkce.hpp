#pragma once
// Proof Key for Code Exchange (RFC 7636, S256) and the random texts of a
// browser sign-in (verifier and state), in URL-safe Base64 without padding.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv::net {

// `bytes` random bytes as URL-safe Base64.
std::string oauth_zufall(std::size_t bytes);

// BASE64URL(SHA-256(verifier)).
std::string pkce_challenge(std::string_view verifier);

}  // namespace kv::net
