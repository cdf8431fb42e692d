#pragma once
// A reader of the system image stream for tests, written from the format
// alone: magic line, lengths, headers, data parts and digests. It rebuilds
// the disk; bytes the stream does not carry stay 0.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace kv::testing {

using AbbildJson = nlohmann::ordered_json;

struct Gelesen {
  AbbildJson kopf;
  std::vector<AbbildJson> saetze;
  std::string platte;  // rebuilt disk, bytes not in the stream stay 0
  std::string fehler;  // empty when the stream was read whole and valid
  std::uint64_t daten_bytes = 0;
};

inline std::uint32_t le32(std::string_view s, std::size_t o) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[o + static_cast<std::size_t>(i)]);
  return v;
}

// `ablegen` takes each rebuilt piece of the disk (offset, bytes); without
// it the disk is rebuilt in `platte`.
inline Gelesen abbild_lesen(std::string_view s,
                            std::function<void(std::uint64_t, std::string_view)> ablegen = nullptr) {
  Gelesen g;
  std::size_t o = 0;
  auto nimm = [&](std::size_t n) -> std::optional<std::string_view> {
    if (s.size() - o < n) return std::nullopt;
    std::string_view v(s.data() + o, n);
    o += n;
    return v;
  };
  auto json_lesen = [&]() -> std::optional<AbbildJson> {
    auto l = nimm(4);
    if (!l) return std::nullopt;
    auto t = nimm(le32(*l, 0));
    if (!t) return std::nullopt;
    auto j = AbbildJson::parse(*t, nullptr, false);
    if (j.is_discarded() || j.dump() != *t) return std::nullopt;  // compact, nothing else
    return j;
  };
  if (nimm(24) != "KORVANE-SYSTEMABBILD-v1\n") return g.fehler = "magic", g;
  auto kopf = json_lesen();
  if (!kopf) return g.fehler = "header", g;
  g.kopf = *kopf;
  if (!ablegen) {
    g.platte.assign(g.kopf["datentraeger"]["groesse"].get<std::size_t>(), '\0');
    ablegen = [&g](std::uint64_t off, std::string_view d) { std::memcpy(g.platte.data() + off, d.data(), d.size()); };
  }
  while (true) {
    auto satz = json_lesen();
    if (!satz) return g.fehler = "incomplete", g;
    g.saetze.push_back(*satz);
    const AbbildJson& k = *satz;
    std::vector<std::string> schluessel;
    for (auto it = k.begin(); it != k.end(); ++it) schluessel.push_back(it.key());
    if (k["art"] == "ende") break;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    auto daten = [&](std::size_t n) -> std::optional<std::string_view> {
      auto d = nimm(n);
      if (d) EVP_DigestUpdate(ctx.get(), d->data(), d->size());
      return d;
    };
    const auto start = k["start"].get<std::uint64_t>(), laenge = k["laenge"].get<std::uint64_t>();
    if (k["modus"] == "roh") {
      auto d = daten(laenge);
      if (!d) return g.fehler = "short", g;
      ablegen(start, *d);
      g.daten_bytes += laenge;
    } else {
      const auto c = k["cluster"].get<std::uint64_t>(), kk = k["clusterAnzahl"].get<std::uint64_t>();
      auto bm = daten((kk + 7) / 8);
      if (!bm) return g.fehler = "short", g;
      const std::string bitmap(*bm);
      for (std::uint64_t i = 0; i < kk; ++i) {
        if (!((static_cast<unsigned char>(bitmap[i / 8]) >> (i % 8)) & 1)) continue;
        auto d = daten(c);
        if (!d) return g.fehler = "short", g;
        ablegen(start + i * c, *d);
        g.daten_bytes += c;
      }
      auto rest = daten(laenge - kk * c);
      if (!rest) return g.fehler = "short", g;
      ablegen(start + kk * c, *rest);
      g.daten_bytes += rest->size();
    }
    unsigned char summe[32];
    EVP_DigestFinal_ex(ctx.get(), summe, nullptr);
    auto d = nimm(32);
    if (!d || std::memcmp(d->data(), summe, 32) != 0) return g.fehler = "digest", g;
  }
  if (o != s.size()) g.fehler = "after end";
  return g;
}

}  // namespace kv::testing
