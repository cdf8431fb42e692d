#pragma once
// A file descriptor owned by one scope: closed at its end, movable, handed
// on with freigeben().
#include <unistd.h>

#include <utility>

namespace kv {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      schliessen();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { schliessen(); }

  int get() const { return fd_; }
  bool gueltig() const { return fd_ >= 0; }
  int freigeben() { return std::exchange(fd_, -1); }

 private:
  void schliessen() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

}  // namespace kv
