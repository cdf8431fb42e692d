/*
 * Takes snapshots of the entries' "otp" texts, keyed by UUID, and compares them to stop a save or
 * a merge that would drop some. Both collectors run through sammeln and differ only in the
 * function applied to the text. Each check gathers the titles of lost entries and succeeds when
 * there are none. ist_sicherheitsstopp recognises the resulting errors by words in their text, so
 * messages and search words must change together.
 */
#include "tresor/sicherheitsstopp.hpp"

#include <string>
#include <vector>

#include "tresor/feste_gruppen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "util/leerraum.hpp"

namespace kv::tresor {
namespace {

template <class Wert>
OtpStand sammeln(const kdbx::Database& db, Wert wert) {
  OtpStand stand;
  const kdbx::Group* papierkorb = feste_gruppe(db.root, kPapierkorb);
  kdbx::for_each_entry(db.root, [&](const kdbx::Group& gruppe, const kdbx::Entry& e) {
    // Without a trash group nothing is left out.
    if (papierkorb && gruppe.uuid == papierkorb->uuid) return;
    const kdbx::Field* f = e.field("otp");
    if (!f) return;
    std::string_view text = wert(f->value.view());
    // The view points into the database's own text, so it is copied; the snapshot can then outlive
    // later changes to the entry.
    if (!text.empty()) stand.emplace(e.uuid, std::string(text));
  });
  return stand;
}

// An entry moved to the trash is still found and named; "?" stands for one that was deleted or has
// no title.
std::string titel_oder_fragezeichen(const kdbx::Database& db, const kdbx::Uuid& id) {
  const kdbx::Entry* e = kdbx::find_entry(db.root, id);
  if (!e) return "?";
  const kdbx::Field* t = e->field("Title");
  return t ? std::string(t->value.view()) : std::string("?");
}

std::string verbinden(const std::vector<std::string>& namen) {
  std::string out;
  for (std::size_t i = 0; i < namen.size(); ++i) out += (i ? ", " : "") + namen[i];
  return out;
}

}  // namespace

OtpStand otp_schluessel_sammeln(const kdbx::Database& db) {
  return sammeln(db, [](std::string_view t) { return t; });
}

OtpStand otp_schluessel_sammeln_getrimmt(const kdbx::Database& db) {
  return sammeln(db, [](std::string_view t) { return leerraum::unicode_trimmen(t); });
}

std::expected<void, ApiFehler> sicherheitsstopp_pruefen(const OtpStand& aufgezeichnet, const kdbx::Database& d) {
  const OtpStand jetzt = otp_schluessel_sammeln(d);
  std::vector<std::string> verloren;
  for (const auto& [id, schluessel] : aufgezeichnet) {
    auto it = jetzt.find(id);
    // The comparison is exact, so an edited key counts as lost, as does one whose entry now lies
    // directly in the trash.
    if (it == jetzt.end() || it->second != schluessel) verloren.push_back(titel_oder_fragezeichen(d, id));
  }
  if (verloren.empty()) return {};
  const std::string namen = verbinden(verloren);
  return std::unexpected(ApiFehler::other(
      "Sicherheitsstopp – nichts gespeichert: Dabei wären 2FA-Schlüssel verloren gegangen (" + namen +
          "). Bitte den Tresor sperren, neu öffnen und dem Support melden.",
      "Safety stop – nothing saved: 2FA keys would have been lost (" + namen +
          "). Please lock the vault, open it again and tell support."));
}

bool ist_sicherheitsstopp(const ApiFehler& fehler) {
  return fehler.art == ApiFehler::Art::Other &&
         (fehler.text.find("Sicherheitsstopp") != std::string::npos || fehler.text.find("Safety stop") != std::string::npos);
}

std::expected<void, ApiFehler> sicherheitsstopp_abgleich(const kdbx::Database& l, const kdbx::Database& s,
                                                         const kdbx::Database& m) {
  const OtpStand a = otp_schluessel_sammeln(l), b = otp_schluessel_sammeln(s), d = otp_schluessel_sammeln(m);
  std::vector<std::string> verloren;
  // Only presence counts, so a differing text passes, and so does a key that one side had already
  // removed. Titles come from l, since m may no longer hold the entry.
  for (const auto& [id, schluessel] : a)
    if (b.contains(id) && !d.contains(id)) verloren.push_back(titel_oder_fragezeichen(l, id));
  if (verloren.empty()) return {};
  const std::string namen = verbinden(verloren);
  return std::unexpected(ApiFehler::other(
      "Sicherheitsstopp beim Abgleich – nichts gespeichert: 2FA-Schlüssel wären verloren gegangen (" + namen +
          "). Bitte dem Support melden.",
      "Safety stop while syncing – nothing saved: 2FA keys would have been lost (" + namen +
          "). Please tell support."));
}

}  // namespace kv::tresor
