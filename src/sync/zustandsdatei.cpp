// The per-pair files beside the state: the state map (read strictly and
// streamed), its journal, the kept retry requests and the pair folder's
// identity; and the lock under which passes write them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sync/engine.hpp"
#include "util/datei.hpp"
#include "util/json_strikt.hpp"

namespace kv::sync {

namespace {

// Reads a state file's text straight into the map, one record after the
// other, without building the whole document first. The rules are the strict
// ones: a key twice in any object, fractions, numbers out of range, values of
// the wrong type, a missing field and trailing text refuse the whole text.
// Unknown fields are ignored.
class ZustandLeser final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // The map should start empty, as a path already in it counts as a duplicate. Records go in one
  // by one, so after a refusal the map holds those read before it and must be thrown away.
  explicit ZustandLeser(StateMap& m) : m_(m) {}
  // The reason for the first refusal; later ones do not replace it.
  std::string fehler;

  // The scalar callbacks wrap their value and leave the checks to wert, which knows from the depth
  // and the current field what is allowed.
  bool null() override { return wert(nlohmann::json(nullptr)); }
  bool boolean(bool b) override { return wert(nlohmann::json(b)); }
  bool number_integer(number_integer_t n) override { return wert(nlohmann::json(n)); }
  bool number_unsigned(number_unsigned_t n) override { return wert(nlohmann::json(n)); }
  bool number_float(number_float_t f, const string_t&) override { return wert(nlohmann::json(f)); }
  bool string(string_t& t) override { return wert(nlohmann::json(std::move(t))); }
  bool binary(binary_t&) override { return falsch("binary data"); }

