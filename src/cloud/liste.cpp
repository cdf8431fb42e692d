#include "cloud/liste.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "cloud/onedrive.hpp"
#include "cloud/rclone.hpp"
#include "util/utf8.hpp"

namespace kv::cloud {

namespace {

struct LsjsonEintrag {
  std::string name, klein;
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
    if (tiefe_ == 2 && feld_ == Feld::dir) liste.back().dir = b, feld_ = Feld::keins;
    return wert();
  }
  bool number_integer(number_integer_t n) override {
    if (tiefe_ == 2 && feld_ == Feld::size) liste.back().size = n, feld_ = Feld::keins;
    return wert();
  }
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
  bool wert() {
    zuruecksetzen();
    if (tiefe_ == 1 && array_) liste.emplace_back();
    return true;
  }
  bool anfang() {
    if (tiefe_ == 1 && array_) liste.emplace_back();
    zuruecksetzen();
    ++tiefe_;
    return true;
  }

  int tiefe_ = 0;
  bool array_ = false;
  Feld feld_ = Feld::keins;
};

}  // namespace

nlohmann::ordered_json eintraege_aus_lsjson(std::string_view ausgabe) {
  LsjsonLeser leser;
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  if (!nlohmann::json::sax_parse(ausgabe, &leser) || !leser.ist_array()) return out;
  auto& liste = leser.liste;
  std::vector<std::uint32_t> folge(liste.size());
  for (std::uint32_t i = 0; i < folge.size(); ++i) {
    folge[i] = i;
    liste[i].klein = utf8::klein(liste[i].name);
  }
  std::stable_sort(folge.begin(), folge.end(), [&](std::uint32_t x, std::uint32_t y) {
    const auto &a = liste[x], &b = liste[y];
    if (a.dir != b.dir) return a.dir;
    return a.klein < b.klein;
  });
  auto& array = out.get_ref<nlohmann::ordered_json::array_t&>();
  array.reserve(liste.size());
  for (auto i : folge) {
    auto& e = liste[i];
    nlohmann::ordered_json o(nlohmann::ordered_json::value_t::object);
    auto& felder = o.get_ref<nlohmann::ordered_json::object_t&>();
    felder.reserve(4);
    felder.emplace_back("name", std::move(e.name));
    felder.emplace_back("size", e.size);
    felder.emplace_back("isDir", e.dir);
    felder.emplace_back("modTime", e.zeit ? nlohmann::ordered_json(std::move(*e.zeit)) : nlohmann::ordered_json(nullptr));
    array.push_back(std::move(o));
  }
  return out;
}

app::BefehlErgebnis cloud_list(app::Befehlskontext& k) {
  auto name = k.arg<std::string>("name");
  if (!name) return std::unexpected(std::move(name).error());
  auto pfad = k.arg<std::string>("path");
  if (!pfad) return std::unexpected(std::move(pfad).error());
  auto remote = cloud_remote_name_check(*name);
  if (!remote) return std::unexpected(remote.error());
  if (auto r = cloud_path_check(*pfad); !r) return std::unexpected(r.error());
  const std::vector<std::string> args = {"lsjson", *remote + ":" + *pfad, "--max-depth", "1", "--no-mimetype"};
  auto ausgabe = rclone_run(k.app, args, k.stop);
  if (!ausgabe) return std::unexpected(ausgabe.error());
  if (settled_hinzufuegen(*k.state.cloud, *remote) && onedrive_eigenes_laufwerk(k.app, *k.state.cloud, *remote)) {
    ausgabe = rclone_run(k.app, args, k.stop);
    if (!ausgabe) return std::unexpected(ausgabe.error());
  }
  return app::ok(eintraege_aus_lsjson(*ausgabe));
}

}  // namespace kv::cloud
