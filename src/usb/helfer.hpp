#pragma once
#include <string>

namespace kv::usb {

// The elevated USB writer helper mode: returns the process exit code, 2 when
// the job path leads to no file, 3 when the file is not "auftrag.json", 0
// when the stick was written and checked, 1 otherwise. Its status goes to
// status.json beside the job.
int usb_helfer(const std::string& auftrag_pfad, const std::string& sha256);

}  // namespace kv::usb