  // tiefe_ counts the containers already open: 0 means the map itself begins, 1 a record, and 2 or
  // more an object somewhere inside a record.
  bool start_object(std::size_t) override {
    if (tiefe_ == 0 || tiefe_ >= 2) return oeffnen(true);
    // A record begins.
    f_ = FileState{};
    gesehen_ = 0;
    return oeffnen(true);
  }
  bool start_array(std::size_t) override {
    if (tiefe_ == 0) return falsch("invalid type: sequence, expected a map");
    if (tiefe_ == 1) return falsch(pfad_ + ": invalid type: sequence, expected a record");
    return oeffnen(false);
  }
  // At depth 1 the key is a path, at depth 2 a field of a record, and deeper it belongs to an
  // object within an unknown field. Paths stay out of schluessel_, so a large map's keys are not
  // held twice.
  bool key(string_t& k) override {
    if (tiefe_ == 1) {
      pfad_ = std::move(k);  // the map itself catches a path twice
      return true;
    }
    if (tiefe_ == 2) {
      feld_ = feld_nummer(k);
      if (feld_ != anderes) {
        // A known field is tracked by one bit: mtime has number 1 and so bit value 2, and meeting
        // it again finds that bit set.
        if (gesehen_ & (1u << feld_)) return falsch(pfad_ + ": duplicate field `" + k + "`");
        gesehen_ |= 1u << feld_;
        return true;
      }
    }
    // Unknown fields and nested keys are remembered by name, in the set of the innermost open
    // object.
    if (!schluessel_.back().insert(k).second) return falsch(pfad_ + ": duplicate field `" + k + "`");
    return true;
  }
  bool end_object() override {
    // The depth is lowered only in schliessen, so 2 still means that a record is closing.
    if (tiefe_ == 2) {
      // In the order of the first three values of Feld, since the index is used as the bit number.
      // The other fields may be missing and then keep the defaults of FileState.
      static constexpr const char* PFLICHT[] = {"size", "mtime", "remoteSize"};
      for (unsigned i = 0; i < 3; ++i)
        if (!(gesehen_ & (1u << i))) return falsch(pfad_ + ": missing field `" + PFLICHT[i] + "`");
      // The message can still name the path: try_emplace of the standard maps leaves its key
      // unmoved when the entry exists.
      if (!m_.try_emplace(std::move(pfad_), f_).second) return falsch("duplicate field `" + pfad_ + "`");
    }
    return schliessen();
  }
  bool end_array() override { return schliessen(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    if (fehler.empty()) fehler = ex.what();
    return false;
  }

 private:
  // The values serve as bit numbers in gesehen_ and as indexes into NAMEN, and the first three
  // into PFLICHT. A new field goes before anderes and into NAMEN at the same place, and the loop
  // bound grows with it.
  enum Feld : unsigned { size, mtime, remoteSize, remoteMtime, removed, wieder, anderes };
  static Feld feld_nummer(std::string_view k) {
    static constexpr std::string_view NAMEN[] = {"size", "mtime", "remoteSize", "remoteMtime", "removed", "wieder"};
    for (unsigned i = 0; i < 6; ++i)
      if (k == NAMEN[i]) return static_cast<Feld>(i);
    return anderes;
  }

  // The false it returns is passed on by the callbacks and stops the parser at once.
  bool falsch(std::string text) {
    if (fehler.empty()) fehler = std::move(text);
    return false;
  }
  bool oeffnen(bool objekt) {
    // A known field takes no object or array, so "size" with an object is refused. Under an
    // unknown field the same object is walked through and ignored.
    if (tiefe_ == 2 && feld_ != anderes) return falsch(pfad_ + ": invalid type: " + (objekt ? "map" : "sequence"));
    ++tiefe_;
    // Arrays get an empty set too, so that the stack follows the nesting.
    schluessel_.emplace_back();
    return true;
  }
  bool schliessen() {
    --tiefe_;
    schluessel_.pop_back();
    return true;
  }
  // T sets the range the number is checked against, while the target is 64 bits wide for each
  // field. That is why wieder, a single byte, goes through a local number first.
  template <class T>
  bool zahl(const nlohmann::json& v, std::uint64_t& ziel) {
    auto n = json::ganzzahl_lesen<T>(v);
    if (!n) return falsch(pfad_ + ": " + n.error());
    ziel = *n;
    return true;
  }
  bool wert(const nlohmann::json& v) {
    // A bare value in place of the whole map or of a record is refused; values of unknown fields
    // and anything nested in them are passed over.
    if (tiefe_ == 0) return falsch(json::falscher_typ(v, "a map"));
    if (tiefe_ == 1) return falsch(pfad_ + ": " + json::falscher_typ(v, "a record"));
    if (tiefe_ > 2) return true;
    if (feld_ == anderes) return true;
    std::uint64_t n = 0;
    switch (feld_) {
      case size: return zahl<std::uint64_t>(v, f_.size);
      case mtime: return zahl<std::uint64_t>(v, f_.mtime);
      case remoteSize: return zahl<std::uint64_t>(v, f_.remoteSize);
      case wieder:
        if (!zahl<std::uint8_t>(v, n)) return false;
        f_.wieder = static_cast<std::uint8_t>(n);
        return true;
      case remoteMtime:
        // Null leaves remoteMtime unset, just as a missing field does; eintrag_text writes an
        // unset time as null.
        if (v.is_null()) return true;
        if (!v.is_string()) return falsch(pfad_ + ": " + json::falscher_typ(v, "a string"));
        f_.remoteMtime = ServerZeit(v.get_ref<const std::string&>());
        return true;
      case removed:
        if (!v.is_boolean()) return falsch(pfad_ + ": " + json::falscher_typ(v, "a boolean"));
        f_.removed = v.get<bool>();
        return true;
      case anderes: break;
    }
    return true;
  }

  StateMap& m_;
  // The number of open objects and arrays; it equals the size of schluessel_.
  unsigned tiefe_ = 0;
  // The path of the record being read, moved into the map when the record closes.
  std::string pfad_;
  FileState f_;
  // One bit for each known field met in the current record.
  unsigned gesehen_ = 0;
  // The field last named at depth 2. Keys further down leave it alone, so it stays at anderes
  // while an unknown field's contents are read.
  Feld feld_ = anderes;
  // The keys met so far in each open object.
  std::vector<std::set<std::string>> schluessel_;
};

// Appends a whole text to a file, flushed to disk; the file is created with
// mode 0600.
std::expected<void, std::string> anhaengen(const std::filesystem::path& pfad, std::string_view text) {
  // O_NOFOLLOW makes the call fail if the file name itself is a link, and O_APPEND puts each write
  // at the file's current end.
  const int fd = ::open(pfad.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::size_t n = 0;
  // write may take only part of the text, so the rest is offered again; an interrupted call is
  // simply repeated.
  while (n < text.size()) {
    auto w = ::write(fd, text.data() + n, text.size() - n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // Kept aside because close may change errno.
      const int fehler = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(fehler)));
    }
    n += static_cast<std::size_t>(w);
  }
  // The records count as written only once the disk has them, so a failed flush is reported like a
  // failed write.
  const bool ok = ::fdatasync(fd) == 0;
  const int fehler = errno;
  ::close(fd);
  if (!ok) return std::unexpected(std::string(std::strerror(fehler)));
  return {};
}

// One record without braces around it, so that it fits both into the whole map and into a journal
// line. A path a.txt with size 5, mtime 7, remoteSize 5 and no server time gives
// "a.txt":{"size":5,"mtime":7,"remoteSize":5,"remoteMtime":null,"removed":false,"wieder":0}. The
// field names must match those in ZustandLeser, and the path must be valid UTF-8, or dump throws.
std::string eintrag_text(const std::string& pfad, const FileState& f) {
  return nlohmann::json(pfad).dump() + ":{\"size\":" + std::to_string(f.size) + ",\"mtime\":" + std::to_string(f.mtime) +
         ",\"remoteSize\":" + std::to_string(f.remoteSize) +
         ",\"remoteMtime\":" + (f.remoteMtime ? nlohmann::json(f.remoteMtime->text()).dump() : std::string("null")) +
         ",\"removed\":" + (f.removed ? "true" : "false") + ",\"wieder\":" + std::to_string(f.wieder) + "}";
}

// Folds the journal's complete lines into the map, in order. A last line
// without its line end was cut off while written and is left out; a line
// that does not read ends the folding, and the journal is kept beside.
void journal_einlesen(const std::filesystem::path& pfad, StateMap& map) {
  std::error_code ec;
  // No journal is the normal case after a full save.
  if (!std::filesystem::exists(pfad, ec)) return;
  auto text = datei::lesen(pfad);
  if (!text) {
    std::fprintf(stderr, "Sync-Journal nicht lesbar (%s): %s\n", pfad.c_str(), text.error().c_str());
    return;
  }
  // A view into text, which therefore has to live until the loop ends.
  std::string_view rest = *text;
  for (auto ende = rest.find('\n'); ende != std::string_view::npos; ende = rest.find('\n')) {
    // Each line is a small map of its own, read by the same strict rules as the state file.
    auto zeile = state_map_lesen(rest.substr(0, ende));
    if (!zeile) {
      // The lines before the bad one have been folded in already and stay in the map.
      auto beiseite = datei::beiseite_legen(pfad);
      std::fprintf(stderr, "Sync-Journal unlesbar (%s): %s; beiseite: %s\n", pfad.c_str(), zeile.error().c_str(),
                   beiseite ? beiseite->c_str() : beiseite.error().c_str());
      return;
    }
    // A path may stand in several lines; the latest one wins, also over the state file's record.
    for (auto& [p, f] : *zeile) map.insert_or_assign(p, std::move(f));
    rest.remove_prefix(ende + 1);
  }
}

}  // namespace

