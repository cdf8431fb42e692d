#pragma once
// Whether this computer's system can be backed up at all, decided without
// root from where "/" lies, as the helper will decide it in its run.
#include <string>

namespace kv::systemsicherung {

struct Unterstuetzung {
  bool ja = false;
  std::string grund_de, grund_en;  // when not: why
};

// "/" on a linear LVM volume with lvm2 installed (or, in test builds, the
// test disk): yes; otherwise the reason.
Unterstuetzung cloud_unterstuetzung();

}  // namespace kv::systemsicherung
