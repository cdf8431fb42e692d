#pragma once
// The entry services against the fake service: a vault put on the server and
// opened through the unlock command, and what keepassxc-cli then reads from
// the server's file (values, protection flags, history, groups).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <pugixml.hpp>

#include "basis/sprache.hpp"
#include "tresor/entsperren.hpp"
#include "tresor/kdbx/codec.hpp"
#include "tresor/speichern.hpp"
#include "tresor_hilfen.hpp"

namespace kvtest {

namespace kdbx = kv::tresor::kdbx;

struct KxFeld {
  std::string wert;
  bool geschuetzt = false;
  bool operator==(const KxFeld&) const = default;
};

// One entry as keepassxc-cli exports it.
struct KxEintrag {
  std::string gruppe;  // the name of the group that holds it
  std::map<std::string, KxFeld> felder;
  std::vector<std::map<std::string, KxFeld>> historie;  // oldest first
  std::string wert(const std::string& name) const {
    auto it = felder.find(name);
    return it == felder.end() ? "<fehlt>" : it->second.wert;
  }
};

inline std::map<std::string, KxFeld> kx_felder(const pugi::xml_node& eintrag) {
  std::map<std::string, KxFeld> out;
  for (auto s : eintrag.children("String")) {
    auto v = s.child("Value");
    out[s.child_value("Key")] = {v.child_value(), v.attribute("ProtectInMemory").as_bool()};
  }
  return out;
}

inline void kx_gruppe_lesen(const pugi::xml_node& gruppe, std::map<std::string, KxEintrag>& out) {
  for (auto e : gruppe.children("Entry")) {
    auto bytes = kdbx::base64_decode(e.child_value("UUID"));
    auto uuid = bytes ? kdbx::uuid_from_bytes(kdbx::ByteView(bytes->data(), bytes->size())) : std::nullopt;
    KxEintrag k{gruppe.child_value("Name"), kx_felder(e), {}};
    for (auto h : e.child("History").children("Entry")) k.historie.push_back(kx_felder(h));
    out[uuid ? kdbx::uuid_to_text(*uuid) : "?"] = std::move(k);
  }
  for (auto g : gruppe.children("Group")) kx_gruppe_lesen(g, out);
}

struct KxDatei {
  std::vector<std::string> wurzelgruppen;  // the root's child groups, in order
  std::map<std::string, KxEintrag> eintraege;  // by entry id
  const KxEintrag& operator[](const std::string& id) const {
    static const KxEintrag fehlt{"<fehlt>", {}, {}};
    auto it = eintraege.find(id);
    return it == eintraege.end() ? fehlt : it->second;
  }
};

// A vault file's bytes as keepassxc-cli exports them (master "Master Passwort 1").
inline KxDatei kx_lesen(std::string_view bytes, const fs::path& ordner) {
  const fs::path datei = ordner / "export.kdbx";
  std::ofstream(datei, std::ios::binary | std::ios::trunc) << bytes;
  auto r = kv::testing::run({"keepassxc-cli", "export", "-q", "-f", "xml", datei.string()}, "Master Passwort 1\n", ordner);
  EXPECT_EQ(r.status, 0) << "keepassxc-cli (install: apt-get install keepassxc): " << r.err;
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(r.out.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));  // values of blanks
  KxDatei out;
  auto wurzel = doc.child("KeePassFile").child("Root").child("Group");
  for (auto g : wurzel.children("Group")) out.wurzelgruppen.push_back(g.child_value("Name"));
  kx_gruppe_lesen(wurzel, out.eintraege);
  return out;
}

// One per test: the service address is read once per process.
struct DienstTresor : TresorUmgebung {
  // An empty vault (tiny key derivation) with what `fuellen` adds, saved to
  // the server and opened through the unlock command.
  template <class F>
  explicit DienstTresor(F fuellen) {
    kv::sprache_einstellen("de");
    kdbx::Database db = kdbx::new_database("Root", kdbx::test::at(1600000000));
    db.settings.kdf = kdbx::test::tiny_kdf();
    fuellen(db);
    oeffnen(std::move(db));
    EXPECT_EQ(fehler(kv::tresor::tresor_speichern(h)), "");
    h.sperren();
    entsperren();
  }
  DienstTresor() : DienstTresor([](kdbx::Database&) {}) {}

  void entsperren() {
    auto r = kv::tresor::tresor_oeffnen(h, "Master Passwort 1", std::nullopt);
    ASSERT_TRUE(r) << r.error().text;
  }
  // Opened from the local copy while the service cannot be reached: read-only.
  void offline_entsperren() {
    h.sperren();
    abmelden();
    entsperren();
    ASSERT_TRUE(z().nur_lesen);
  }

  // The server's vault file as keepassxc-cli exports it.
  KxDatei keepassxc() { return kx_lesen(server().value_or(""), ordner.pfad()); }
};

inline kdbx::Group& gruppe_in(kdbx::Group& eltern, std::string name) {
  return kdbx::create_group(eltern, std::move(name), kdbx::test::at(1600000000));
}

// An entry with these fields (all plain), its id as text.
inline std::string eintrag_in(kdbx::Group& g, std::initializer_list<std::pair<std::string_view, std::string_view>> felder) {
  auto& e = kdbx::create_entry(g, kdbx::test::at(1600000000));
  for (auto [k, v] : felder) kdbx::set_field(e, k, v, false);
  return kdbx::uuid_to_text(e.uuid);
}

inline std::string fehlertext(const kv::ApiFehler& f) { return kv::api_fehler_text(f); }

// The error text of a service call, empty on success.
template <class T>
std::string dienst_fehler(const std::expected<T, kv::ApiFehler>& r) {
  return r ? "" : fehlertext(r.error());
}

}  // namespace kvtest
