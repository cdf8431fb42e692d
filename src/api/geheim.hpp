#pragma once
// A secret text (password, token) whose bytes are overwritten with zeros
// before its memory is released or reused.
#include <string>
#include <string_view>
#include <utility>

#include <openssl/crypto.h>

namespace kv {

class Geheim {
 public:
  Geheim() = default;
  explicit Geheim(std::string_view text) : text_(text) {}
  Geheim(const Geheim& o) : text_(o.text_) {}
  Geheim(Geheim&& o) noexcept : text_(std::move(o.text_)) { o.leeren(); }
  Geheim& operator=(const Geheim& o) {
    if (this != &o) {
      leeren();
      text_ = o.text_;
    }
    return *this;
  }
  Geheim& operator=(Geheim&& o) noexcept {
    if (this != &o) {
      leeren();
      text_.swap(o.text_);
      o.leeren();
    }
    return *this;
  }
  ~Geheim() { leeren(); }

  const std::string& text() const { return text_; }
  bool leer() const { return text_.empty(); }

  // Overwrites every byte of the buffer (capacity included) and empties it.
  void leeren() {
    if (text_.capacity() > 0) OPENSSL_cleanse(text_.data(), text_.capacity());
    text_.clear();
  }

 private:
  std::string text_;
};

}  // namespace kv
