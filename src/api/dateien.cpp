/*
 * Turns replies of the service into directory rows, file bytes and account settings, and offers
 * checks that confine a path to one area. A listing is collected whole under a size cap and then
 * tried by up to three readers: a flat byte scan, a SAX pass and a strict document parse, which
 * alone supplies error texts. The three must agree on which rows they keep. Sorting works on byte
 * keys that have to give the same order as the direct name comparison. Transfers run through a
 * head callback and a piece callback, which note a refusal in captured locals that are examined
 * after the transfer returns.
 */
#include "api/dateien.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "basis/sprache.hpp"
#include "util/json_flach.hpp"
#include "util/json_strikt.hpp"
#include "util/json_text.hpp"
#include "util/leerraum.hpp"
#include "util/pfad_segmente.hpp"
#include "util/utf8.hpp"

namespace kv::api {

namespace {

// Bit 31 marks a folder and bit 27 a link. All three readers drop a row with the link bit alone
// and keep one with both bits (0x88000000) as a folder of size 0.
constexpr std::uint64_t MODUS_ORDNER = 0x80000000u;
constexpr std::uint64_t MODUS_LINK = 0x08000000u;
// 512 MiB, applied to the bytes received and not just to the announced length.
constexpr std::size_t LISTING_HOECHSTENS = std::size_t{512} << 20;

// Null gets its own message with the field's name in front; other wrong values carry the text of
// ganzzahl_lesen unchanged.
std::expected<std::uint64_t, std::string> zahl_feld(const json::Json& v, const char* feld) {
  if (v.is_null()) return std::unexpected(std::string(feld) + ": invalid type: null, expected u64");
  return json::ganzzahl_lesen<std::uint64_t>(v);
}

// Has three outcomes: an error text, an empty optional for a dropped link, or a row. Name and time
// are moved out of e, so the entry is spent afterwards. The checks run in the order name, size,
// mode, time, and the first bad field decides the error.
std::expected<std::optional<DirEntry>, std::string> eintrag_dekodieren(json::Json& e) {
  // The fields are read in place; the texts are moved out, never copied.
  static const json::Json NULL_ZAHL(0);
  const json::Json *size, *mode;
  json::Json *name, *geaendert;
  json::Json ohne_name, ohne_zeit;
  if (e.is_object()) {
    auto feld = [&](const char* k, auto& sonst) {
      auto it = e.find(k);
      return it == e.end() ? &sonst : &*it;
    };
    // Tested on its own because the null fallback would otherwise report an absent name as a wrong
    // type.
    if (!e.contains("name")) return std::unexpected("missing field `name`");
    name = feld("name", ohne_name);
    size = feld("size", NULL_ZAHL);
    mode = feld("mode", NULL_ZAHL);
    geaendert = feld("last_modified", ohne_zeit);
  } else if (e.is_array()) {
    if (e.size() != 4) return std::unexpected("invalid length " + std::to_string(e.size()) + ", expected 4 elements");
    name = &e[0], size = &e[1], mode = &e[2], geaendert = &e[3];
  } else {
    return std::unexpected(json::falscher_typ(e, "struct RawDirEntry"));
  }
  if (!name->is_string()) return std::unexpected("name: " + json::falscher_typ(*name, "a string"));
  auto groesse = zahl_feld(*size, "size");
  if (!groesse) return std::unexpected(groesse.error());
  auto modus = zahl_feld(*mode, "mode");
  if (!modus) return std::unexpected(modus.error());
  // Has to come before get_ref below, which throws when the value is not a string.
  if (!geaendert->is_null() && !geaendert->is_string())
    return std::unexpected("last_modified: " + json::falscher_typ(*geaendert, "a string"));
  bool ordner = (*modus & MODUS_ORDNER) != 0;
  if ((*modus & MODUS_LINK) && !ordner) return std::optional<DirEntry>{};
  DirEntry d{std::move(name->get_ref<std::string&>()), ordner ? 0 : *groesse, ordner,
             geaendert->is_null() ? std::nullopt
                                  : std::optional<std::string>(std::move(geaendert->get_ref<std::string&>()))};
  return std::optional<DirEntry>(std::move(d));
}

// The usual listing read in one pass without building a document: an array of
// records with no field but the four, each at most once, names and times as
// strings (a time may be null) and numbers unsigned. Anything else stops it,
// and the strict reading decides (with its error texts).
class ListingLeser {
 public:
  std::vector<DirEntry> zeilen;

