#pragma once
#include <string>

namespace kv::usb {

// The elevated USB writer helper mode: returns the process exit code.
int usb_helfer(const std::string& auftrag_pfad, const std::string& sha256);

}  // namespace kv::usb
