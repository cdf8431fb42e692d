// Process entry: the first argument picks the role, and the process ends with
// that role's exit code.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/prozess_start.hpp"
#include "systemsicherung/helfer.hpp"
#include "systemsicherung_win/hauptprogramm.hpp"
#include "usb/helfer.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Gives an empty string for an argument that was not passed, so the helpers are called even
  // then. Since args leaves out the program name, arg(1) is the word after the role argument.
  auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
  using kv::app::Rolle;
  switch (kv::app::rolle_waehlen(args)) {
    case Rolle::RclonePass:
      kv::app::rclone_pass_ausgeben();
      return 0;
    // std::exit does not return, which is why this case and the following ones need no break.
    case Rolle::UsbHelfer: std::exit(kv::usb::usb_helfer(arg(1), arg(2)));
    case Rolle::Systemsicherung: std::exit(kv::systemsicherung_win::helfer_hauptprogramm());
    case Rolle::SystemsicherungEinrichten: std::exit(kv::systemsicherung::helfer_einrichten(arg(1), arg(2)));
    case Rolle::Fenster: std::exit(kv::app::app_starten(args));
  }
  return 0;
}
