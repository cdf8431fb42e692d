#pragma once
// Message documents the mail view shows in a frame of their own origin. The
// back end hands out an id for every message it fetched for a window; that
// window's page stores the cleaned document under the id, and the frame
// scheme serves it from there to the same window only. Memory only: a
// window's documents go when its page loads anew or the window closes, and a
// window keeps its newest MAX_JE_FENSTER ids.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kv::framework {

// The scheme of the frames, and the policies their documents carry: strict,
// or with remote images after the user asked for them.
inline constexpr std::string_view NACHRICHT_SCHEMA = "kv-nachricht";
inline constexpr std::string_view RAHMEN_STRENG = "default-src 'none'; img-src data:; style-src 'unsafe-inline'";
inline constexpr std::string_view RAHMEN_BILDER =
    "default-src 'none'; img-src * data:; style-src 'unsafe-inline'; font-src * data:";

class Nachrichtenrahmen {
 public:
  static constexpr std::size_t MAX_JE_FENSTER = 32;
  static constexpr std::size_t MAX_DOKUMENT = 64u * 1024 * 1024;

  // A new id for a message fetched for the window (32 hex digits).
  std::string anmelden(std::string_view fenster);
  // Stores the document under an id of this window; false for an unknown id,
  // another window's id, or a document over MAX_DOKUMENT.
  bool ablegen(std::string_view fenster, std::string_view id, std::string dokument);
  // The stored document; nothing for an unknown id, another window's id, or
  // an id whose document the page has not stored.
  std::optional<std::string> dokument(std::string_view fenster, std::string_view id) const;
  void verwerfen(std::string_view fenster);

 private:
  struct Eintrag {
    std::string fenster;
    std::uint64_t nummer = 0;
    std::optional<std::string> dokument;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Eintrag, std::less<>> eintraege_;
  std::uint64_t zaehler_ = 0;
};

}  // namespace kv::framework