  // Only the time may be null; zeit_ is already empty from neue_zeile, so just the position moves
  // on.
  bool null() { return feld_ == ZEIT ? (wert_gesetzt(), true) : false; }
  bool boolean(bool) { return false; }
  // The parser delivers negative integers here and non-negative ones to number_unsigned, so this
  // refuses every negative number.
  bool number_integer(json::Json::number_integer_t) { return false; }
  bool number_float(json::Json::number_float_t, const std::string&) { return false; }
  bool binary(json::Json::binary_t&) { return false; }
  bool number_unsigned(json::Json::number_unsigned_t n) {
    if (feld_ == GROESSE) groesse_ = n;
    else if (feld_ == MODUS) modus_ = n;
    else return false;
    return wert_gesetzt(), true;
  }
  bool string(std::string& t) {
    if (feld_ == NAME) name_ = std::move(t), hat_name_ = true;
    else if (feld_ == ZEIT) zeit_ = std::move(t);
    else return false;
    return wert_gesetzt(), true;
  }
  // Depth 0 is the listing itself and depth 1 a row in array form; an array inside a row is
  // refused.
  bool start_array(std::size_t) {
    if (tiefe_ == 0) return ++tiefe_, true;
    if (tiefe_ != 1) return false;
    ++tiefe_;
    als_liste_ = true;
    neue_zeile();
    feld_ = NAME;
    return true;
  }
  bool start_object(std::size_t) {
    if (tiefe_ != 1) return false;
    ++tiefe_;
    als_liste_ = false;
    neue_zeile();
    return true;
  }
  // An unknown or repeated key ends this pass and leaves the decision to the strict reading. feld_
  // then tells the value callback where the value belongs.
  bool key(std::string& k) {
    int f = k == "name" ? NAME : k == "size" ? GROESSE : k == "mode" ? MODUS : k == "last_modified" ? ZEIT : KEINS;
    if (f == KEINS || (gesehen_ & (1u << f))) return false;
    gesehen_ |= 1u << f;
    feld_ = f;
    return true;
  }
  bool end_object() { return zeile_fertig(); }
  bool end_array() {
    if (tiefe_ == 1) return --tiefe_, true;
    // 0xF means all four elements were seen, so a row of three stops the pass. A fifth element has
    // failed earlier, because feld_ is KEINS by then and the value callbacks refuse it.
    return als_liste_ && gesehen_ == 0xF && zeile_fertig();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // The values serve both as bit positions in gesehen_ and as the element order of the array form,
  // so reordering them breaks both. KEINS must stay last as the end mark.
  enum : int { NAME, GROESSE, MODUS, ZEIT, KEINS };
  // Fields absent from an object keep the values set here: 0 for the numbers, no time. name_ may
  // have been moved from, and clear() gives it a known state again.
  void neue_zeile() {
    gesehen_ = 0;
    feld_ = KEINS;
    hat_name_ = false;
    name_.clear();
    zeit_.reset();
    groesse_ = modus_ = 0;
  }
  // In the array form the fields follow in order.
  void wert_gesetzt() {
    // For an object, key() has already set the bit; going back to KEINS makes a value without a
    // key of its own fail.
    if (!als_liste_) return void(feld_ = KEINS);
    gesehen_ |= 1u << feld_;
    feld_ = feld_ + 1 < KEINS ? feld_ + 1 : KEINS;
  }
  bool zeile_fertig() {
    if (!hat_name_) return false;
    // Lowered before the link test, so that a dropped row also returns to depth 1 and the next row
    // can start.
    --tiefe_;
    const bool ordner = (modus_ & MODUS_ORDNER) != 0;
    if ((modus_ & MODUS_LINK) && !ordner) return true;
    zeilen.push_back(DirEntry{std::move(name_), ordner ? 0 : groesse_, ordner, std::move(zeit_)});
    return true;
  }

  int tiefe_ = 0;
  int feld_ = KEINS;
  unsigned gesehen_ = 0;
  bool als_liste_ = false, hat_name_ = false;
  std::string name_;
  std::optional<std::string> zeit_;
  std::uint64_t groesse_ = 0, modus_ = 0;
};

// Reads a whole (bounded) body through the path GET.
std::expected<std::string, ApiFehler> ganz_lesen(ApiSitzung& s, std::string_view endpunkt, std::string_view pfad,
                                                 std::stop_token stop) {
  std::string koerper;
  long status = 0;
  bool zu_gross = false;
  http::Strom strom{[&](const http::Kopf& k) {
                      status = k.status;
                      // A large listing grows in one piece instead of by doubling.
                      if (auto n = k.laenge(); n && *n <= LISTING_HOECHSTENS) koerper.reserve(*n);
                      // Only a 2xx head lets the body through. A declared length above the cap is
                      // not refused here, merely not reserved; the piece callback enforces the
                      // cap.
                      return k.status >= 200 && k.status < 300;
                    },
                    [&](std::span<const char> stueck) {
                      // Tested before appending, so koerper never grows past the cap. The flag
                      // tells this refusal apart from other ends of the transfer.
                      if (koerper.size() + stueck.size() > LISTING_HOECHSTENS) return zu_gross = true, false;
                      koerper.append(stueck.data(), stueck.size());
                      return true;
                    }};
  auto r = api_get_pfad(s, endpunkt, pfad, std::nullopt, strom, stop);
  // An error from the transfer wins over the status, and the status over the size flag.
  if (!r) return std::unexpected(r.error());
  if (status < 200 || status >= 300) return std::unexpected(ApiFehler::http(static_cast<std::uint16_t>(status)));
  if (zu_gross) return std::unexpected(ApiFehler::network("error decoding response body: listing too large"));
  return koerper;
}

// Components of a path below a prefix: none empty, ".", "..", with a
// backslash or a control character.
bool komponenten_sauber(std::string_view rest) { return pfad::segmente_sauber(rest, pfad::Steuerzeichen::verboten); }

}  // namespace

nlohmann::ordered_json dir_entry_json(const DirEntry& e) {
  nlohmann::ordered_json j;
  j["name"] = e.name;
  j["size"] = e.size;
  j["isDir"] = e.isDir;
  // A missing time is written as null, so the key is present in each row.
  j["lastModified"] = e.lastModified ? nlohmann::ordered_json(*e.lastModified) : nlohmann::ordered_json(nullptr);
  return j;
}

namespace {

// All digits share this rank, above the punctuation and below the letters, so that a run of digits
// is compared as a number and not character by character.
constexpr int NAMENS_ZIFFER = 5;
// A character's rank in a name; 0 for a character such names do not hold.
int namens_einheit(char zeichen) {
  // Unsigned, because a plain char may be negative; bytes from 0x80 up then reach the default.
  const auto c = static_cast<unsigned char>(zeichen);
  if (c >= 'a' && c <= 'z') return c;
  // Folds capitals onto small letters ('A' 65 becomes 97), so names differing only in case rank
  // equal.
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= '0' && c <= '9') return NAMENS_ZIFFER;
  switch (c) {
    case ' ': return 1;
    case '_': return 2;
    case '-': return 3;
    case '.': return 4;
    default: return 0;
  }
}
bool namensziffer(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Negative, zero or positive like strcmp. For "a2" and "a10" the letters tie, then the first
// number runs out of digits while the second still has one, giving -1. "a02" and "a2" give 0.
int namen_vergleichen(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  const std::size_t n = a.size(), m = b.size();
  while (i < n && j < m) {
    const int u = namens_einheit(a[i]);
    if (const int unterschied = u - namens_einheit(b[j]); unterschied != 0) return unterschied;
    if (u != NAMENS_ZIFFER) {
      ++i, ++j;
      continue;
    }
    // Two numbers: without leading zeros, the one with fewer digits comes
    // first, else the first differing digit decides.
    while (i < n && a[i] == '0') ++i;
    while (j < m && b[j] == '0') ++j;
    int erste = 0;
    for (;;) {
      const bool zp = i < n && namensziffer(a[i]);
      const bool zq = j < m && namensziffer(b[j]);
      if (!zp || !zq) {
        if (zp != zq) return zp ? 1 : -1;
        break;
      }
      // Only remembered here: the digit difference counts once both numbers prove equally long,
      // since a longer number has already decided above.
      if (erste == 0) erste = a[i] - b[j];
      ++i, ++j;
    }
    if (erste != 0) return erste;
  }
  // Whatever is left over comes after.
  return static_cast<int>(n - i) - static_cast<int>(m - j);
}

namespace {

// A key whose byte order is the order of namen_vergleichen: the ranks, and a
// number as the marker, its length in two bytes and its digits without
// leading zeros. None for a name with another character or a number of
// 65,536 digits or more.
std::optional<std::string> namens_schluessel(std::string_view name) {
  // "a2" becomes 61 05 00 01 32 and "a10" becomes 61 05 00 02 31 30 in hex, so the length bytes
  // put 2 before 10 ahead of any digit. A number of zeros only is stored with length 0 and no
  // digits.
  std::string k;
  k.reserve(name.size() + 8);
  for (std::size_t i = 0; i < name.size();) {
    const int u = namens_einheit(name[i]);
    if (u == 0) return std::nullopt;
    if (u != NAMENS_ZIFFER) {
      k += static_cast<char>(u);
      ++i;
      continue;
    }
    while (i < name.size() && name[i] == '0') ++i;
    std::size_t j = i;
    while (j < name.size() && namensziffer(name[j])) ++j;
    // Two bytes hold lengths up to 65,535; a longer run would wrap and sort wrongly.
    if (j - i > 0xFFFF) return std::nullopt;
    k += static_cast<char>(NAMENS_ZIFFER);
    // High byte first, so that comparing bytes compares lengths. std::string orders its chars as
    // unsigned, which keeps length bytes from 0x80 up in the right place.
    k += static_cast<char>((j - i) >> 8);
    k += static_cast<char>((j - i) & 0xFF);
    k.append(name.substr(i, j - i));
    i = j;
  }
  return k;
}

}  // namespace

void fuer_die_liste_ordnen(std::vector<DirEntry>& zeilen) {
  // Keys compared as bytes cost far less than comparing the names each time.
  std::vector<std::pair<std::string, std::size_t>> schluessel;
  schluessel.reserve(zeilen.size());
  for (std::size_t i = 0; i < zeilen.size(); ++i) {
    auto k = namens_schluessel(zeilen[i].name);
    // One name without a key leaves the whole vector in its given order; nothing has been moved up
    // to this point.
    if (!k) return;
    schluessel.emplace_back(std::move(*k), i);
  }
  // Folders come first, then the keys decide. Stability matters because names differing only in
  // case or leading zeros have equal keys and keep their given order. The comparison looks into
  // zeilen by index, so rows may be moved only after the sort.
  std::stable_sort(schluessel.begin(), schluessel.end(), [&](const auto& a, const auto& b) {
    const bool da = zeilen[a.second].isDir, db = zeilen[b.second].isDir;
    if (da != db) return da;
    return a.first < b.first;
  });
  std::vector<DirEntry> geordnet;
  geordnet.reserve(zeilen.size());
  // Each index occurs exactly once in schluessel, so no row is moved from twice.
  for (const auto& [_, i] : schluessel) geordnet.push_back(std::move(zeilen[i]));
  zeilen = std::move(geordnet);
}

std::string dir_entries_json_text(const std::vector<DirEntry>& zeilen) {
  std::string aus;
  aus.reserve(zeilen.size() * 96 + 2);
  aus += '[';
  for (std::size_t i = 0; i < zeilen.size(); ++i) {
    const DirEntry& e = zeilen[i];
    json::listenzeile_anhaengen(aus, i == 0, e.name, e.size, e.isDir, "lastModified", e.lastModified);
  }
  aus += ']';
  return aus;
}

namespace {

// Reads the plain forms of a listing (records or four-element arrays) in one
// pass over the bytes.
class SchnellLeser : json::FlachLeser {
 public:
  using FlachLeser::FlachLeser;

  // An empty result means the text is not in the plain form, not that it is malformed; the caller
  // goes on to the other readers.
  std::optional<std::vector<DirEntry>> lesen() {
    std::vector<DirEntry> zeilen;
    zeilen.reserve(laenge() / 64);
    if (!ganzes_array([&] { return eintrag(zeilen); })) return std::nullopt;
    return zeilen;
  }

 private:
  // A time: null or a text.
  bool zeit_lesen(std::optional<std::string_view>& zeit) {
    // With the word null, zeit stays unset and the reading still succeeds; it fails only if there
    // is no text either.
    return wort("null") || (zeit = text()).has_value();
  }
  bool zeile(std::vector<DirEntry>& zeilen, std::string_view name, std::uint64_t groesse, std::uint64_t modus,
             std::optional<std::string_view> zeit) {
    // The same keep-or-drop rule as in the other two readers. The views are copied into owned
    // strings only after it, so a dropped link costs no copy.
    const bool ordner = (modus & MODUS_ORDNER) != 0;
    if ((modus & MODUS_LINK) && !ordner) return true;
    zeilen.push_back(DirEntry{std::string(name), ordner ? 0 : groesse, ordner,
                              zeit ? std::optional<std::string>(*zeit) : std::nullopt});
    return true;
  }
  // [name, size, mode, time]
  bool als_liste(std::vector<DirEntry>& zeilen) {
    std::optional<std::string_view> name, zeit;
    std::optional<std::uint64_t> groesse, modus;
    auto trenner = [&] {
      leer();
      const bool ok = zeichen(',');
      leer();
      return ok;
    };
    leer();
    // The chain stops at the first part that does not fit: a row of three elements fails at the
    // last separator, and one of five at the closing bracket below.
    if (!(name = text()) || !trenner() || !(groesse = zahl()) || !trenner() || !(modus = zahl()) || !trenner() ||
        !zeit_lesen(zeit))
      return false;
    leer();
    return zeichen(']') && zeile(zeilen, *name, *groesse, *modus, zeit);
  }
  bool eintrag(std::vector<DirEntry>& zeilen) {
    if (zeichen('[')) return als_liste(zeilen);
    std::optional<std::string_view> name, zeit;
    std::uint64_t groesse = 0, modus = 0;
    unsigned gesehen = 0;
    const bool gelesen = objekt([&](std::string_view k) {
      // One bit per field; 0 for an unknown key or a bit already set gives up on the whole
      // listing.
      const unsigned f = k == "name" ? 1u : k == "size" ? 2u : k == "mode" ? 4u : k == "last_modified" ? 8u : 0u;
      if (f == 0 || (gesehen & f)) return false;
      gesehen |= f;
      if (f == 1) return (name = text()).has_value();
      if (f == 8) return zeit_lesen(zeit);
      auto n = zahl();
      if (!n) return false;
      (f == 2 ? groesse : modus) = *n;
      return true;
    });
    // The name is required, while absent numbers count as 0 and an absent time as none.
    return gelesen && name && zeile(zeilen, *name, groesse, modus, zeit);
  }
};

}  // namespace

std::optional<std::vector<DirEntry>> listing_schnell_lesen(std::string_view text) { return SchnellLeser(text).lesen(); }

// Tries the cheapest reader first. Failure of the first two is not an error, as each later step
// starts again from the untouched text.
std::expected<std::vector<DirEntry>, std::string> listing_dekodieren(std::string_view text) {
  if (auto zeilen = listing_schnell_lesen(text)) return std::move(*zeilen);
  ListingLeser leser;
  // An entry with its four fields takes some 60 bytes or more on the wire:
  // room for about that many rows up front, so that a large listing is not
  // copied again and again while it grows.
  leser.zeilen.reserve(text.size() / 64);
  // The final true demands that nothing follows the array. On failure the rows gathered so far are
  // left behind in leser and not used.
  if (json::Json::sax_parse(text.begin(), text.end(), &leser, nlohmann::detail::input_format_t::json, true))
    return std::move(leser.zeilen);
  auto j = json::parsen_strikt(text);
  if (!j) return std::unexpected(j.error());
  if (!j->is_array()) return std::unexpected(json::falscher_typ(*j, "a sequence"));
  std::vector<DirEntry> zeilen;
  zeilen.reserve(j->size());
  for (auto& e : *j) {
    auto d = eintrag_dekodieren(e);
    // One bad entry fails the whole listing, whereas an empty optional just skips a link.
    if (!d) return std::unexpected(d.error());
    if (*d) zeilen.push_back(std::move(**d));
  }
  return zeilen;
}

std::expected<std::vector<DirEntry>, ApiFehler> verzeichnis_listen(ApiSitzung& s, std::string_view ordner,
                                                                   std::stop_token stop) {
  KV_TRY_ASSIGN(std::string koerper, ganz_lesen(s, "dirs", ordner, stop));
  auto zeilen = listing_dekodieren(koerper);
  if (!zeilen) return std::unexpected(ApiFehler::network("error decoding response body: " + zeilen.error()));
  return std::move(*zeilen);
}

std::expected<http::StromErgebnis, ApiFehler> datei_anfrage(ApiSitzung& s, std::string_view pfad,
                                                            std::uint64_t offset, const http::Strom& strom,
                                                            std::stop_token stop) {
  std::optional<std::string> bereich;
  // Offset 100 asks for "bytes=100-", from that byte to the end; offset 0 sends no range. HTTP
  // lets a server ignore a range and answer 200 with the whole file, so a resuming caller has to
  // look at the status.
  if (offset > 0) bereich = "bytes=" + std::to_string(offset) + "-";
  return api_get_pfad(s, "files", pfad, std::move(bereich), strom, stop);
}

namespace {

// Huge pages for a large buffer where it spans them: filling 100 MB then
// faults in 2 MB steps instead of 4 KB ones.
void grosse_seiten_erbitten(void* p, std::size_t n) {
  constexpr std::uintptr_t GROSS = 2u << 20;
  // Rounds the start up and the end down to 2 MiB, so only pages wholly inside the buffer are
  // named. A 5 MiB buffer at 0x300000 gives 0x400000 to 0x800000, that is 4 MiB; a small one gives
  // no range at all.
  const std::uintptr_t von = (reinterpret_cast<std::uintptr_t>(p) + GROSS - 1) & ~(GROSS - 1);
  const std::uintptr_t bis = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(GROSS - 1);
  // Just a hint: the result is ignored because a refusal leaves ordinary pages and changes no
  // data.
  if (bis > von) madvise(reinterpret_cast<void*>(von), bis - von, MADV_HUGEPAGE);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ApiFehler> datei_begrenzt_laden(
    ApiSitzung& s, std::string_view pfad, std::uint64_t grenze,
    const std::function<ApiFehler(std::uint64_t)>& zu_gross) {
  std::vector<std::uint8_t> daten;
  std::optional<ApiFehler> fehler;
  http::Strom strom{[&](const http::Kopf& k) {
                      if (k.status < 200 || k.status >= 300) {
                        fehler = ApiFehler::http(static_cast<std::uint16_t>(k.status));
                        return false;
                      }
                      if (auto n = k.laenge()) {
                        // The limit itself is still allowed. A declared length above it is refused
                        // before any memory is reserved.
                        if (*n > grenze) return fehler = zu_gross(*n), false;
                        daten.reserve(*n);
                        // Must follow the reserve, which creates the buffer, and precede the first
                        // insert, because the hint should be in place when the pages are first
                        // touched.
                        grosse_seiten_erbitten(daten.data(), *n);
                      }
                      return true;
                    },
                    [&](std::span<const char> stueck) {
                      // Counted again, as the length may be absent. The true size is then unknown,
                      // so the error gets grenze + 1, the smallest size that is too large.
                      if (daten.size() + stueck.size() > grenze) {
                        fehler = zu_gross(grenze + 1);
                        return false;
                      }
                      daten.insert(daten.end(), stueck.begin(), stueck.end());
                      return true;
                    }};
  auto r = datei_anfrage(s, pfad, 0, strom);
  if (!r) return std::unexpected(r.error());
  if (fehler) return std::unexpected(*fehler);
  return daten;
}

// The words are views into t and must not outlive it. npos in anfang means "between words"; a byte
// sequence that is not valid UTF-8 counts as part of a word.
std::vector<std::string_view> beschreibung_woerter(std::string_view t) {
  std::vector<std::string_view> woerter;
  std::size_t anfang = std::string_view::npos;
  for (std::size_t i = 0; i < t.size();) {
    auto [c, n, gueltig] = utf8::lesen(t, i);
    if (gueltig && leerraum::unicode(c)) {
      if (anfang != std::string_view::npos) woerter.push_back(t.substr(anfang, i - anfang));
      anfang = std::string_view::npos;
    } else if (anfang == std::string_view::npos) {
      anfang = i;
    }
    i += n;
  }
  if (anfang != std::string_view::npos) woerter.push_back(t.substr(anfang));
  return woerter;
}

// The first word with the prefix decides, even if its value is unusable. "perso_quota=+500" gives
// 500; "500MB", 0, an empty value or one beyond 64 bits gives none.
std::optional<std::uint64_t> quota_aus_beschreibung(std::string_view beschreibung) {
  constexpr std::string_view PRAEFIX = "perso_quota=";
  for (auto wort : beschreibung_woerter(beschreibung)) {
    if (!wort.starts_with(PRAEFIX)) continue;
    auto rest = wort.substr(PRAEFIX.size());
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint64_t n = 0;
    auto [ende, fehler] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (fehler != std::errc() || ende != rest.data() + rest.size() || rest.front() == '-') return std::nullopt;
    if (n == 0) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

bool moderator_aus_beschreibung(std::string_view beschreibung) {
  for (auto wort : beschreibung_woerter(beschreibung))
    if (wort == "moderator=1") return true;
  return false;
}

std::expected<std::string, ApiFehler> profil_beschreibung(ApiSitzung& s) {
  DienstAnfrage a;
  a.endpunkt = "profile";
  KV_TRY_ASSIGN(http::Antwort r, dienst_senden(s, a));
  if (r.status < 200 || r.status >= 300) return std::unexpected(ApiFehler::http(static_cast<std::uint16_t>(r.status)));
  if (r.koerper_fehler) return std::unexpected(ApiFehler::network(*r.koerper_fehler));
  auto j = json::parsen_strikt(r.koerper);
  if (!j) return std::unexpected(ApiFehler::network("error decoding response body: " + j.error()));
  if (!j->is_object()) return std::unexpected(ApiFehler::network("error decoding response body: " +
                                                                  json::falscher_typ(*j, "struct Profile")));
  auto it = j->find("description");
  // An absent description reads as empty, hence no quota and no moderator; one that is null or a
  // number is an error.
  if (it == j->end()) return std::string();
  if (!it->is_string())
    return std::unexpected(ApiFehler::network("error decoding response body: description: " +
                                              json::falscher_typ(*it, "a string")));
  return it->get<std::string>();
}

std::expected<std::optional<std::uint64_t>, ApiFehler> profil_quota(ApiSitzung& s) {
  KV_TRY_ASSIGN(std::string beschreibung, profil_beschreibung(s));
  return quota_aus_beschreibung(beschreibung);
}

// Walks the tree with its own stack instead of recursion, with one listing request per folder.
// Links have been dropped by the decoding and add nothing. A listing that fails ends the sum with
// its error, so no partial total is returned.
std::expected<std::uint64_t, ApiFehler> perso_belegung(ApiSitzung& s) {
  std::uint64_t summe = 0;
  std::vector<std::string> stapel{std::string(PERSO_WURZEL)};
  while (!stapel.empty()) {
    std::string ordner = std::move(stapel.back());
    stapel.pop_back();
    KV_TRY_ASSIGN(auto zeilen, verzeichnis_listen(s, ordner));
    for (const auto& z : zeilen) {
      if (z.isDir)
        stapel.push_back(ordner + "/" + z.name);
      else
        summe += z.size;
    }
  }
  return summe;
}

std::expected<void, ApiFehler> nur_persoenlich(std::string_view pfad) {
  if (pfad == PERSO_WURZEL) return {};
  // 13 is the length of "/Persoenlich/". The closing slash in the prefix keeps out a sibling such
  // as "/PersoenlichX".
  if (pfad.starts_with("/Persoenlich/") && komponenten_sauber(pfad.substr(13))) return {};
  return std::unexpected(
      ApiFehler::other("Aktion nur im persönlichen Bereich möglich.", "Action only possible in the personal area."));
}

std::expected<void, ApiFehler> bereich_pfad(std::string_view pfad) {
  // For "/Musik/a" the slash is found at 6, giving 5 characters, "Musik". Without a second slash
  // the count becomes huge and substr cuts it at the end of the path.
  auto erstes = pfad.size() > 1 ? pfad.substr(1, pfad.find('/', 1) - 1) : std::string_view();
  if (pfad.size() > 1 && pfad.front() == '/' && erstes != "Upload" && erstes != "Persoenlich" &&
      komponenten_sauber(pfad.substr(1)))
    return {};
  return std::unexpected(ApiFehler::other("Aktion nur im Archiv möglich.", "Action only possible in the archive."));
}

}  // namespace kv::api
