/*
 * Names, writes, prunes, lists and fetches the vault's backups. A backup's time and reason are
 * kept in its file name alone: sicherung_dateiname builds it and sicherung_name_lesen takes it
 * apart, and the two must stay matched, because listing and pruning ignore what the reader rejects
 * and fetching refuses it. tresor_sicherung_anlegen uploads first and prunes only after success,
 * so a failed upload removes nothing. All times are local wall-clock times without a zone.
 */
#include "tresor/sicherungen.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "basis/sprache.hpp"

namespace kv::tresor {
namespace {

using namespace std::chrono;

// The prefix has 15 characters and the ending 5; the fixed offsets in sicherung_name_lesen depend
// on both.
constexpr std::string_view kPraefix = "Korvane-Tresor-";
constexpr std::string_view kEndung = ".kdbx";

// An empty text gives 0. The callers pass two or four characters, so the sum cannot overflow.
std::optional<int> ziffern(std::string_view s) {
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::optional<local_seconds> stempel_lesen(std::string_view s) {  // "YYYYMMDD-HHMMSS"
  // The length is tested first, which makes all the fixed positions below valid.
  if (s.size() != 15 || s[8] != '-') return std::nullopt;
  auto y = ziffern(s.substr(0, 4)), mo = ziffern(s.substr(4, 2)), d = ziffern(s.substr(6, 2));
  auto h = ziffern(s.substr(9, 2)), mi = ziffern(s.substr(11, 2)), se = ziffern(s.substr(13, 2));
  if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
  const year_month_day tag{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // ok() refuses days that do not exist, such as 20230229. Second 60 is refused too, which is why
  // lokal_jetzt never yields it.
  if (!tag.ok() || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;
  return local_days{tag} + hours{*h} + minutes{*mi} + seconds{*se};
}

// The pattern must take year, month, day, hour, minute and second in this order, with %d for the
// year and the clock parts and %u for month and day.
std::string format(const char* muster, local_seconds t) {
  const auto tage = floor<days>(t);
  const year_month_day ymd{tage};
  const hh_mm_ss hms{t - tage};
  char puffer[32];
  std::snprintf(puffer, sizeof puffer, muster, static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return puffer;
}

struct Gelesen {
  std::string name;
  SicherungsName teile;
};

// Files of the listing whose names are backup names, newest first, equal
// times by the greater name.
std::vector<Gelesen> neueste_zuerst(const std::vector<DienstEintrag>& liste) {
  std::vector<Gelesen> out;
  for (const auto& e : liste)
    if (!e.ordner)
      if (auto n = sicherung_name_lesen(e.name)) out.push_back({e.name, std::move(*n)});
  std::sort(out.begin(), out.end(), [](const Gelesen& a, const Gelesen& b) {
    return a.teile.zeit != b.teile.zeit ? a.teile.zeit > b.teile.zeit : a.name > b.name;
  });
  return out;
}

// Folders count as well: their names are just as taken.
bool name_vergeben(const std::vector<DienstEintrag>& liste, std::string_view name) {
  return std::any_of(liste.begin(), liste.end(), [&](const DienstEintrag& e) { return e.name == name; });
}

}  // namespace

std::string zeit_fuer_seite(local_seconds t) {
  const auto tage = floor<days>(t);
  const year_month_day ymd{tage};
  const hh_mm_ss hms{t - tage};
  char puffer[32];
  std::snprintf(puffer, sizeof puffer, "%02u.%02u.%04d %02d:%02d", static_cast<unsigned>(ymd.day()),
                static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()));
  return puffer;
}

nlohmann::ordered_json sicherung_json(const SicherungEintrag& e) {
  nlohmann::ordered_json j;
  j["name"] = e.name;
  j["zeit"] = e.zeit;
  j["groesse"] = e.groesse;
  j["anlass"] = e.anlass;
  return j;
}

local_seconds lokal_jetzt() {
  const std::time_t t = system_clock::to_time_t(system_clock::now());
  std::tm tm{};
  ::localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0. A leap second is lowered to 59, since a name with
  // 60 could not be read back.
  return local_days{year{tm.tm_year + 1900} / static_cast<unsigned>(tm.tm_mon + 1) / static_cast<unsigned>(tm.tm_mday)} +
         hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{std::min(tm.tm_sec, 59)};
}

// For 5 March 2024, 07:09:30 and the reason "abc", the prefix is followed by
// "20240305-070930-abc.kdbx". The reason may hold only a to z and hyphens; otherwise the name is
// not recognised as a backup, and the file is neither listed nor pruned.
std::string sicherung_dateiname(local_seconds zeit, std::string_view anlass) {
  std::string name(kPraefix);
  name += format("%04d%02u%02u-%02d%02d%02d", zeit);
  if (!anlass.empty()) name += "-" + std::string(anlass);
  return name + std::string(kEndung);
}

std::optional<SicherungsName> sicherung_name_lesen(std::string_view name) {
  // 35 is prefix 15, stamp 15 and ending 5, so the parts cannot overlap in a shorter name.
  if (name.size() < 35 || !name.starts_with(kPraefix) || !name.ends_with(kEndung)) return std::nullopt;
  auto zeit = stempel_lesen(name.substr(15, 15));
  if (!zeit) return std::nullopt;
  // What lies between stamp and ending: a name of 39 characters leaves 4, such as "-abc". A lone
  // hyphen is refused below.
  std::string_view rest = name.substr(30, name.size() - 35);
  if (rest.empty()) return SicherungsName{*zeit, {}};
  if (rest.size() < 2 || rest[0] != '-') return std::nullopt;
  rest.remove_prefix(1);
  if (!std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; }))
    return std::nullopt;
  return SicherungsName{*zeit, std::string(rest)};
}

std::vector<std::string> sicherungen_ausduennen(const std::vector<DienstEintrag>& liste, std::string_view neu) {
  std::set<local_days> tage;
  std::set<std::pair<int, unsigned>> monate;
  std::vector<std::string> weg;
  std::size_t position = 0;
  for (const auto& b : neueste_zuerst(liste)) {
    bool behalten = position++ < 10;
    const local_days tag = floor<days>(b.teile.zeit);
    // A day is claimed even by a backup already kept as one of the ten newest. Only days that have
    // backups use up the 30 places. With 12 backups all on one day, the newest takes the day and
    // the month, the first ten stay by position and the last two go.
    if (!tage.contains(tag) && tage.size() < 30) {
      tage.insert(tag);
      behalten = true;
    }
    const year_month_day ymd{tag};
    const std::pair monat{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month())};
    if (!monate.contains(monat) && monate.size() < 12) {
      monate.insert(monat);
      behalten = true;
    }
    if (!behalten && b.name != neu) weg.push_back(b.name);
  }
  return weg;
}

bool tresor_sicherung_anlegen(TresorDienst& dienst, kdbx::ByteView bytes, std::string_view anlass,
                              std::optional<std::string>& hinweis, local_seconds jetzt) {
  auto liste = dienst.auflisten(kSicherungsOrdner);
  // A name already in the listing moves the time on second by second until one is free. If the
  // listing failed, the first name is used untested.
  std::string name = sicherung_dateiname(jetzt, anlass);
  while (liste && name_vergeben(*liste, name)) name = sicherung_dateiname(jetzt += seconds{1}, anlass);

  if (auto r = dienst.hochladen(kSicherungsOrdner, name, bytes); !r) {
    const std::string text = api_fehler_text(r.error());
    std::fprintf(stderr, "Tresor-Sicherung fehlgeschlagen: %s\n", text.c_str());
    hinweis = text_nach_sprache("⚠ Sicherung fehlgeschlagen: ", "⚠ Backup failed: ") + text;
    return false;
  }
  // Adding the new backup to the earlier listing spares a second request; only if that listing
  // failed is the folder listed again, now after the upload.
  if (liste)
    liste->push_back({name, false, bytes.size(), std::nullopt});
  else
    liste = dienst.auflisten(kSicherungsOrdner);
  // A failed deletion is ignored, as the new backup is already stored; the old file comes up again
  // at the next pruning.
  if (liste)
    for (const auto& alt : sicherungen_ausduennen(*liste, name)) (void)dienst.loeschen(kSicherungsOrdner, alt);
  if (hinweis && hinweis->starts_with("⚠")) hinweis.reset();
  return true;
}

std::expected<std::vector<SicherungEintrag>, ApiFehler> sicherungen_auflisten(TresorHalter& halter) {
  if (halter.ort_holen()) return std::vector<SicherungEintrag>{};
  auto liste = halter.dienst->auflisten(kSicherungsOrdner);
  if (!liste) {
    if (liste.error().art == ApiFehler::Art::NotFound) return std::vector<SicherungEintrag>{};
    return std::unexpected(liste.error());
  }
  std::vector<SicherungEintrag> out;
  for (const auto& e : *liste)
    if (!e.ordner)
      if (auto n = sicherung_name_lesen(e.name)) out.push_back({e.name, zeit_fuer_seite(n->zeit), e.size, n->anlass});
  std::stable_sort(out.begin(), out.end(), [](const SicherungEintrag& a, const SicherungEintrag& b) {
    // The time is read from the name again because the displayed text lacks the seconds. Each name
    // here has already passed the same reader, so the result is present.
    return sicherung_name_lesen(a.name)->zeit > sicherung_name_lesen(b.name)->zeit;
  });
  return out;
}

std::expected<kdbx::Bytes, ApiFehler> sicherung_finden(TresorDienst& dienst, std::string_view name) {
  // Only names of the backup form reach the download. That form has no slash, so a name cannot
  // lead into another folder.
  if (!sicherung_name_lesen(name)) return std::unexpected(ApiFehler::other("Unbekannte Sicherung.", "Unknown backup."));
  return dienst.laden(kSicherungsOrdner, name);
}

}  // namespace kv::tresor
