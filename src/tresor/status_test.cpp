/*
 * Checks how keys are built and judged, and what the status says about a local vault file. The
 * first key test writes real files into a temporary folder, among them a FIFO and a link, while
 * the second puts its keys together in memory. Both compare error texts word for word, which is
 * why they set the language to German first. The status test points one holder at several paths
 * while locked, then places an open state in it and asks again.
 */
#include "tresor/status.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::tresor {
namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the content is in the file before
// a test reads it.
void schreiben(const fs::path& p, std::string_view inhalt) { std::ofstream(p, std::ios::binary) << inhalt; }

// Success gives an empty text, so a table row can state acceptance or the exact refusal in one
// field.
std::string fehlertext(const std::expected<TresorSchluessel, ApiFehler>& r) { return r ? "" : r.error().text; }

TEST(TresorSchluesselBauen, KeyFilesAndPasswordsAsTyped) {
  sprache_einstellen("de");
  testing::TempOrdner o;
  const fs::path leer = o.pfad() / "leer.key", gross = o.pfad() / "gross.key", genau = o.pfad() / "genau.key",
                 blank = o.pfad() / " blank.key";
  schreiben(leer, "");
  // One byte over the limit against exactly the limit in the next line: the first must be refused,
  // the second accepted.
  schreiben(gross, std::string(kSchluesseldateiMax + 1, 'x'));
  schreiben(genau, std::string(kSchluesseldateiMax, 'x'));
  schreiben(blank, "key");
  const fs::path fifo = o.pfad() / "fifo.key", verweis = o.pfad() / "verweis.key";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
  // Opening follows the link, so the check for a regular file sees the target and not the link.
  fs::create_symlink(blank, verweis);
  const std::string zu_gross = "Schlüsseldatei ist leer oder zu gross (max. 10 MB).";
  struct Fall {
    std::string master;
    std::optional<std::string> keyfile;
    std::string fehler;  // empty: accepted
  } faelle[] = {
      {"", "   ", "Bitte Master-Passwort und/oder Schlüsseldatei angeben."},
      {"", std::nullopt, "Bitte Master-Passwort und/oder Schlüsseldatei angeben."},
      {" ", "", ""},  // the password is never trimmed
      {"", leer.string(), zu_gross},
      {"", gross.string(), zu_gross},
      {"", genau.string(), ""},
      {"", blank.string(), ""},  // read with its leading blank
      {"pw", (o.pfad() / "weg.key").string(),
       "Die Schlüsseldatei „weg.key“ liegt nicht mehr an ihrem Ort (" + (o.pfad() / "weg.key").string() +
           "). Mit ✕ entfernen oder unter „🔍 Schlüssel suchen“ die richtige Datei finden."},
      {"pw", o.pfad().string(), "Schlüsseldatei „" + o.pfad().filename().string() + "“ nicht lesbar: Is a directory"},
      {"pw", fifo.string(), "Schlüsseldatei „fifo.key“ ist keine gewöhnliche Datei."},
      {"pw", verweis.string(), ""},  // a link to a regular file is followed
  };
  for (const auto& f : faelle) {
    // Names the failing row by its key file, since several rows share a password.
    SCOPED_TRACE(f.keyfile.value_or("(none)"));
    auto r = tresor_schluessel_bauen(f.master, f.keyfile);
    EXPECT_EQ(fehlertext(r), f.fehler);
    if (r) {
      EXPECT_EQ(r->master.view(), f.master);
    }
  }
  // Three bytes are the content "key", so the file enters the key as it is, with nothing added or
  // cut.
  EXPECT_EQ(tresor_schluessel_bauen("", blank.string())->keyfile->size(), 3u);
}

