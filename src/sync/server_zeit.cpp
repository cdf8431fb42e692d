// The server's modification times kept small: digits as numbers, the rest
// of the text as a pattern shared by all times of its form.
#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "sync/engine.hpp"

namespace kv::sync {

namespace {

// The patterns of server times, each kept once for the life of the process:
// the text with every digit written as '0' (marked "m"), or a whole text
// with more digits than the numbers hold (marked "w").
struct ZeitMuster {
  std::mutex m;
  std::deque<std::string> texte;
  std::unordered_map<std::string_view, std::uint32_t> index;

  std::uint32_t nummer(std::string schluessel) {
    std::lock_guard l(m);
    if (auto it = index.find(schluessel); it != index.end()) return it->second;
    texte.push_back(std::move(schluessel));
    const auto n = static_cast<std::uint32_t>(texte.size() - 1);
    index.emplace(texte.back(), n);
    return n;
  }
  std::string text(std::uint32_t n) {
    std::lock_guard l(m);
    return texte[n];
  }
};

ZeitMuster& zeit_muster() {
  static ZeitMuster muster;
  return muster;
}

constexpr std::size_t ZIFFERN_HINTEN = 19;


}  // namespace

ServerZeit::ServerZeit(std::string_view text) {
  std::string muster = "m";
  std::string ziffern;
  for (char c : text) {
    const bool ziffer = c >= '0' && c <= '9';
    muster += ziffer ? '0' : c;
    if (ziffer) ziffern += c;
  }
  if (ziffern.size() > 2 * ZIFFERN_HINTEN) {
    muster_ = zeit_muster().nummer("w" + std::string(text));
    return;
  }
  const std::size_t teilung = ziffern.size() > ZIFFERN_HINTEN ? ziffern.size() - ZIFFERN_HINTEN : 0;
  for (std::size_t i = 0; i < ziffern.size(); ++i) {
    auto& ziel = i < teilung ? vorne_ : hinten_;
    ziel = ziel * 10 + static_cast<std::uint64_t>(ziffern[i] - '0');
  }
  muster_ = zeit_muster().nummer(std::move(muster));
}

std::string ServerZeit::text() const {
  std::string muster = zeit_muster().text(muster_);
  if (muster[0] == 'w') return muster.substr(1);
  const auto anzahl = static_cast<std::size_t>(std::count(muster.begin(), muster.end(), '0'));
  // The digits again, written from the last one backwards.
  std::string ziffern(anzahl, '0');
  std::uint64_t h = hinten_, v = vorne_;
  for (std::size_t i = 0; i < anzahl; ++i) {
    auto& quelle = i < ZIFFERN_HINTEN ? h : v;
    ziffern[anzahl - 1 - i] = static_cast<char>('0' + quelle % 10);
    quelle /= 10;
  }
  std::size_t n = 0;
  std::string aus;
  aus.reserve(muster.size() - 1);
  for (std::size_t i = 1; i < muster.size(); ++i) aus += muster[i] == '0' ? ziffern[n++] : muster[i];
  return aus;
}

}  // namespace kv::sync
