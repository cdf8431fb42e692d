// The server view of a pair: a full listing of its folder, or single
// folders listed once, looked up without regard to ASCII case.
#include "sync/pass_intern.hpp"

#include "api/persoenlich.hpp"
#include "util/ergebnis.hpp"

namespace kv::sync {

using pass_intern::name_von;
using pass_intern::ordner_von;

RemoteFile remote_file(const api::DirEntry& e) {
  return {e.size, e.lastModified ? std::optional<ServerZeit>(ServerZeit(*e.lastModified)) : std::nullopt, e.name};
}

// A folder that does not exist on the server counts as empty, so a pair whose remote folder has
// yet to be created is no error. Other errors are passed on.
std::expected<std::vector<api::DirEntry>, ApiFehler> sync_list_folder(api::ApiSitzung& s, const std::string& pfad) {
  auto r = api::verzeichnis_listen(s, pfad);
  if (!r && r.error().art == ApiFehler::Art::NotFound) return std::vector<api::DirEntry>{};
  return r;
}

// Walks the tree with a stack of relative paths instead of recursion. Paths keep the server's
// spelling for the listing calls; only the keys of the map are folded. The map is built aside and
// replaces voll_ after the last folder, so a half-built view is never looked up.
std::expected<void, ApiFehler> RemoteIndex::voll_bauen(api::ApiSitzung& s) {
  std::unordered_map<std::string, RemoteFile> m;
  std::vector<std::string> stapel{""};
  while (!stapel.empty()) {
    const std::string rel = std::move(stapel.back());
    stapel.pop_back();
    KV_TRY_ASSIGN(auto liste, sync_list_folder(s, pfad_von(rel)));
    for (const auto& e : liste) {
      if (rel.empty() && root_ == api::PERSO_WURZEL && e.name == "_Papierkorb") continue;
      const std::string pfad = rel.empty() ? e.name : rel + "/" + e.name;
      if (e.isDir)
        stapel.push_back(pfad);
      else
        m[falten(pfad)] = remote_file(e);
    }
  }
  voll_ = std::move(m);
  return {};
}

// With a full view, null means there is no such file. Without one it can also mean that the folder
// has not been listed yet, which lookup takes care of first.
RemoteFile* RemoteIndex::finden(const std::string& rel) {
  if (voll_) {
    auto it = voll_->find(falten(rel));
    return it == voll_->end() ? nullptr : &it->second;
  }
  auto it = cache_.find(falten(ordner_von(rel)));
  if (it == cache_.end()) return nullptr;
  auto d = it->second.find(falten(name_von(rel)));
  return d == it->second.end() ? nullptr : &d->second;
}

std::expected<std::optional<RemoteFile>, ApiFehler> RemoteIndex::lookup(api::ApiSitzung& s, const std::string& rel) {
  if (!voll_) {
    const std::string ordner = ordner_von(rel);
    if (!cache_.contains(falten(ordner))) {
      KV_TRY_ASSIGN(auto liste, sync_list_folder(s, pfad_von(ordner)));
      std::unordered_map<std::string, RemoteFile> dateien;
      for (const auto& e : liste)
        if (!e.isDir) dateien[falten(e.name)] = remote_file(e);
      // Stored even when empty, so further lookups in a missing folder cost no request.
      cache_.emplace(falten(ordner), std::move(dateien));
    }
  }
  const RemoteFile* f = finden(rel);
  return f ? std::optional<RemoteFile>(*f) : std::nullopt;
}

// Changes only the spelling of a known entry; its key is folded and stays the same for a change of
// ASCII case.
void RemoteIndex::name_setzen(const std::string& rel) {
  if (RemoteFile* f = finden(rel)) f->name = name_von(rel);
}

// Without a full view the next lookup in this folder lists it afresh; voll_ is left as it is.
void RemoteIndex::ordner_vergessen(const std::string& ordner) { cache_.erase(falten(ordner)); }

}  // namespace kv::sync