TEST(TresorSchluesselBauen, ANewKeyNeedsTenCharactersAndNoVaultAsKeyFile) {
  sprache_einstellen("de");
  // Bypasses tresor_schluessel_bauen, which would itself refuse an empty password without a key
  // file, so that case can reach the check under test.
  auto schluessel = [](std::string_view master, std::optional<std::string_view> datei) {
    TresorSchluessel s;
    s.master.assign(master);
    if (datei) s.keyfile.emplace(datei->begin(), datei->end());
    return s;
  };
  // The first four bytes are the signature in little-endian order; with four more the text has
  // just the length ist_kdbx asks for.
  const std::string kdbx_kopf("\x03\xd9\xa2\x9a\x67\xfb\x4b\xb5", 8);
  const std::string kurz = "Das Master-Passwort muss mindestens 10 Zeichen haben.";
  const std::string tresor = "Das ist eine Tresor-Datei (KeePass) – sie ändert sich bei jedem Speichern und taugt "
                             "nicht als Schlüsseldatei. Bitte eine eigene Schlüsseldatei wählen oder keine.";
  // Nine digits fail with and without a key file, while an empty password passes with one. The
  // vault signature is tested before the length, so "1" gets the vault message. Cut to seven
  // bytes, the same header counts as an ordinary key file.
  struct Fall {
    std::string master;
    std::optional<std::string> datei;
    std::string fehler;
  } faelle[] = {
      {"äääääääääää", std::nullopt, ""}, {"ääääääääää", std::nullopt, ""}, {"123456789", std::nullopt, kurz},
      {"123456789", "key", kurz},         {"", "key", ""},                   {"", std::nullopt, kurz},
      {"", kdbx_kopf, tresor},            {"1", kdbx_kopf, tresor},          {"", kdbx_kopf.substr(0, 7), ""},
  };
  for (const auto& f : faelle) {
    auto r = neuen_schluessel_pruefen(schluessel(f.master, f.datei));
    EXPECT_EQ(r ? "" : r.error().text, f.fehler) << f.master;
  }
  EXPECT_TRUE(ist_kdbx(kdbx::as_bytes(kdbx_kopf)));
  EXPECT_FALSE(ist_kdbx(kdbx::as_bytes(kdbx_kopf.substr(0, 7))));
}

TEST(TresorStatus, LocalFileVaultLockedAndOpen) {
  testing::TempOrdner o;
  TresorHalter h;
  h.datenordner = o.pfad();
  // Four bytes that are no vault: for a local path the status only asks whether a regular file is
  // there and does not look inside.
  std::ofstream(o.pfad() / "Da.kdbx") << "kdbx";
  fs::create_symlink(o.pfad() / "Da.kdbx", o.pfad() / "Verweis.kdbx");
  // The first two paths both lack the file, but only the second also lacks its folder, so only
  // there is lokal_fehlt expected.
  struct Fall {
    fs::path ort;
    bool exists, lokal_fehlt;
  } faelle[] = {
      {o.pfad() / "Tresor.kdbx", false, false},
      {o.pfad() / "kein-laufwerk" / "Tresor.kdbx", false, true},
      {o.pfad() / "Da.kdbx", true, false},
      {o.pfad() / "Verweis.kdbx", true, false},  // a picked link is followed
  };
  for (const auto& f : faelle) {
    h.ort = f.ort;
    auto j = tresor_status_json(tresor_status_ermitteln(h));
    // Comparing the dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(j.dump(), nlohmann::ordered_json({{"exists", f.exists}, {"open", false}, {"readonly", false},
                                                {"entries", 0}, {"path", f.ort.string()}, {"ort", "lokal"},
                                                {"lokalFehlt", f.lokal_fehlt}, {"ungespeichert", false},
                                                {"speicherVoll", false}, {"hinweis", nullptr}, {"unklar", false},
                                                {"mitSchluesseldatei", false}, {"schluesselIstTresor", false}})
                            .dump());
  }
  TresorOffen z;
  z.db = kdbx::test::sample_database();
  // Eight bytes beginning with the signature satisfy ist_kdbx, so this key file must be reported
  // as a vault.
  z.schluessel.keyfile.emplace(std::initializer_list<std::uint8_t>{0x03, 0xd9, 0xa2, 0x9a, 0, 0, 0, 0});
  z.hinweis = "Hallo";
  z.nur_lesen = true;
  // z is moved from here, so the entry count below is taken from the state inside the holder.
  h.zustand = std::move(z);
  // Asking for the status must not count as use of the vault, so this time has to be the same
  // afterwards.
  const auto vorher = h.letzte_aktivitaet;
  auto s = tresor_status_ermitteln(h);
  EXPECT_TRUE(s.exists && s.open && s.readonly && s.mit_schluesseldatei && s.schluessel_ist_tresor);
  EXPECT_EQ(s.entries, kdbx::count_entries(std::get<TresorOffen>(h.zustand).db.root));
  EXPECT_EQ(s.hinweis, "Hallo");
  EXPECT_EQ(h.letzte_aktivitaet, vorher);
}

}  // namespace
}  // namespace kv::tresor
