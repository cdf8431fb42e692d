#pragma once
// Single instance per data folder: the first process holds an abstract Unix
// socket named after its data folder; a later start connects, hands over its
// working folder and arguments, and ends. Paths and arguments are bytes (not
// necessarily UTF-8) and travel unchanged: each field ends with a NUL byte,
// which no path or argument can hold.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

struct Uebergabe {
  std::string ordner;
  std::vector<std::string> args;
  bool operator==(const Uebergabe&) const = default;
};

// The bytes on the socket, and back; nullopt for bytes that are no hand-over.
std::string uebergabe_kodieren(const Uebergabe& u);
std::optional<Uebergabe> uebergabe_dekodieren(std::string_view daten);

// One hand-over being received from a peer of the same user. The socket is
// non-blocking: `lesen` takes what has arrived and never waits.
class Empfang {
 public:
  enum class Stand { Offen, Fertig, Verworfen };

  Empfang(Empfang&& o) noexcept : fd_(o.fd_), daten_(std::move(o.daten_)), uebergabe_(std::move(o.uebergabe_)) {
    o.fd_ = -1;
  }
  Empfang& operator=(Empfang&&) = delete;
  ~Empfang();

  int fd() const { return fd_; }
  // Offen: more is to come. Fertig: the peer has sent all and got its
  // receipt; `uebergabe` holds what it sent. Verworfen: too large or garbled.
  Stand lesen();
  const Uebergabe& uebergabe() const { return uebergabe_; }

 private:
  friend class Einzelinstanz;
  explicit Empfang(int fd) : fd_(fd) {}
  int fd_;
  std::string daten_;
  Uebergabe uebergabe_;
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
  // Takes one waiting connection, if any, without waiting. Peers of another
  // user (by the socket's peer credentials) are turned away.
  std::optional<Empfang> annehmen();

 private:
  explicit Einzelinstanz(int fd) : fd_(fd) {}
  int fd_;
};

// The socket's name for a data folder (without the leading NUL).
std::string instanz_name(const std::filesystem::path& datenordner);

}  // namespace kv::platform
