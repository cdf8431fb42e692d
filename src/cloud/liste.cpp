/*
 * Answers a folder listing by running rclone lsjson and rewriting its output as sorted JSON text.
 * LsjsonSchnell tries the text first; what it declines is read again from the start by
 * LsjsonLeser, a SAX handler. Where the fast reader accepts a text, both must give the same
 * entries, so a change to one's fallbacks belongs in the other too.
 */
#include "cloud/liste.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "cloud/onedrive.hpp"
#include "cloud/rclone.hpp"
#include "util/json_flach.hpp"
#include "util/json_text.hpp"
#include "util/utf8.hpp"

namespace kv::cloud {

namespace {

struct LsjsonEintrag {
  std::string name, klein;
  // -1 stands for an unknown size: Size missing, of the wrong type or above INT64_MAX.
  std::int64_t size = -1;
  bool dir = false;
  std::optional<std::string> zeit;
};

// Reads lsjson's array in one pass straight into entries, without building a
// document first. A member seen twice counts with its last value, a member of
// the wrong type with the fallback, as a parsed document would give them.
class LsjsonLeser : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<LsjsonEintrag> liste;

  bool null() override { return wert(); }
  bool boolean(bool b) override {
    // Setting feld_ to keins keeps the value: wert() runs next and puts a member that is still
    // marked back to its fallback. The other handlers that take a value do the same.
    if (tiefe_ == 2 && feld_ == Feld::dir) liste.back().dir = b, feld_ = Feld::keins;
    return wert();
  }
  bool number_integer(number_integer_t n) override {
    if (tiefe_ == 2 && feld_ == Feld::size) liste.back().size = n, feld_ = Feld::keins;
    return wert();
  }
  // The parser reports non-negative integers here and negative ones through number_integer, so
  // both have to fill Size.
  bool number_unsigned(number_unsigned_t n) override {
    if (tiefe_ == 2 && feld_ == Feld::size)
      liste.back().size = n <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(n) : -1, feld_ = Feld::keins;
    return wert();
  }
  bool number_float(number_float_t, const string_t&) override { return wert(); }
  bool string(string_t& s) override {
    if (tiefe_ == 2 && feld_ == Feld::name) {
      liste.back().name = std::move(s), feld_ = Feld::keins;
    } else if (tiefe_ == 2 && feld_ == Feld::zeit) {
      // YYYY-MM-DDTHH:MM:SSZ is cut to its first 16 characters, up to the minutes, and the T
      // becomes a space. The zone is dropped without converting the time.
      std::string t(utf8::kuerzen(s, 16));
      std::replace(t.begin(), t.end(), 'T', ' ');
      liste.back().zeit = std::move(t), feld_ = Feld::keins;
    }
    return wert();
  }
  bool binary(binary_t&) override { return wert(); }
  bool start_object(std::size_t) override { return anfang(); }
  bool end_object() override { return --tiefe_, true; }
  bool start_array(std::size_t) override {
    if (tiefe_ == 0) array_ = true;
    return anfang();
  }
  bool end_array() override { return --tiefe_, true; }
  bool key(string_t& k) override {
    if (array_ && tiefe_ == 2)
      feld_ = k == "Name" ? Feld::name : k == "Size" ? Feld::size : k == "IsDir" ? Feld::dir : k == "ModTime" ? Feld::zeit : Feld::keins;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  bool ist_array() const { return array_; }

 private:
  enum class Feld { keins, name, size, dir, zeit };
  // A value of the wrong type puts its member back to the fallback.
  void zuruecksetzen() {
    if (tiefe_ != 2 || feld_ == Feld::keins) return;
    auto& e = liste.back();
    if (feld_ == Feld::name) e.name.clear();
    if (feld_ == Feld::size) e.size = -1;
    if (feld_ == Feld::dir) e.dir = false;
    if (feld_ == Feld::zeit) e.zeit.reset();
    feld_ = Feld::keins;
  }
  // Ends a scalar. One that stands directly in the outer array still adds an entry, made of
  // fallbacks: [1, {"Name": "a"}] gives two entries.
  bool wert() {
    zuruecksetzen();
    if (tiefe_ == 1 && array_) liste.emplace_back();
    return true;
  }
  // The reset has to come before ++tiefe_, as it acts at the member's own depth. In [{"Name":
  // {"x": 1}}] the inner object starts at depth 2 and clears name; its contents lie at depth 3,
  // where nothing is taken.
  bool anfang() {
    if (tiefe_ == 1 && array_) liste.emplace_back();
    zuruecksetzen();
    ++tiefe_;
    return true;
  }

  // Open containers: 0 outside, 1 in the outer array, 2 in an entry. feld_ is set at depth 2 below
  // an outer array, where an entry has been added, so liste.back() is valid whenever a field is
  // marked.
  int tiefe_ = 0;
  bool array_ = false;
  Feld feld_ = Feld::keins;
};

// The form rclone writes, read in one pass over the bytes: an array of flat
// records whose values are texts without escapes, integers, true, false or
// null. Nothing for any other text, which the full reading then decides; for
// these it gives the same entries.
class LsjsonSchnell : json::FlachLeser {
 public:
  using FlachLeser::FlachLeser;

  std::optional<std::vector<LsjsonEintrag>> lesen() {
    std::vector<LsjsonEintrag> liste;
    liste.reserve(laenge() / 96);
    // One entry that can't be read drops the whole list, because the full reading starts over and
    // doesn't continue a partial one.
    if (!ganzes_array([&] { return eintrag(liste.emplace_back()); })) return std::nullopt;
    return liste;
  }

