#include "cloud/liste.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "cloud/onedrive.hpp"
#include "cloud/rclone.hpp"
#include "util/utf8.hpp"

namespace kv::cloud {

nlohmann::ordered_json eintraege_aus_lsjson(std::string_view ausgabe) {
  nlohmann::json j = nlohmann::json::parse(ausgabe, nullptr, false);
  struct Eintrag {
    std::string name, klein;
    std::int64_t size = -1;
    bool dir = false;
    std::optional<std::string> zeit;
  };
  std::vector<Eintrag> liste;
  if (j.is_array()) {
    for (const auto& e : j) {
      Eintrag x;
      if (e.is_object()) {
        if (e.contains("Name") && e["Name"].is_string()) x.name = e["Name"].get<std::string>();
        if (e.contains("Size") && e["Size"].is_number_integer() &&
            (!e["Size"].is_number_unsigned() || e["Size"].get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)))
          x.size = e["Size"].get<std::int64_t>();
        if (e.contains("IsDir") && e["IsDir"].is_boolean()) x.dir = e["IsDir"].get<bool>();
        if (e.contains("ModTime") && e["ModTime"].is_string()) {
          std::string t(utf8::kuerzen(e["ModTime"].get<std::string>(), 16));
          std::replace(t.begin(), t.end(), 'T', ' ');
          x.zeit = t;
        }
      }
      x.klein = utf8::klein(x.name);
      liste.push_back(std::move(x));
    }
  }
  std::stable_sort(liste.begin(), liste.end(), [](const Eintrag& a, const Eintrag& b) {
    if (a.dir != b.dir) return a.dir;
    return a.klein < b.klein;
  });
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& e : liste)
    out.push_back({{"name", e.name}, {"size", e.size}, {"isDir", e.dir}, {"modTime", e.zeit ? nlohmann::ordered_json(*e.zeit) : nullptr}});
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