std::expected<std::filesystem::path, std::string> sync_state_path(const std::filesystem::path& daten,
                                                                  std::string_view id) {
  // The id becomes part of a file name, so it is checked first. The path functions for the
  // journal, the requests and the folder's identity call this one for the same check.
  if (!pair_id_gueltig(id)) return std::unexpected("invalid pair id");
  if (daten.empty()) return std::unexpected("no data folder");
  return daten / "sync" / (std::string(id) + ".json");
}

namespace {

// A text or a stream read by the strict rules.
template <class Eingabe>
std::expected<StateMap, std::string> state_map_parsen(Eingabe&& eingabe) {
  // Local, so that a refused text never hands a half-filled map to the caller.
  StateMap m;
  ZustandLeser leser(m);
  // The last argument makes the parser insist on the end of the input after the map.
  if (!nlohmann::json::sax_parse(std::forward<Eingabe>(eingabe), &leser, nlohmann::detail::input_format_t::json, true))
    return std::unexpected(leser.fehler.empty() ? std::string("invalid JSON") : leser.fehler);
  return m;
}

}  // namespace

std::expected<StateMap, std::string> state_map_lesen(std::string_view text) { return state_map_parsen(text); }

namespace {

// The map's text handed out in pieces of about 64 KiB, so that saving a large
// map never holds its whole text.
std::expected<void, std::string> state_map_ausgeben(const StateMap& map, const datei::Schreiben& schreiben) {
  constexpr std::size_t STUECK = 65536;
  std::string puffer = "{";
  // The buffer is empty again after each piece handed out, so it cannot tell whether a comma is
  // due; this flag can.
  bool erstes = true;
  for (const auto& [pfad, f] : map) {
    if (!erstes) puffer += ',';
    erstes = false;
    puffer += eintrag_text(pfad, f);
    // Checked after a whole record, so a piece may exceed the limit by part of one. With records
    // of 200 bytes and a comma between them, the first piece goes out after 327 records, at 65727
    // bytes.
    if (puffer.size() >= STUECK) {
      if (auto r = schreiben(puffer); !r) return r;
      puffer.clear();
    }
  }
  puffer += '}';
  // The remainder with the closing brace; for an empty map this is the only piece, "{}".
  return schreiben(puffer);
}

}  // namespace

