#include "usb/helfer.hpp"

#include <cstdio>
#include <filesystem>

namespace kv::usb {

int usb_helfer(const std::string& auftrag_pfad, const std::string&) {
  std::error_code ec;
  auto pfad = std::filesystem::canonical(auftrag_pfad, ec);
  if (ec || auftrag_pfad.empty() || !std::filesystem::is_regular_file(pfad, ec)) return 2;
  if (pfad.filename() != "auftrag.json") return 3;
  // Writing USB sticks is not part of this build: the job cannot end in "fertig".
  std::fputs("USB writer: not available in this build\n", stderr);
  return 1;
}

}  // namespace kv::usb
