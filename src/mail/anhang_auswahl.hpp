#pragma once
// The attachment picker's gate: the set of paths the user chose in the
// picker, and the check and read of one chosen file through one descriptor
// (so the file checked is the file read).
#include <cstdint>
#include <expected>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "api/fehler.hpp"

namespace kv::mail {

// The form in which two POSIX paths are the same entry: compared component
// by component, with repeated "/", "." components and a final "/" not
// counting; a backslash is an ordinary character and letter case counts.
std::string pfad_schluessel(std::string_view pfad);

// The paths handed out by the picker, for the life of the process. A path
// leaves only through a successful send.
class GewaehlteAnhaenge {
 public:
  void einfuegen(std::string_view pfad);
  bool enthaelt(std::string_view pfad) const;
  // Removes the paths under one lock; unknown paths are ignored.
  void vergessen(std::span<const std::string> pfade);

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> schluessel_;
};

// The name of a path's file in messages and results: the last component when
// it is valid UTF-8, else "anhang".
std::string anhang_label(std::string_view pfad);

// One chosen file, opened without following a link and without blocking.
class GeoeffneterAnhang {
 public:
  GeoeffneterAnhang(int fd, std::uint64_t groesse, std::string label) : fd_(fd), groesse_(groesse), label_(std::move(label)) {}
  GeoeffneterAnhang(GeoeffneterAnhang&& o) noexcept;
  GeoeffneterAnhang& operator=(GeoeffneterAnhang&&) = delete;
  ~GeoeffneterAnhang();
  std::uint64_t groesse() const { return groesse_; }
  const std::string& label() const { return label_; }
  // The whole file from the descriptor; a file that is not exactly the size
  // found when it was opened fails ("Anhang nicht lesbar: <label>: ...").
  std::expected<std::string, ApiFehler> lesen();

 private:
  int fd_;
  std::uint64_t groesse_;
  std::string label_;
};

// open(O_RDONLY|O_NOFOLLOW|O_NONBLOCK|O_CLOEXEC) and fstat. A link fails with
// "Anhang ist eine Verknüpfung – bitte die Datei selbst wählen: <label>", a
// folder, FIFO, device or socket with "Anhang ist keine Datei: <label>",
// anything else unreadable with "Anhang nicht lesbar: <label>: <error>".
std::expected<GeoeffneterAnhang, ApiFehler> anhang_oeffnen(const std::string& pfad);

// The size of a chosen file, or the errors of anhang_oeffnen.
std::expected<std::uint64_t, ApiFehler> anhang_pruefen(const std::string& pfad);

}  // namespace kv::mail
