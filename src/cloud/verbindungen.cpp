/*
 * Lists, adds and removes the rclone remotes whose names start with "kv-". Adding a Nextcloud is a
 * chain in which a failing step ends the command: check the input, encrypt the configuration,
 * create the remote, check the encryption once more, then test the sign-in. Once the remote has
 * been created, a failure in a later step also asks rclone to delete it, so that a connection that
 * does not work is not left in the list.
 */
#include "cloud/verbindungen.hpp"

#include <algorithm>

#include "basis/sprache.hpp"
#include "cloud/rcd.hpp"
#include "cloud/rclone.hpp"
#include "util/hex.hpp"
#include "util/leerraum.hpp"

namespace kv::cloud {

namespace {


// Works byte by byte, so "ü" in UTF-8 becomes two escapes, and a "/" in the name is escaped
// instead of starting a new segment.
std::string segment_kodieren(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~')
      out.push_back(static_cast<char>(c));
    else
      hex::prozent_anhaengen(out, c);
  }
  return out;
}

}  // namespace

nlohmann::ordered_json verbindungen_aus_dump(std::string_view dump) {
  nlohmann::ordered_json liste = nlohmann::ordered_json::array();
  nlohmann::json j = nlohmann::json::parse(dump, nullptr, false);
  // Text that does not parse gives a discarded value here, not an exception, so it ends in the
  // same empty list as JSON that is not an object.
  if (!j.is_object()) return liste;
  std::vector<std::pair<std::string, std::string>> eintraege;
  for (const auto& [key, wert] : j.items()) {
    // Remotes without the prefix are left out; "kv-privat" is listed as "privat".
    if (key.size() < 3 || !key.starts_with("kv-")) continue;
    std::string kind = "?";
    if (wert.is_object() && wert.contains("type") && wert["type"].is_string()) kind = wert["type"].get<std::string>();
    eintraege.emplace_back(key.substr(3), kind);
  }
  std::stable_sort(eintraege.begin(), eintraege.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [name, kind] : eintraege) liste.push_back({{"name", name}, {"kind", kind}});
  return liste;
}

std::expected<std::string, ApiFehler> nextcloud_webdav(std::string_view url, std::string_view user) {
  std::string_view a = leerraum::unicode_trimmen(url);
  while (!a.empty() && a.back() == '/') a.remove_suffix(1);
  const std::string_view u = leerraum::unicode_trimmen(user);
  if (a.size() < 8 || !a.starts_with("https://") || a.size() > 300 || u.empty())
    return std::unexpected(ApiFehler::other("Bitte die https-Adresse der Nextcloud und den Benutzernamen angeben.",
                                            "Please enter the Nextcloud https address and the user name."));
  // Such an address is kept and only gets its "/" back; the user name must still be given but is
  // not inserted.
  if (a.find("/remote.php/") != std::string_view::npos) return std::string(a) + "/";
  return std::string(a) + "/remote.php/dav/files/" + segment_kodieren(u) + "/";
}

app::BefehlErgebnis cloud_remotes(app::Befehlskontext& k) {
  auto pfad = rclone_config_path(k.app);
  if (!pfad) return std::unexpected(pfad.error());
  std::error_code ec;
  // Without a configuration file there is nothing to dump, so the answer is an empty list and
  // rclone is not started.
  if (!std::filesystem::exists(*pfad, ec)) return app::ok(nlohmann::ordered_json::array());
  auto dump = rclone_run(k.app, {"config", "dump"}, k.stop);
  if (!dump) return std::unexpected(dump.error());
  return app::ok(verbindungen_aus_dump(*dump));
}

app::BefehlErgebnis cloud_add_nextcloud(app::Befehlskontext& k) {
  auto name = k.arg<std::string>("name");
  if (!name) return std::unexpected(std::move(name).error());
  auto url = k.arg<std::string>("url");
  if (!url) return std::unexpected(std::move(url).error());
  auto user = k.arg<std::string>("user");
  if (!user) return std::unexpected(std::move(user).error());
  auto passwort = k.arg<std::string>("password");
  if (!passwort) return std::unexpected(std::move(passwort).error());
  const Geheim pw(*passwort);
  // Overwritten only after pw has been built from it; from here on the password is read through
  // pw.
  passwort->assign(passwort->size(), '\0');

  auto remote = cloud_remote_name_check(*name);
  if (!remote) return std::unexpected(remote.error());
  // Name and address are both checked before the first rclone call, so a typing error leaves the
  // configuration as it was.
  auto webdav = nextcloud_webdav(*url, *user);
  if (!webdav) return std::unexpected(webdav.error());
  // Encrypted before the first remote is written, so no secret ever lands in a plain file.
  if (auto r = rclone_config_encrypted(k.app, k.stop); !r) return std::unexpected(r.error());
  nlohmann::json parameter = {{"url", *webdav}, {"vendor", "nextcloud"}, {"user", std::string(leerraum::unicode_trimmen(*user))}, {"pass", pw.text()}};
  auto angelegt = remote_anlegen_geheim(k.app, *remote, "webdav", parameter);
  // get_ref reaches the string inside the JSON value, not a copy. This comes before the check of
  // angelegt so that the failing path overwrites it too.
  parameter["pass"].get_ref<std::string&>().assign(pw.text().size(), '\0');
  if (!angelegt) return std::unexpected(angelegt.error());
  // A secret never stays in a file that could not be encrypted.
  if (auto r = rclone_config_encrypted(k.app, k.stop); !r) {
    (void)rclone_run(k.app, {"config", "delete", *remote});
    // Reports why the encryption failed; the result of the delete is dropped.
    return std::unexpected(r.error());
  }
  // Listing the top folders needs a working sign-in, which makes it the test. The delete after a
  // failure is not given k.stop, so a cancel that ended the test is not passed on to the cleanup.
  auto test = rclone_run(k.app, {"lsjson", *remote + ":", "--max-depth", "1", "--dirs-only"}, k.stop);
  if (test) return app::ok();
  (void)rclone_run(k.app, {"config", "delete", *remote});
  return std::unexpected(ApiFehler::other(text_nach_sprache("Anmeldung bei der Nextcloud fehlgeschlagen (", "Sign-in to Nextcloud failed (") +
                                          api_fehler_text(test.error()) + ")."));
}

app::BefehlErgebnis cloud_remove(app::Befehlskontext& k) {
  auto name = k.arg<std::string>("name");
  if (!name) return std::unexpected(std::move(name).error());
  auto remote = cloud_remote_name_check(*name);
  if (!remote) return std::unexpected(remote.error());
  if (auto r = rclone_run(k.app, {"config", "delete", *remote}, k.stop); !r) return std::unexpected(r.error());
  return app::ok();
}

}  // namespace kv::cloud
