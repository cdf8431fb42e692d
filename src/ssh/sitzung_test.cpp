// The connect's checks before any network work, and the reader's end that
// leaves a newer record of the same id alone.
#include "ssh/sitzung.hpp"

#include <gtest/gtest.h>

namespace kv::ssh {
namespace {

// Runs the connect once per row with a single bad field. Each row must come back with its own
// text, register no session, and leave connection parameters behind only if the id and the name
// were accepted.
TEST(SshAufbauen, BadInputFailsBeforeAnyNetworkWork) {
  struct Fall {
    std::string id;
    // Unset means no name was given, which the rows failing on a later field rely on. A name that
    // is set but empty is refused, so {} and "" are different inputs here.
    std::optional<std::string> bleibend;
    std::string host;
    std::string benutzer;
    std::string fehler;
  };
  // Passes the id check, so the rows using it can only fail on the field they spoil.
  const std::string ok = "sitzung-1";
  const std::vector<Fall> faelle = {
      {"abcdefg", {}, "h", "u", "Ungültige Sitzung."},
      {std::string(65, 'a'), {}, "h", "u", "Ungültige Sitzung."},
      {"abc_defgh", {}, "h", "u", "Ungültige Sitzung."},
      {ok, "", "h", "u", "Ungültiger Sitzungsname."},
      {ok, std::string(33, 'a'), "h", "u", "Ungültiger Sitzungsname."},
      {ok, "a.b", "h", "u", "Ungültiger Sitzungsname."},
      {ok, {}, " a b ", "u", "Bitte eine gültige Adresse angeben."},
      {ok, {}, "a/b", "u", "Bitte eine gültige Adresse angeben."},
      {ok, {}, "", "u", "Bitte eine gültige Adresse angeben."},
      {ok, {}, "[]", "u", "Bitte eine gültige Adresse angeben."},
      {ok, {}, "a\u3000b", "u", "Bitte eine gültige Adresse angeben."},
      {ok, {}, std::string(254, 'a'), "u", "Bitte eine gültige Adresse angeben."},
      {ok, {}, "h", "   ", "Bitte einen Benutzernamen angeben."},
      {ok, {}, "ct:", "u", "Ungültige Container-Kennung."},
      {ok, {}, "ct:" + std::string(41, 'a'), "u", "Ungültige Container-Kennung."},
      {ok, {}, "ct:box1", "u", "Container-Verbindung ohne Anmeldung."},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.id + " / " + f.host + " / " + f.benutzer);
    // Built anew for each row. With a shared state, parameters saved under "sitzung-1" by one row
    // would still be there when the next row looks.
    auto z = std::make_shared<SshZustand>();
    SshVerbindungsdaten d;
    d.host = f.host;
    d.benutzer = f.benutzer;
    auto r = ssh_sitzung_aufbauen(z, f.id, d, f.bleibend, nullptr, 80, 24);
    // Ends the test at the first unexpected success, because reading r.error() is valid only on a
    // failed result.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, f.fehler);
    std::lock_guard lock(z->sitzungen_mutex);
    EXPECT_TRUE(z->sitzungen.empty());
    // The parameters stay saved once the id and name passed.
    std::lock_guard daten_lock(z->verbindungsdaten_mutex);
    // Tells the two early checks apart by their text. The first prefix needs the word "Sitzung"
    // because "Ungültige Container-Kennung." starts the same way but comes from a later check,
    // after the parameters were saved.
    const bool vor_dem_speichern = f.fehler.starts_with("Ungültige Sitzung") || f.fehler.starts_with("Ungültiger");
    EXPECT_EQ(z->verbindungsdaten.contains(f.id), !vor_dem_speichern);
  }
}

// Two records compete for one id, and the record's address decides which reader may remove it. The
// id alone would let a late reader of the old connection tear down the new one.
TEST(SshAufbauen, AReaderRemovesOnlyItsOwnRecord) {
  SshZustand z;
  auto alte = std::make_shared<SshSitzung>();
  auto neue = std::make_shared<SshSitzung>();
  int gestoppt = 0;
  // Stands in for a running tunnel, so the counter shows how often removing the record stops it.
  neue->tunnel[8080].abbrechen = [&] { ++gestoppt; };
  z.sitzungen["sitzung-1"] = neue;
  EXPECT_FALSE(eigene_sitzung_austragen(z, "sitzung-1", alte.get()));
  EXPECT_EQ(z.sitzungen.at("sitzung-1"), neue);
  EXPECT_EQ(gestoppt, 0);
  // The registered record's own pointer removes it, stops its tunnel exactly once and empties its
  // table. The local shared_ptr keeps the record alive, so the table can still be read below.
  EXPECT_TRUE(eigene_sitzung_austragen(z, "sitzung-1", neue.get()));
  EXPECT_TRUE(z.sitzungen.empty());
  EXPECT_EQ(gestoppt, 1);
  EXPECT_TRUE(neue->tunnel.empty());
}

}  // namespace
}  // namespace kv::ssh
