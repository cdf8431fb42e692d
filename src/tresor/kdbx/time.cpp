/*
 * Converts whole-second UTC times to and from the two text forms. The binary form counts from year
 * 1, so a fixed offset is added when writing and subtracted when reading. time_from_text chooses
 * the reader by the shape of the text, and malformed input gives no value. Nothing here keeps
 * state.
 */
#include "tresor/kdbx/time.hpp"

#include <charconv>
#include <cstdio>

#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/codec.hpp"

namespace kv::tresor::kdbx {
namespace {

using namespace std::chrono;

// Seconds from 0001-01-01T00:00:00Z to the Unix epoch.
constexpr int64_t kEpochOffset = 62135596800;

// The number must fill the whole piece: "1x" fails because parsing stops before the end.
bool parse_int(std::string_view s, int& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && p == s.data() + s.size();
}

std::optional<Time> parse_iso(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.fff][Z|+hh:mm|-hh:mm]
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' ||
      s[16] != ':')
    return std::nullopt;
  int y, mo, d, h, mi, se;
  if (!parse_int(s.substr(0, 4), y) || !parse_int(s.substr(5, 2), mo) || !parse_int(s.substr(8, 2), d) ||
      !parse_int(s.substr(11, 2), h) || !parse_int(s.substr(14, 2), mi) || !parse_int(s.substr(17, 2), se))
    return std::nullopt;
  // Fractions are dropped, not rounded: ".999Z" leaves just "Z". A text without a zone is taken as
  // UTC.
  auto rest = s.substr(19);
  if (!rest.empty() && rest.front() == '.') {
    std::size_t i = 1;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
    rest.remove_prefix(i);
  }
  int offset = 0;
  if (rest == "Z" || rest.empty()) {
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    int oh, om;
    if (!parse_int(rest.substr(1, 2), oh) || !parse_int(rest.substr(4, 2), om)) return std::nullopt;
    // "+02:00" gives 7200, which is subtracted at the end, so 12:00+02:00 becomes 10:00 UTC.
    offset = (oh * 3600 + om * 60) * (rest[0] == '+' ? 1 : -1);
  } else {
    return std::nullopt;
  }
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Second 60 is let through for leap seconds; 23:59:60 comes out as midnight of the next day.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  return sys_days{ymd} + hours{h} + minutes{mi} + seconds{se} - seconds{offset};
}

}  // namespace

Time now_utc() { return floor<seconds>(system_clock::now()); }

std::string time_to_kdbx4(Time t) {
  Bytes raw;
  append_le<int64_t>(raw, t.time_since_epoch().count() + kEpochOffset);
  return base64_encode(raw);
}

std::string time_to_iso(Time t) {
  // Rounding down keeps the time of day non-negative before 1970: -1 second is 23:59:59 on 31
  // December 1969.
  auto days = floor<std::chrono::days>(t);
  year_month_day ymd{days};
  hh_mm_ss hms{t - days};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

std::optional<Time> time_from_text(std::string_view text) {
  // The binary form is 8 bytes, thus 12 Base64 characters, and standard Base64 has no hyphen, so
  // the two forms cannot be confused.
  if (text.find('-') != std::string_view::npos && text.size() >= 19) return parse_iso(text);
  auto raw = base64_decode(text);
  if (!raw || raw->size() != 8) return std::nullopt;
  int64_t v = load_le<int64_t>(raw->data());
  constexpr int64_t kLimit = int64_t{1} << 40;  // far beyond year 9999
  // Checked before the subtraction, which could overflow for values near the lower end of the
  // type.
  if (v < -kLimit || v > kLimit) return std::nullopt;
  return Time{seconds{v - kEpochOffset}};
}

}  // namespace kv::tresor::kdbx
