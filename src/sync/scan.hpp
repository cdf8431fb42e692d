#pragma once
// The local side of a pass: every file of a pair's folder under its cleaned
// relative path, with size and last-write time; files written in the last
// five seconds apart. Links and other file systems are not entered.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kv::sync {

struct LocalFile {
  // The path below the pair's folder as it is on disk; empty when it equals
  // the cleaned relative path (nearly always), to keep large scans small.
  std::string roh;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // milliseconds since 1970, 0 before
};

struct ScanErgebnis {
  std::unordered_map<std::string, LocalFile> dateien;
  std::set<std::string> frisch;
  // Folders (relative, "" for the top) that could not be read: their state
  // entries are neither trashed nor forgotten. Value: the system's text.
  std::map<std::string, std::string> fehler;
  // Relative paths to which two or more local names clean, or that equal
  // another up to ASCII case (the server keeps only one of them): kept out of
  // the upload and shown as problems.
  std::set<std::string> doppelt;
};

// The scan's way into the file system, replaceable in tests.
struct ScanZugang {
  std::function<DIR*(const std::filesystem::path&)> ordner_oeffnen = [](const std::filesystem::path& p) {
    return ::opendir(p.c_str());
  };
  std::function<dirent*(DIR*)> eintrag_lesen = [](DIR* d) { return ::readdir(d); };
  std::function<int(int, const char*, struct stat*)> metadaten = [](int fd, const char* name, struct stat* st) {
    return ::fstatat(fd, name, st, AT_SYMLINK_NOFOLLOW);
  };
};

// Files written within this time before the scan, or up to the margin after
// it (clocks of other machines), are left for a later pass; a time further
// ahead is no sign of a write going on.
inline constexpr std::uint64_t FRISCH_MS = 5000;
inline constexpr std::uint64_t FRISCH_VORAUS_MS = 2000;
bool ist_frisch(std::uint64_t mtime, std::uint64_t jetzt_ms);

// ASCII lower case, as the service compares names.
std::string falten(std::string_view s);

// True for names never mirrored (temporary, lock, system, partial files;
// hidden ones when asked). "_Papierkorb" at the top is the scan's own rule.
bool nie_spiegeln(std::string_view name, bool skip_hidden);

ScanErgebnis sync_scan_job(const std::filesystem::path& ordner, const std::vector<std::string>& exclude,
                           bool skip_hidden, std::uint64_t jetzt_ms, const ScanZugang& zugang = {});

// The time now, and a file time, in milliseconds since 1970 (0 before).
std::uint64_t jetzt_ms();
std::uint64_t zeit_ms(const struct timespec& t);
// True when a relative path is the folder or lies below it; everything lies
// below the empty folder.
bool unter_pfad(std::string_view rel, std::string_view ordner);

}  // namespace kv::sync
