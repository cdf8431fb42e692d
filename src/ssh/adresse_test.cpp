/*
 * Runs ssh_adresse_lesen over one table of addresses, where an expected nullopt means that the
 * text has to be refused.
 */
#include "ssh/adresse.hpp"

#include <gtest/gtest.h>

namespace kv::ssh {
namespace {

TEST(SshAdresse, ReadsHostAndPortOrRefuses) {
  struct Fall {
    std::string_view text;
    // The whole optional is compared, so a case checks host, port and acceptance at once. Among
    // the accepted ports are "+22" and "0022", both read as 22, while "++22" and "-22" are
    // refused; 65535 is the last one that fits.
    std::optional<SshAdresse> erwartet;
  } faelle[] = {
      {"ssh://host", SshAdresse{"host", 22}},
      {"ssh://user@host:2222/some/path", SshAdresse{"host", 2222}},
      {"ssh://a@b@host", SshAdresse{"host", 22}},
      {"ssh://[::1]:2200", SshAdresse{"::1", 2200}},
      {"ssh://[::1]", SshAdresse{"::1", 22}},
      {"ssh://[::1]x", SshAdresse{"::1", 22}},
      {"ssh://[fe80::1%eth0]:65535", SshAdresse{"fe80::1%eth0", 65535}},
      {"ssh://host:+22", SshAdresse{"host", 22}},
      {"ssh://host:0022", SshAdresse{"host", 22}},
      {" \t ssh://host\u00a0 ", SshAdresse{"host", 22}},
      {"ssh://[::1", std::nullopt},
      {"ssh://[]", std::nullopt},
      {"ssh://[]:22", std::nullopt},
      {"ssh://host:", std::nullopt},
      {"ssh://host:0", std::nullopt},
      {"ssh://host:65536", std::nullopt},
      {"ssh://host:99999999999999999999999", std::nullopt},
      {"ssh://host:22:1", std::nullopt},
      {"ssh://host:-22", std::nullopt},
      {"ssh://host:++22", std::nullopt},
      {"ssh://[::1]:", std::nullopt},
      {"ssh://:22", std::nullopt},
      {"ssh://user@", std::nullopt},
      {"ssh://", std::nullopt},
      {"ssh:/", std::nullopt},
      {"host:22", std::nullopt},
      {"SSH://host", std::nullopt},
      {"", std::nullopt},
  };
  // The address is added to the message, since a failure inside the loop wouldn't show which case
  // it was.
  for (const auto& f : faelle) EXPECT_EQ(ssh_adresse_lesen(f.text), f.erwartet) << f.text;
}

}  // namespace
}  // namespace kv::ssh
