#pragma once
// A loop device over a file of the given size (root only), detached at the
// end of the scope; the device path is empty when losetup failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/prozess.hpp"

namespace kvtest {

class Loopgeraet {
 public:
  Loopgeraet(const std::filesystem::path& datei, std::uint64_t groesse) {
    std::ofstream(datei).close();
    std::filesystem::resize_file(datei, groesse);
    auto r = kv::platform::prozess_ausfuehren("losetup", {"-f", "--show", datei.string()});
    if (!r || r->exit_code != 0) {
      ADD_FAILURE() << "losetup failed (run as root; util-linux provides losetup): " << (r ? r->fehler_ausgabe : r.error());
      return;
    }
    geraet_ = r->ausgabe.substr(0, r->ausgabe.find('\n'));
  }
  ~Loopgeraet() {
    if (!geraet_.empty()) (void)kv::platform::prozess_ausfuehren("losetup", {"-d", geraet_});
  }
  Loopgeraet(const Loopgeraet&) = delete;
  Loopgeraet& operator=(const Loopgeraet&) = delete;
  const std::string& geraet() const { return geraet_; }

 private:
  std::string geraet_;
};

}  // namespace kvtest
