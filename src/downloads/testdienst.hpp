#pragma once
// An in-process stand-in for the service's file endpoints in unit tests: files
// from memory, ranges as a real server answers them, and switches for the
// faults of bad servers. Records every Range value asked for.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "downloads/dateidienst.hpp"

namespace kv::downloads::testing {

// n bytes of a pattern that does not repeat within a part of a small file.
inline std::string muster(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

class Testdienst : public Dateidienst {
 public:
  std::map<std::string, std::string> dateien;
  std::map<std::string, std::vector<Verzeichniseintrag>> ordner;
  std::map<std::string, ApiFehler> ordner_fehler;
  bool bereiche = true;              // answers ranges with 206
  bool accept_ranges = true;         // announces Accept-Ranges: bytes on 200
  std::uint16_t status_immer = 0;    // every file request answers this status, without body
  std::size_t abbruch_nach = 0;      // the connection breaks after this many body bytes (0: never)
  std::string extra;                 // bytes sent beyond the announced body
  std::string falscher_bereich;      // Content-Range sent instead of the right one
  std::string nur_fuer;              // the faults above hit only the request with this Range value (empty: all)
  std::size_t stueck = 4096;

  std::vector<std::string> anfragen() const {
    std::lock_guard lock(m_);
    return anfragen_;
  }

  std::expected<std::vector<Verzeichniseintrag>, ApiFehler> verzeichnis_listen(const std::string& pfad,
                                                                              std::stop_token) override {
    if (auto f = ordner_fehler.find(pfad); f != ordner_fehler.end()) return std::unexpected(f->second);
    auto o = ordner.find(pfad);
    if (o == ordner.end()) return std::unexpected(ApiFehler::not_found(pfad));
    return o->second;
  }

  std::expected<void, ApiFehler> datei_holen(const std::string& pfad, const std::optional<std::string>& range,
                                             const KopfFn& kopf, const DatenFn& daten, std::stop_token stop) override {
    {
      std::lock_guard lock(m_);
      anfragen_.push_back(range.value_or(""));
    }
    auto d = dateien.find(pfad);
    if (d == dateien.end()) return std::unexpected(ApiFehler::not_found(pfad));
    if (!nur_fuer.empty() && range.value_or("") != nur_fuer) {
      Testdienst heil;  // the same files without faults
      heil.dateien = {{pfad, d->second}};
      heil.stueck = stueck;
      return heil.datei_holen(pfad, range, kopf, daten, stop);
    }
    const std::string& inhalt = d->second;
    Antwortkopf a;
    std::uint64_t von = 0, bis = inhalt.size();
    if (status_immer) {
      a.status = status_immer;
      kopf(a);
      return {};
    }
    if (range && bereiche) {
      auto text = range->substr(6);
      auto minus = text.find('-');
      von = std::stoull(text.substr(0, minus));
      if (minus + 1 < text.size()) bis = std::min<std::uint64_t>(std::stoull(text.substr(minus + 1)) + 1, inhalt.size());
      if (von >= inhalt.size()) {
        a.status = 416;
        a.felder.emplace_back("content-range", "bytes */" + std::to_string(inhalt.size()));
        kopf(a);
        return {};
      }
      a.status = 206;
      a.felder.emplace_back("content-range", falscher_bereich.empty() ? "bytes " + std::to_string(von) + "-" +
                                                                            std::to_string(bis - 1) + "/" +
                                                                            std::to_string(inhalt.size())
                                                                      : falscher_bereich);
    } else {
      a.status = 200;
      if (accept_ranges) a.felder.emplace_back("accept-ranges", "bytes");
    }
    a.laenge = bis - von;
    if (kopf(a) == Koerper::Verwerfen) return {};
    std::string koerper = inhalt.substr(von, bis - von) + extra;
    std::size_t gesendet = 0;
    while (gesendet < koerper.size()) {
      if (stop.stop_requested()) return std::unexpected(ApiFehler::network("stopped"));
      if (abbruch_nach && gesendet >= abbruch_nach) return std::unexpected(ApiFehler::network("connection closed"));
      std::size_t n = std::min(stueck, koerper.size() - gesendet);
      if (abbruch_nach) n = std::min(n, abbruch_nach - gesendet);
      if (auto r = daten(std::span<const char>(koerper.data() + gesendet, n)); !r) return r;
      gesendet += n;
    }
    return {};
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> anfragen_;
};

}  // namespace kv::downloads::testing
