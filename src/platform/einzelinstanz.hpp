#pragma once
// Single instance per data folder: the first process holds an abstract Unix
// socket named after its data folder; a later start connects, hands over its
// working folder and arguments, and ends.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kv::platform {

struct Uebergabe {
  std::string ordner;
  std::vector<std::string> args;
};

class Einzelinstanz {
 public:
  // The first start gets the listening instance; a later one hands its
  // arguments over and gets nothing (then it ends with code 0).
  static std::expected<std::optional<Einzelinstanz>, std::string> beanspruchen(
      const std::filesystem::path& datenordner, const Uebergabe& meine);

  Einzelinstanz(Einzelinstanz&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Einzelinstanz& operator=(Einzelinstanz&&) = delete;
  ~Einzelinstanz();

  // The listening socket (non-blocking), for the main loop to watch.
  int fd() const { return fd_; }
  // Takes one waiting hand-over, if any.
  std::optional<Uebergabe> annehmen();

 private:
  explicit Einzelinstanz(int fd) : fd_(fd) {}
  int fd_;
};

// The socket's name for a data folder (without the leading NUL).
std::string instanz_name(const std::filesystem::path& datenordner);

}  // namespace kv::platform
