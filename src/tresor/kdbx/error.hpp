#pragma once
// The library's error value. Three kinds matter to callers: a wrong key, a
// damaged file and a file this library cannot handle. Only the wrong-key
// messages speak of a key; the others never contain the words "key", "hmac"
// or "Incorrect", so a caller that classifies messages by those words sees a
// wrong key exactly when there is one.
#include <expected>
#include <string>

namespace kv::tresor::kdbx {

enum class ErrorKind {
  wrong_key,    // password or key file does not open the file
  corrupt,      // the file is damaged or truncated
  unsupported,  // a valid file using a feature or a size this library refuses
  write_failed, // the database cannot be written in the requested form
  merge_failed, // the two databases cannot be merged
};

struct Error {
  ErrorKind kind;
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> wrong_key(std::string detail = {}) {
  return std::unexpected(Error{ErrorKind::wrong_key,
                               "Wrong key: the password or key file does not open this database" +
                                   (detail.empty() ? std::string{} : " (" + detail + ")")});
}
inline std::unexpected<Error> corrupt(const std::string& detail) {
  return std::unexpected(Error{ErrorKind::corrupt, "Damaged database file: " + detail});
}
inline std::unexpected<Error> unsupported(const std::string& detail) {
  return std::unexpected(Error{ErrorKind::unsupported, "Unsupported database file: " + detail});
}
inline std::unexpected<Error> write_failed(const std::string& detail) {
  return std::unexpected(Error{ErrorKind::write_failed, detail});
}

}  // namespace kv::tresor::kdbx
