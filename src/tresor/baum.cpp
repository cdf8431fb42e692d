/*
 * Flattens the open vault's group tree into two lists and turns them into JSON. Under the lock
 * tresor_baum only copies what it needs into plain strings; sorting the entries and building the
 * JSON happen after the lock is released. Groups are sorted among their siblings during the walk,
 * entries across the whole vault afterwards.
 */
#include "tresor/baum.hpp"

#include "tresor/feste_gruppen.hpp"
#include "tresor/kdbx/uuid.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/speichern.hpp"
#include "util/utf8.hpp"

namespace kv::tresor {
namespace {

struct BaumGruppe {
  std::string id, name;
  std::optional<std::string> parent;
  int depth = 0;
};

struct BaumEintrag {
  std::string id, group, title, username, url;
  kdbx::Time modified{};
};

// Writes a group before its children, so a parent stands ahead of its descendants in the list. The
// root has no parent and depth 0, its children depth 1.
void gruppen_laufen(const kdbx::Group& g, const std::optional<std::string>& parent, int depth,
                    std::vector<BaumGruppe>& out) {
  out.push_back({kdbx::uuid_to_text(g.uuid), g.name, parent, depth});
  // A copy, not a reference: the recursive calls append to out, which may move its elements.
  const std::string id = out.back().id;
  // Pointers are sorted in place of groups, so the vault's stored order stays untouched.
  std::vector<const kdbx::Group*> kinder;
  kinder.reserve(g.groups.size());
  for (const auto& k : g.groups) kinder.push_back(&k);
  nach_namen_sortieren(kinder, [](const kdbx::Group* k) -> std::string_view { return k->name; });
  for (const kdbx::Group* k : kinder) gruppen_laufen(*k, id, depth + 1, out);
}

// Collects in stored order, a group's own entries before those of its subgroups. As the later sort
// is stable, this order decides between equal titles.
void eintraege_sammeln(const kdbx::Group& g, std::vector<BaumEintrag>& out) {
  const std::string gid = kdbx::uuid_to_text(g.uuid);
  for (const auto& e : g.entries)
    out.push_back({kdbx::uuid_to_text(e.uuid), gid, std::string(e.value("Title")), std::string(e.value("UserName")),
                   std::string(e.value("URL")), e.times.last_modification});
  for (const auto& k : g.groups) eintraege_sammeln(k, out);
}

}  // namespace

// The result is compared bytewise, so "Ärger" follows "zebra": ä begins with byte C3, z is 7A.
std::string sortier_schluessel(std::string_view name) { return utf8::klein(name); }

nlohmann::ordered_json tresor_zeit_json(kdbx::Time t) {
  if (t == kdbx::Time{}) return nullptr;
  // The UTC count is relabelled as local time without conversion, so the computer's zone has no
  // influence.
  return zeit_fuer_seite(std::chrono::local_seconds{t.time_since_epoch()});  // shown as stored, in UTC
}

std::expected<nlohmann::ordered_json, ApiFehler> tresor_baum(TresorHalter& h) {
  std::vector<BaumGruppe> gruppen;
  std::vector<BaumEintrag> eintraege;
  std::optional<std::string> papierkorb;
  {
    std::lock_guard lock(h.mutex);
    const TresorOffen* z = offen(h.zustand);
    if (!z) return std::unexpected(tresor_gesperrt_fehler());
    gruppen_laufen(z->db.root, std::nullopt, 0, gruppen);
    eintraege_sammeln(z->db.root, eintraege);
    if (const kdbx::Group* korb = feste_gruppe(z->db.root, kPapierkorb)) papierkorb = kdbx::uuid_to_text(korb->uuid);
  }
  nach_namen_sortieren(eintraege, [](const BaumEintrag& e) -> std::string_view { return e.title; });

  nlohmann::ordered_json out;
  // The reference is good only until the next key is added to out, because ordered_json keeps its
  // members in a vector that may move. The groups are therefore finished before "entries" is
  // created.
  auto& g_json = out["groups"] = nlohmann::ordered_json::array();
  for (auto& g : gruppen)
    g_json.push_back({{"id", std::move(g.id)},
                      {"name", std::move(g.name)},
                      {"parent", g.parent ? nlohmann::ordered_json(std::move(*g.parent)) : nlohmann::ordered_json(nullptr)},
                      {"depth", g.depth}});
  auto& e_json = out["entries"] = nlohmann::ordered_json::array();
  for (auto& e : eintraege)
    e_json.push_back({{"id", std::move(e.id)},
                      {"group", std::move(e.group)},
                      {"title", std::move(e.title)},
                      {"username", std::move(e.username)},
                      {"url", std::move(e.url)},
                      {"modified", tresor_zeit_json(e.modified)}});
  out["papierkorb"] = papierkorb ? nlohmann::ordered_json(std::move(*papierkorb)) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace kv::tresor
