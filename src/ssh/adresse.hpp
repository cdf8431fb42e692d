#pragma once
// The address of a stored SSH server, "ssh://[user@]host[:port][/path]".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::ssh {

struct SshAdresse {
  std::string host;  // an IPv6 address without its brackets
  std::uint16_t port = 22;
  bool operator==(const SshAdresse&) const = default;
};

// Nothing unless the trimmed text starts with "ssh://" (with case) and names
// a host and a port from 1 to 65535 (22 when left out). A user part and a
// path are dropped; a bracketed host ends at its "]", after which only
// ":port" counts and anything else is ignored.
std::optional<SshAdresse> ssh_adresse_lesen(std::string_view text);

}  // namespace kv::ssh