// Collects the pieces in one string. The callback never fails, so the result can be ignored.
std::string state_map_text(const StateMap& map) {
  std::string aus;
  (void)state_map_ausgeben(map, [&aus](std::string_view stueck) -> std::expected<void, std::string> {
    aus += stueck;
    return {};
  });
  return aus;
}

std::expected<std::filesystem::path, std::string> sync_journal_path(const std::filesystem::path& daten,
                                                                    std::string_view id) {
  auto p = sync_state_path(daten, id);
  if (!p) return p;
  return daten / "sync" / (std::string(id) + ".journal");
}

// The state file is read first and the journal folded over it, as the journal holds the newer
// records. An invalid id or a missing file gives an empty map. A file that cannot be opened or
// read stays in place and also gives an empty map, whereas one that breaks the format is set aside
// and the journal is still applied.
StateMap sync_state_load(const std::filesystem::path& daten, std::string_view id) {
  auto pfad = sync_state_path(daten, id);
  if (!pfad) return {};
  StateMap map;
  std::error_code ec;
  if (std::filesystem::exists(*pfad, ec)) {
    // Read as a stream: a large file's text is never held whole.
    auto nicht_lesbar = [&] {
      std::fprintf(stderr, "Sync-Zustand nicht lesbar (%s): %s\n", pfad->c_str(), std::strerror(errno));
      return StateMap{};
    };
    // The "e" in the mode closes the file in programs started from here.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(pfad->c_str(), "rbe"), &std::fclose);
    if (!in) return nicht_lesbar();
    auto m = state_map_parsen(in.get());
    // Comes before the parser's result is looked at: a read error looks to the parser like the end
    // of the text, and an intact file would be set aside as damaged.
    if (std::ferror(in.get())) return nicht_lesbar();
    if (m) {
      map = std::move(*m);
    } else {
      // Keep the damaged file for inspection; the pair starts from an empty state.
      auto beiseite = datei::beiseite_legen(*pfad);
      std::fprintf(stderr, "Sync-Zustand unlesbar (%s): %s; beiseite: %s\n", pfad->c_str(), m.error().c_str(),
                   beiseite ? beiseite->c_str() : beiseite.error().c_str());
    }
  }
  // Dereferenced without a check, since the same id and folder have already passed in
  // sync_state_path.
  journal_einlesen(*sync_journal_path(daten, id), map);
  return map;
}

// Replaces the state file by the whole map and only then removes the journal. The file is written
// in pieces, so the text of a large map is not built in memory.
void sync_state_save(const std::filesystem::path& daten, std::string_view id, const StateMap& map) {
  auto pfad = sync_state_path(daten, id);
  if (!pfad) return;
  std::error_code ec;
  std::filesystem::create_directories(pfad->parent_path(), ec);
  std::expected<void, std::string> r;
  if (ec)
    r = std::unexpected(ec.message());
  else
    r = datei::atomar_schreiben_stueckweise(
        *pfad, [&map](const datei::Schreiben& schreiben) { return state_map_ausgeben(map, schreiben); });
  // The journal is kept on a failure: its records have not reached the state file and are still
  // needed at the next load.
  if (!r) {
    std::fprintf(stderr, "Sync-Zustand konnte nicht gespeichert werden: %s\n", r.error().c_str());
    return;
  }
  // Everything the journal held is in the file now. Should the process end
  // before the journal is gone, folding it in once more changes nothing.
  std::filesystem::remove(*sync_journal_path(daten, id), ec);
}

