#pragma once
// Disk images for the system backup's tests, made by the real tools: a shell
// runner that fails the test with a hint where to get them, and the GPT disk
// of the tests; the stand-in systemctl that starts the installed helper.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/prozess.hpp"

namespace kv::testing {

// Runs a shell script (sh -e); its standard output.
inline std::string sh(const std::string& skript, const std::vector<std::pair<std::string, std::string>>& umgebung = {}) {
  platform::ProzessOptionen o;
  o.umgebung = umgebung;
  auto r = platform::prozess_ausfuehren("sh", {"-ec", skript}, o);
  EXPECT_TRUE(r && r->exit_code == 0) << skript << "\n" << (r ? r->fehler_ausgabe : r.error())
                                      << "\n(install: apt-get install restic rclone fdisk e2fsprogs dosfstools ntfs-3g lvm2)";
  return r ? r->ausgabe : std::string();
}

// Makes platte.img in `ordner`, `mib` MiB (sparse): partition 1 an ESP of
// 33 MiB with FAT at 1 MiB, 2 an ext4 of 64 MiB at 34 MiB (3 MB of data and
// a 4 MiB swap file), 3 a raw partition of 1 MiB of random bytes at 98 MiB,
// 4 the rest.
inline void gpt_platte_bauen(const std::string& ordner, unsigned mib) {
  sh("cd '" + ordner + "' && truncate -s " + std::to_string(mib) + "M platte.img && printf 'label: gpt\\n"
     "size=33M, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\\n"
     "size=64M, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\\n"
     "size=1M, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\\n"
     "type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\\n' | sfdisk -q platte.img\n"
     "truncate -s 33M esp.img && mkfs.vfat -F 32 esp.img >/dev/null && dd if=esp.img of=platte.img bs=1M seek=1 conv=notrunc status=none\n"
     "mkdir -p sys/etc && head -c 3000000 /dev/urandom > sys/daten.bin && head -c 4M /dev/urandom > sys/swapfile && "
     "mkswap sys/swapfile >/dev/null 2>&1\n"
     "mke2fs -q -F -t ext4 -d sys sys.img 64M && dd if=sys.img of=platte.img bs=1M seek=34 conv=notrunc status=none\n"
     "head -c 1M /dev/urandom | dd of=platte.img bs=1M seek=98 conv=notrunc status=none");
}

// A stand-in systemctl in `bin` that takes only "start --no-block <unit>"
// and runs the ExecStart line of that unit below KORVANE_SYSTEMWURZEL in the
// background, as systemd would start the oneshot unit; its path.
inline std::filesystem::path systemctl_stellvertreter(const std::filesystem::path& bin) {
  std::filesystem::create_directories(bin);
  const auto pfad = bin / "systemctl";
  std::ofstream(pfad, std::ios::binary) << R"SH(#!/bin/sh
[ "$1 $2" = "start --no-block" ] || exit 1
unit="$KORVANE_SYSTEMWURZEL/etc/systemd/system/$3"
[ -f "$unit" ] || exit 5
cmd="$(sed -n 's/^ExecStart=//p' "$unit")"
( eval "$cmd" ) </dev/null >/dev/null 2>&1 &
exit 0
)SH";
  ::chmod(pfad.c_str(), 0755);
  return pfad;
}

}  // namespace kv::testing
