#pragma once
// Wiping secrets before their memory is given back: the whole buffer, not
// only the part in use, so nothing of an earlier, longer value stays behind.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

namespace kv {

// Overwrites the text's whole buffer with zeros and empties it.
inline void text_wischen(std::string& s) {
  s.resize(s.capacity());
  OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

// Overwrites the whole buffer of every string inside a JSON value, keeping
// its structure; any depth, without recursion.
inline void json_wischen(nlohmann::json& j) {
  std::vector<nlohmann::json*> offen{&j};
  while (!offen.empty()) {
    nlohmann::json* w = offen.back();
    offen.pop_back();
    if (w->is_string()) {
      auto& s = w->get_ref<std::string&>();
      OPENSSL_cleanse(s.data(), s.capacity());
    } else if (w->is_structured()) {
      for (auto& kind : *w) offen.push_back(&kind);
    }
  }
}

}  // namespace kv