// Writes the current records of the given paths as journal lines, which costs far less than saving
// a large map. A path that is not in the map is skipped, and the journal has no line for an erased
// record: only sync_state_save carries an erasure to disk.
void sync_state_append(const std::filesystem::path& daten, std::string_view id, const StateMap& map,
                       const std::vector<std::string>& pfade) {
  auto pfad = sync_journal_path(daten, id);
  if (!pfad || pfade.empty()) return;
  std::string text;
  for (const auto& p : pfade)
    if (auto it = map.find(p); it != map.end()) text += "{" + eintrag_text(p, it->second) + "}\n";
  std::error_code ec;
  std::filesystem::create_directories(pfad->parent_path(), ec);
  // All lines go out in one call and so share a single flush.
  auto r = ec ? std::expected<void, std::string>(std::unexpected(ec.message())) : anhaengen(*pfad, text);
  if (!r) std::fprintf(stderr, "Sync-Journal konnte nicht geschrieben werden: %s\n", r.error().c_str());
}

namespace {

std::optional<std::filesystem::path> erneut_pfad(SyncEngine& e, std::string_view id) {
  auto p = sync_state_path(e.app.datenordner(), id);
  // Asked only for its check of the id and the data folder; the path itself is built below.
  if (!p) return std::nullopt;
  return e.app.datenordner() / "sync" / (std::string(id) + ".erneut");
}

}  // namespace

namespace {

// Reads leniently, unlike the state map: a missing, unreadable or malformed file gives an empty
// set, and entries that are no strings are left out.
std::set<std::string> erneut_lesen(SyncEngine& e, const std::string& id) {
  auto pfad = erneut_pfad(e, id);
  std::error_code ec;
  if (!pfad || !std::filesystem::exists(*pfad, ec)) return {};
  auto text = datei::lesen(*pfad);
  if (!text) return {};
  // With exceptions turned off a syntax error gives a discarded value, which is no array and so
  // leaves the set empty.
  auto v = nlohmann::json::parse(*text, nullptr, false);
  std::set<std::string> pfade;
  if (v.is_array())
    for (const auto& p : v)
      if (p.is_string()) pfade.insert(p.get<std::string>());
  return pfade;
}

void erneut_schreiben(SyncEngine& e, const std::string& id, const std::set<std::string>& pfade) {
  auto pfad = erneut_pfad(e, id);
  if (!pfad) return;
  std::error_code ec;
  // No requests means no file, so the next start finds nothing to repeat.
  if (pfade.empty()) {
    std::filesystem::remove(*pfad, ec);
    return;
  }
  std::filesystem::create_directories(pfad->parent_path(), ec);
  if (auto r = datei::atomar_schreiben(*pfad, nlohmann::json(pfade).dump()); !r)
    std::fprintf(stderr, "Sync-Anfragen konnten nicht gespeichert werden: %s\n", r.error().c_str());
}

}  // namespace

// Takes no lock on the configuration or the requests, so no other thread may be changing them
// meanwhile. Pairs without kept requests get no entry.
void sync_erneut_laden(SyncEngine& e) {
  for (const auto& p : e.config.pairs)
    if (auto pfade = erneut_lesen(e, p.id); !pfade.empty()) e.erneut[p.id] = std::move(pfade);
}

// Writes the requests of all pairs, one writer at a time. With warten the caller waits for its
// turn and returns after a write of its own; without it, a caller that finds a writer at work
// leaves the job to that one.
void sync_erneut_festhalten(SyncEngine& e, bool warten) {
  std::unique_lock datei(e.erneut_datei_mutex, std::defer_lock);
  // Set before the lock is tried, so a writer already at work finds the mark when it has finished
  // its round.
  e.erneut_nachschreiben = true;
  if (warten)
    datei.lock();
  else if (!datei.try_lock())
    return;  // the holder sees the mark and writes once more
  do {
    // Cleared before the copy is made: a change that comes after the copy sets it again and leads
    // to another round.
    e.erneut_nachschreiben = false;
    std::map<std::string, std::set<std::string>> kopie;
    {
      // Only the copy is made under this mutex, which keeps the slow file work from holding up
      // those who add requests.
      std::lock_guard l(e.erneut_mutex);
      kopie = e.erneut;
    }
    // Configured pairs without requests get an empty set, which makes erneut_schreiben delete a
    // file left from before.
    for (const auto& p : sync_config_snapshot(e).pairs) kopie.try_emplace(p.id);
    for (const auto& [id, pfade] : kopie) erneut_schreiben(e, id, pfade);
    // Let go before the mark is read. Were it read first, a caller could set it and fail to get
    // the lock between the check and the unlock, and its change would stay unwritten.
    datei.unlock();
  } while (e.erneut_nachschreiben.load() && datei.try_lock());
}

