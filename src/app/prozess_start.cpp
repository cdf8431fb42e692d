/*
 * Picks the process role by exact comparison of the first argument and can print one environment
 * variable to stdout.
 */
#include "app/prozess_start.hpp"

#include <cstdio>
#include <cstdlib>

#include "util/utf8.hpp"

namespace kv::app {

Rolle rolle_waehlen(const std::vector<std::string>& args) {
  // Without arguments the text is empty, matches no option and falls through to Fenster.
  const std::string erstes = args.empty() ? std::string() : args[0];
  if (erstes == "--rclone-pass") return Rolle::RclonePass;
  if (erstes == "--kv-usb-helfer") return Rolle::UsbHelfer;
  if (erstes == "--kv-systemsicherung") return Rolle::Systemsicherung;
  if (erstes == "--kv-systemsicherung-einrichten") return Rolle::SystemsicherungEinrichten;
  return Rolle::Fenster;
}

void rclone_pass_ausgeben() {
  const char* wert = std::getenv("KV_RCLONE_PASS");
  if (!wert) return;
  std::string_view v(wert);
  if (!utf8::gueltig(v)) return;
  std::fwrite(v.data(), 1, v.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace kv::app
