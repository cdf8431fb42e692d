/*
 * Finds and sets the drive of a OneDrive remote. onedrive_drives takes the access token from
 * rclone's configuration, asks Graph for the own drive and for all drives, and laufwerke_bauen
 * merges the two answers into one marked list. Setting a drive goes through that list again, so an
 * id has to be among the drives just reported, and the choice is written back with rclone config
 * update.
 */
#include "cloud/onedrive.hpp"

#include <algorithm>

#include "api/dienst_basis.hpp"
#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "cloud/cloud_zustand.hpp"
#include "cloud/rclone.hpp"
#include "http/http.hpp"
#include "util/test_umgebung.hpp"
#include "util/utf8.hpp"

namespace kv::cloud {

namespace {

// Gives vorgabe for a missing key, a value that is no text and a j that is no object, so the
// result of a failed parse can be passed in unchecked.
std::string text_oder(const nlohmann::json& j, const char* key, std::string vorgabe) {
  if (j.is_object() && j.contains(key) && j[key].is_string()) return j[key].get<std::string>();
  return vorgabe;
}

// A user's name comes before a group's: with just {"group": {"displayName": "Team"}} as owner the
// result is "Team", without either it is empty.
std::string besitzer(const nlohmann::json& d) {
  if (!d.is_object() || !d.contains("owner") || !d["owner"].is_object()) return "";
  const auto& o = d["owner"];
  for (const char* art : {"user", "group"})
    if (o.contains(art) && o[art].is_object() && o[art].contains("displayName") && o[art]["displayName"].is_string())
      return o[art]["displayName"].get<std::string>();
  return "";
}

constexpr const char* AUSWAHL = "$select=id,name,driveType,owner";

}  // namespace

// An ordered_json, so the keys keep this order in the answer; a plain json object would sort them.
nlohmann::ordered_json onedrive_laufwerk_json(const OneDriveLaufwerk& l) {
  return {{"id", l.id}, {"name", l.name}, {"typ", l.typ}, {"besitzer", l.besitzer}, {"eigenes", l.eigenes}, {"aktiv", l.aktiv}};
}

std::string graph_basis() {
  if (auto v = test_einstellung("KORVANE_GRAPH_BASIS")) {
    // Trailing slashes go because the paths appended in graph_get start with one themselves.
    std::string s = *v;
    while (s.ends_with('/')) s.pop_back();
    return s;
  }
  return "https://graph.microsoft.com/v1.0";
}

// Gives the body for a status from 200 to 299, and an error for a failed connection or another
// status. A successful answer that isn't JSON comes back as null, so callers have to check the
// type before reading members.
std::expected<nlohmann::json, ApiFehler> graph_get(const std::string& token, const std::string& pfad) {
  http::ClientKonfig k;
  k.ca_datei = dienst_ca();
  auto client = http::Client::bauen(k);
  if (!client) return std::unexpected(ApiFehler::network(client.error()));
  http::Anfrage a;
  a.url = graph_basis() + pfad;
  a.kopf = {{"Authorization", "Bearer " + token}};
  a.zeitlimit = std::chrono::seconds(20);
  auto r = client->senden(a);
  if (!r) return std::unexpected(ApiFehler::network(r.error()));
  nlohmann::json body = nlohmann::json::parse(r->koerper, nullptr, false);
  if (body.is_discarded()) body = nullptr;
  if (r->status >= 200 && r->status <= 299) return body;
  std::string meldung;
  // Graph's own message is added when there is one, cut to a limit of 200; otherwise the error
  // carries just the status.
  if (body.is_object() && body.contains("error") && body["error"].is_object())
    meldung = std::string(utf8::kuerzen(utf8::ersetzen(text_oder(body["error"], "message", "")), 200));
  return std::unexpected(ApiFehler::other(text_nach_sprache("Microsoft antwortet ", "Microsoft responds ") +
                                          std::to_string(r->status) + " " + meldung));
}

std::expected<std::vector<OneDriveLaufwerk>, ApiFehler> laufwerke_bauen(const std::expected<nlohmann::json, ApiFehler>& eigenes,
                                                                       const std::expected<nlohmann::json, ApiFehler>& alle,
                                                                       const std::string& aktiv_id) {
  // One answer is enough to build a list. If both failed, the error of the own drive's request is
  // the one shown.
  if (!eigenes && !alle)
    return std::unexpected(ApiFehler::other(text_nach_sprache("Laufwerke nicht abrufbar: ", "Drives couldn't be retrieved: ") +
                                            api_fehler_text(eigenes.error())));
  const nlohmann::json eigen_id = eigenes && eigenes->is_object() && eigenes->contains("id") ? (*eigenes)["id"] : nlohmann::json();
  nlohmann::json liste = nlohmann::json::array();
  if (alle && alle->is_object() && alle->contains("value") && (*alle)["value"].is_array()) liste = (*alle)["value"];
  // The own drive may be missing from the list of all drives, or that list may have failed. With
  // own A and all [B] this gives [A, B]; without the second answer it gives [A].
  if (eigenes) {
    bool drin = std::any_of(liste.begin(), liste.end(),
                            [&](const nlohmann::json& d) { return d.is_object() && d.contains("id") && d["id"] == eigen_id; });
    if (!drin) liste.insert(liste.begin(), *eigenes);
  }
  const std::string eigen_text = eigen_id.is_string() ? eigen_id.get<std::string>() : "";
  std::vector<OneDriveLaufwerk> out;
  for (const auto& d : liste) {
    // Entries without a text id are left out, as they could not be set later. This also drops an
    // own answer that was null.
    if (!d.is_object() || !d.contains("id") || !d["id"].is_string()) continue;
    OneDriveLaufwerk l;
    l.id = d["id"].get<std::string>();
    l.name = text_oder(d, "name", "?");
    l.typ = text_oder(d, "driveType", "");
    l.besitzer = besitzer(d);
    l.eigenes = eigenes && l.id == eigen_text;
    l.aktiv = l.id == aktiv_id;
    out.push_back(std::move(l));
  }
  // Moves the own drive to the front and keeps Graph's order otherwise: B, A (own), C becomes A,
  // B, C.
  std::stable_partition(out.begin(), out.end(), [](const OneDriveLaufwerk& l) { return l.eigenes; });
  return out;
}

std::expected<OneDriveListe, ApiFehler> onedrive_drives(const framework::App& app, std::string_view name) {
  KV_TRY_ASSIGN(const std::string remote, cloud_remote_name_check(name));
  // Lets rclone renew an expired token and write it back first.
  (void)rclone_run(app, {"lsjson", remote + ":", "--max-depth", "1", "--dirs-only"});
  KV_TRY_ASSIGN(const std::string dump, rclone_run(app, {"config", "dump"}));
  nlohmann::json j = nlohmann::json::parse(dump, nullptr, false);
  // Stays null when the dump isn't JSON or lacks the remote; the type test below then refuses both
  // like a remote of another kind.
  nlohmann::json r = j.is_object() && j.contains(remote) ? j[remote] : nlohmann::json();
  if (text_oder(r, "type", "") != "onedrive")
    return std::unexpected(ApiFehler::other("Das ist keine OneDrive-Verbindung.", "This is not a OneDrive connection."));
  // rclone keeps the token as JSON text inside a string value, so it needs a second parse. A
  // missing or broken token leaves zugang empty.
  nlohmann::json token = nlohmann::json::parse(text_oder(r, "token", ""), nullptr, false);
  const std::string zugang = text_oder(token, "access_token", "");
  if (zugang.empty())
    return std::unexpected(ApiFehler::other("Kein OneDrive-Zugang gespeichert – bitte neu verbinden.",
                                            "No OneDrive access saved – please connect again."));
  // Both results are passed on with their errors instead of returning at the first one, because
  // laufwerke_bauen can work with either alone.
  auto eigenes = graph_get(zugang, std::string("/me/drive?") + AUSWAHL);
  auto alle = graph_get(zugang, std::string("/me/drives?") + AUSWAHL);
  OneDriveListe out;
  out.aktiv_id = text_oder(r, "drive_id", "");
  KV_TRY_ASSIGN(out.laufwerke, laufwerke_bauen(eigenes, alle, out.aktiv_id));
  return out;
}

std::expected<void, ApiFehler> onedrive_drive_set(const framework::App& app, CloudState& c, std::string_view name,
                                                  const std::string& id) {
  KV_TRY_ASSIGN(const std::string remote, cloud_remote_name_check(name));
  // Fetched afresh, so the id is compared with what the account reaches now, and the drive's type
  // is at hand for the update.
  KV_TRY_ASSIGN(const OneDriveListe liste, onedrive_drives(app, name));
  auto it = std::find_if(liste.laufwerke.begin(), liste.laufwerke.end(), [&](const auto& l) { return l.id == id; });
  if (it == liste.laufwerke.end()) return std::unexpected(ApiFehler::other("Unbekanntes Laufwerk."));
  const std::string typ = it->typ.empty() ? "business" : it->typ;
  // drive_id and drive_type are written in one update, as the type has to belong to the drive; one
  // that Graph left empty counts as business.
  KV_TRY(rclone_run(app, {"config", "update", remote, "drive_id", id, "drive_type", typ, "--non-interactive"}));
  // The same call decides in cloud_list whether the own drive is tried, so a drive set here is
  // recorded there too.
  settled_hinzufuegen(c, remote);
  return {};
}

// Does nothing for a remote that has a drive_id, so an earlier choice is kept. False also covers
// each failure on the way, which callers can't tell apart from nothing to do.
bool onedrive_eigenes_laufwerk(const framework::App& app, CloudState& c, const std::string& remote) {
  if (remote.size() < 3 || !remote.starts_with("kv-")) return false;
  // The functions below take the name without its prefix and run it through
  // cloud_remote_name_check themselves: "kv-arbeit" is passed on as "arbeit".
  const std::string name = remote.substr(3);
  auto liste = onedrive_drives(app, name);
  if (!liste || !liste->aktiv_id.empty()) return false;
  auto it = std::find_if(liste->laufwerke.begin(), liste->laufwerke.end(), [](const auto& l) { return l.eigenes; });
  if (it == liste->laufwerke.end() || it->aktiv) return false;
  return onedrive_drive_set(app, c, name, it->id).has_value();
}

app::BefehlErgebnis cloud_onedrive_laufwerke(app::Befehlskontext& k) {
  auto name = k.arg<std::string>("name");
  if (!name) return std::unexpected(std::move(name).error());
  auto liste = onedrive_drives(k.app, *name);
  if (!liste) return std::unexpected(liste.error());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  // Keeps the list's order, so the page gets the own drive first.
  for (const auto& l : liste->laufwerke) out.push_back(onedrive_laufwerk_json(l));
  return app::ok(std::move(out));
}

app::BefehlErgebnis cloud_onedrive_laufwerk_setzen(app::Befehlskontext& k) {
  auto name = k.arg<std::string>("name");
  if (!name) return std::unexpected(std::move(name).error());
  auto id = k.arg<std::string>("id");
  if (!id) return std::unexpected(std::move(id).error());
  if (auto r = onedrive_drive_set(k.app, *k.state.cloud, *name, *id); !r) return std::unexpected(r.error());
  return app::ok();
}

}  // namespace kv::cloud