namespace {

std::optional<std::filesystem::path> ort_pfad(const std::filesystem::path& daten, std::string_view id) {
  // The state path is used only as the check of the id and the data folder.
  if (!sync_state_path(daten, id)) return std::nullopt;
  return daten / "sync" / (std::string(id) + ".ort");
}

}  // namespace

std::optional<OrdnerIdentitaet> sync_ort_lesen(const std::filesystem::path& daten, std::string_view id) {
  auto pfad = ort_pfad(daten, id);
  std::error_code ec;
  if (!pfad || !std::filesystem::exists(*pfad, ec)) return std::nullopt;
  auto text = datei::lesen(*pfad);
  if (!text) return std::nullopt;
  auto v = nlohmann::json::parse(*text, nullptr, false);
  // The order matters: the value must be an object before it is searched, and a key must exist
  // before it is read. Negative numbers and fractions are refused as well, and the result is then
  // the same as for no file.
  if (!v.is_object() || !v.contains("dev") || !v.contains("ino") || !v["dev"].is_number_unsigned() ||
      !v["ino"].is_number_unsigned())
    return std::nullopt;
  return OrdnerIdentitaet{v["dev"].get<std::uint64_t>(), v["ino"].get<std::uint64_t>()};
}

void sync_ort_schreiben(const std::filesystem::path& daten, std::string_view id, OrdnerIdentitaet ort) {
  auto pfad = ort_pfad(daten, id);
  if (!pfad) return;
  std::error_code ec;
  std::filesystem::create_directories(pfad->parent_path(), ec);
  // The device and inode number that identify the folder; device 5 and inode 12 give
  // {"dev":5,"ino":12}, the form sync_ort_lesen expects.
  const nlohmann::ordered_json v = {{"dev", ort.geraet}, {"ino", ort.inode}};
  if (auto r = datei::atomar_schreiben(*pfad, v.dump()); !r)
    std::fprintf(stderr, "Sync-Ordnerkennung konnte nicht gespeichert werden: %s\n", r.error().c_str());
}

// Deletes the pair's four files independently of each other: errors are ignored, and a missing
// file is none. An invalid id deletes nothing. It takes no lock itself; the removals below call it
// while holding the state-file lock.
void sync_state_remove(const std::filesystem::path& daten, std::string_view id) {
  std::error_code ec;
  if (auto p = sync_state_path(daten, id)) std::filesystem::remove(*p, ec);
  if (auto p = sync_journal_path(daten, id)) std::filesystem::remove(*p, ec);
  if (pair_id_gueltig(id)) std::filesystem::remove(daten / "sync" / (std::string(id) + ".erneut"), ec);
  if (auto p = ort_pfad(daten, id)) std::filesystem::remove(*p, ec);
}

namespace {

// Carries out the removals handed over; the caller holds the state-file lock.
void entfernungen_ausfuehren(SyncEngine& e) {
  std::set<std::string> ids;
  {
    std::lock_guard l(e.entfernen_mutex);
    // The list is emptied under its own short lock and the files are deleted afterwards, so
    // handing over a further removal never waits for the disk.
    ids.swap(e.entfernen_offen);
  }
  for (const auto& id : ids) sync_state_remove(e.app.datenordner(), id);
}

}  // namespace

// Removes a pair's files without ever waiting for the state-file lock. If a pass holds it, the id
// stays in the list and is dealt with by sync_state_gesperrt.
void sync_state_remove_bald(SyncEngine& e, const std::string& id) {
  {
    std::lock_guard l(e.entfernen_mutex);
    // Entered before the lock is tried, so the id is on the list whether or not this call gets to
    // do the work.
    e.entfernen_offen.insert(id);
  }
  std::unique_lock l(e.zustandsdatei_mutex, std::try_to_lock);
  if (l.owns_lock()) entfernungen_ausfuehren(e);
}

// Runs f under the state-file lock, with waiting removals carried out on both sides. Those before
// keep f from loading the files of a pair already removed; those after catch pairs removed while f
// ran, together with what f wrote for them.
void sync_state_gesperrt(SyncEngine& e, const std::function<void()>& f) {
  std::lock_guard l(e.zustandsdatei_mutex);
  entfernungen_ausfuehren(e);
  f();
  entfernungen_ausfuehren(e);
}


}  // namespace kv::sync
