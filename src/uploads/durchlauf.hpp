#pragma once
// The folder walk of uploads: a chosen path turned into the regular files to
// send, each with its name under the target and its size.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv::uploads {

// The files a walk found, in walk order: for each the path to open, the
// "/"-joined name under the target and the size (0 when it cannot be read).
// The texts lie one after another in large blocks that never move, so a walk
// over many files costs neither an allocation per file nor copies as it grows.
class GefundeneDateien {
 public:
  std::size_t size() const { return dateien_.size(); }
  bool empty() const { return dateien_.empty(); }
  std::string_view lokal(std::size_t i) const { return {dateien_[i].text, dateien_[i].lokal_laenge}; }
  std::string_view relativ(std::size_t i) const {
    return {dateien_[i].text + dateien_[i].lokal_laenge, dateien_[i].relativ_laenge};
  }
  std::uint64_t groesse(std::size_t i) const { return dateien_[i].groesse; }
  void anhaengen(std::string_view lokal, std::string_view relativ, std::uint64_t groesse);
  // Where the size of file i goes; it stays in place while files are appended.
  std::uint64_t* groesse_platz(std::size_t i) { return &dateien_[i].groesse; }

 private:
  struct Eintrag {
    const char* text = nullptr;  // the path, then the name
    std::uint32_t lokal_laenge = 0, relativ_laenge = 0;
    std::uint64_t groesse = 0;
  };
  std::vector<std::unique_ptr<char[]>> bloecke_;
  char* ende_ = nullptr;   // where the next text goes in the last block
  std::size_t frei_ = 0;   // bytes left after it
  std::deque<Eintrag> dateien_;
};
// Appends the path when it is a regular file, or every regular file below it
// when it is a folder: children in name order, each name made safe with
// dateiname_sicher and joined to relativ with "/"; links (also as the picked
// item), FIFOs, sockets, devices, vanished and unreadable items left out. Walks on folder handles (openat), so a
// folder swapped for a link during the walk is not followed. nebenher, when
// given, runs once the files are appended while their sizes may still be
// being read: it may look at their paths and names, not at their sizes.
void ordner_durchlaufen(const std::string& pfad, const std::string& relativ, GefundeneDateien& aus,
                        const std::function<void()>& nebenher = {});

}  // namespace kv::uploads
