#pragma once
// The segmented download: up to three byte ranges of one server file fetched
// at once into their places in the partial file, with a part state file
// beside it so that an interrupted download continues where its parts stopped.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

#include "api/fehler.hpp"
#include "downloads/dateidienst.hpp"
#include "downloads/drossel.hpp"

namespace kv::downloads {

// What the part requests of one download share with the coordinator.
struct TeilKontext {
  Dateidienst* dienst = nullptr;
  std::string remote;
  std::filesystem::path teildatei;
  std::uint64_t total = 0;  // the size the ranges belong to
  Drossel* drossel = nullptr;
  std::unique_ptr<std::atomic<std::uint64_t>[]> zaehler;  // bytes written per part
  // Set when a reply's Content-Range names another file size: the server's file changed.
  std::atomic<bool> groesse_geaendert{false};
};

// Fetches [start, ende) of the file into the partial file at the same offsets,
// counting every written piece in counter i. Succeeds only when exactly the
// range arrived as a 206 whose Content-Range matches the request.
std::expected<void, ApiFehler> teil_laden(TeilKontext& k, std::size_t i, std::uint64_t start, std::uint64_t ende,
                                          std::stop_token stop);

using Fortschritt = std::function<void(std::uint64_t done, std::uint64_t bytes_pro_sekunde)>;

// Downloads the whole file of `total` bytes into the partial file in parts,
// reporting progress every 500 ms. With `fortsetzen` a matching state file
// is continued; otherwise the partial file is made anew at full size. Every
// write of the state must arrive: one that fails ends the download with its
// error, and the first comes before the partial file is made.
std::expected<void, ApiFehler> teile_laden(Dateidienst& dienst, const std::string& remote,
                                           const std::filesystem::path& teildatei, const Fortschritt& fortschritt,
                                           std::uint64_t total, Drossel* drossel, bool fortsetzen,
                                           std::stop_token stop);

}  // namespace kv::downloads
