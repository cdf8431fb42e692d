#pragma once
// The containers' share of the application state: this device's name and
// the table of containers open here, behind one lock that is held only for
// a look-up, an insertion or a removal (and by the listing across its lock
// reads).
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace kv::veracrypt {

struct OffenerContainer {
  std::filesystem::path pfad;  // the local copy
  std::string laufwerk;        // "X:"
  std::string sha;             // digest of the copy when it was mounted
  bool readonly = false;
  // A placeholder while an open is under way: it counts as open for the
  // exit question, is listed unmounted, and open, delete and close refuse it.
  bool oeffnet = false;
};

struct ContainerZustand {
  std::mutex mutex;
  std::string geraet;
  std::map<std::string, OffenerContainer> offen;
};

}  // namespace kv::veracrypt
