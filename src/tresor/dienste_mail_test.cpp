/*
 * Pins down the stored text form of a mail server in both directions: a table of texts for
 * server_text_lesen, then two records for server_text.
 */
#include "tresor/dienste_mail.hpp"

#include <gtest/gtest.h>

namespace kv::tresor {
namespace {

TEST(MailServerText, ReadsHostPortAndKindOrRefuses) {
  using T = MailTls;
  struct Fall {
    std::string_view text;
    // No value means that the text must be refused.
    std::optional<ServerCfg> erwartet;
  } faelle[] = {
      {"mail.example.org|587|starttls", ServerCfg{"mail.example.org", 587, T::starttls}},
      {"mail.example.org|465", ServerCfg{"mail.example.org", 465, T::ssl}},
      {"mail.example.org|993|STARTTLS", ServerCfg{"mail.example.org", 993, T::ssl}},
      {"mail.example.org|993|", ServerCfg{"mail.example.org", 993, T::ssl}},
      {"  host \t|  +993 | starttls  ", ServerCfg{"host", 993, T::starttls}},
      {"host|0993|starttls|egal", ServerCfg{"host", 993, T::starttls}},
      {"[::1]|25|ssl", ServerCfg{"[::1]", 25, T::ssl}},
      {"host|0|ssl", std::nullopt},
      {"host|70000|ssl", std::nullopt},
      {"host||ssl", std::nullopt},
      {"host| |ssl", std::nullopt},
      {"host|-25|ssl", std::nullopt},
      {"host|2 5|ssl", std::nullopt},
      {" |25|ssl", std::nullopt},
      {"host", std::nullopt},
      {"", std::nullopt},
  };
  // The streamed text names the failing row, since all rows share this one line.
  for (const auto& f : faelle) EXPECT_EQ(server_text_lesen(f.text), f.erwartet) << f.text;

  // Writing trims the host but always spells out the kind, although reading would take a missing
  // kind as ssl.
  EXPECT_EQ(server_text({" imap.example.org ", 993, T::starttls}), "imap.example.org|993|starttls");
  EXPECT_EQ(server_text({"smtp", 25, T::ssl}), "smtp|25|ssl");
}

}  // namespace
}  // namespace kv::tresor