 private:
  // An integer that fits in 64 bits; a size beyond the signed range counts
  // as unknown.
  std::optional<std::int64_t> ganzzahl() {
    const bool minus = zeichen('-');
    auto n = zahl();
    if (!n) return std::nullopt;
    if (minus) {
      // The magnitude may be 2^63, one more than INT64_MAX. Subtracting 1 before the cast and
      // again after the negation avoids an overflow: 5 gives -4 - 1 = -5, and 2^63 gives
      // INT64_MIN.
      if (*n > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
      return *n == 0 ? 0 : -static_cast<std::int64_t>(*n - 1) - 1;
    }
    return *n <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(*n) : -1;
  }
  // One member's value: a known member takes it when of its type and its
  // fallback otherwise, as the full reading does.
  bool wert(LsjsonEintrag& e, std::string_view k) {
    const char c = vorne();
    if (c == '"') {
      auto s = text();
      if (!s) return false;
      if (k == "Name") {
        e.name.assign(*s);
      } else if (k == "ModTime") {
        std::string z(utf8::kuerzen(*s, 16));
        std::replace(z.begin(), z.end(), 'T', ' ');
        e.zeit = std::move(z);
      } else {
        zuruecksetzen(e, k);
      }
      return true;
    }
    if (c == 't' || c == 'f') {
      const bool b = c == 't';
      if (!wort(b ? "true" : "false")) return false;
      if (k == "IsDir")
        e.dir = b;
      else
        zuruecksetzen(e, k);
      return true;
    }
    if (c == 'n') {
      if (!wort("null")) return false;
      zuruecksetzen(e, k);
      return true;
    }
    auto n = ganzzahl();
    if (!n) return false;
    if (k == "Size")
      e.size = *n;
    else
      zuruecksetzen(e, k);
    return true;
  }
  static void zuruecksetzen(LsjsonEintrag& e, std::string_view k) {
    if (k == "Name") e.name.clear();
    if (k == "Size") e.size = -1;
    if (k == "IsDir") e.dir = false;
    if (k == "ModTime") e.zeit.reset();
  }
  bool eintrag(LsjsonEintrag& e) {
    return objekt([&](std::string_view k) { return wert(e, k); });
  }
};

}  // namespace

std::string eintraege_aus_lsjson(std::string_view ausgabe) {
  std::vector<LsjsonEintrag> liste;
  if (auto schnell = LsjsonSchnell(ausgabe).lesen()) {
    liste = std::move(*schnell);
  } else {
    LsjsonLeser leser;
    if (!nlohmann::json::sax_parse(ausgabe, &leser) || !leser.ist_array()) return "[]";
    liste = std::move(leser.liste);
  }
  // Indices are sorted, so the entries and their strings stay in place. The lower-cased names are
  // made once here, not in each comparison.
  std::vector<std::uint32_t> folge(liste.size());
  for (std::uint32_t i = 0; i < folge.size(); ++i) {
    folge[i] = i;
    liste[i].klein = utf8::klein(liste[i].name);
  }
  // Folders first, then lower-cased names; being stable, the sort leaves names that differ just in
  // case in rclone's order. For b.txt, folder Zeta, A.txt the indices become 1, 2, 0.
  std::stable_sort(folge.begin(), folge.end(), [&](std::uint32_t x, std::uint32_t y) {
    const auto &a = liste[x], &b = liste[y];
    if (a.dir != b.dir) return a.dir;
    return a.klein < b.klein;
  });
  std::string aus;
  aus.reserve(liste.size() * 80 + 2);
  aus += '[';
  for (std::size_t n = 0; n < folge.size(); ++n) {
    const auto& e = liste[folge[n]];
    json::listenzeile_anhaengen(aus, n == 0, e.name, e.size, e.dir, "modTime", e.zeit);
  }
  aus += ']';
  return aus;
}

app::BefehlErgebnis cloud_list(app::Befehlskontext& k) {
  auto name = k.arg<std::string>("name");
  if (!name) return std::unexpected(std::move(name).error());
  auto pfad = k.arg<std::string>("path");
  if (!pfad) return std::unexpected(std::move(pfad).error());
  auto remote = cloud_remote_name_check(*name);
  if (!remote) return std::unexpected(remote.error());
  // Name and path are both checked before they are joined with a colon into one rclone argument.
  if (auto r = cloud_path_check(*pfad); !r) return std::unexpected(r.error());
  const std::vector<std::string> args = {"lsjson", *remote + ":" + *pfad, "--max-depth", "1", "--no-mimetype"};
  auto ausgabe = rclone_run(k.app, args, k.stop);
  if (!ausgabe) return std::unexpected(ausgabe.error());
  // Reached after a successful listing. When the own drive has just been set, the first output
  // came from before that change, so the same listing runs again, and its failure is the command's
  // failure.
  if (settled_hinzufuegen(*k.state.cloud, *remote) && onedrive_eigenes_laufwerk(k.app, *k.state.cloud, *remote)) {
    ausgabe = rclone_run(k.app, args, k.stop);
    if (!ausgabe) return std::unexpected(ausgabe.error());
  }
  return framework::Antwortwert(framework::JsonText{eintraege_aus_lsjson(*ausgabe)});
}

}  // namespace kv::cloud
