/*
 * Exercises the picker set, the checked opening and reading of files, the MIME type table and the
 * collecting of attachments against the size limits. The files are real ones in a temporary
 * folder, among them a link, a FIFO and large files made without writing their content. Expected
 * messages are the German ones.
 */
#include "mail/anhang_auswahl.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "mail/anhang_sammeln.hpp"
#include "mail/mime_typ.hpp"
#include "testing/hilfen.hpp"

namespace kv::mail {
namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the bytes are in the file when
// the helper returns. An existing file is emptied and rewritten in place.
void auswahl_datei(const fs::path& p, std::string_view inhalt) { std::ofstream(p, std::ios::binary) << inhalt; }

// A file of that many bytes without writing them.
void auswahl_datei_groesse(const fs::path& p, std::uint64_t groesse) {
  // The empty file is created first because truncate needs an existing one; it then extends the
  // file, and the added range reads as zero bytes.
  auswahl_datei(p, "");
  ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(groesse)), 0);
}

TEST(GewaehlteAnhaenge, PathsCompareByComponent) {
  struct Fall {
    const char* a;
    const char* b;
    bool gleich;
  };
  // Only repeated slashes, "." and a final slash are ignored. Letter case, a backslash, ".." and a
  // missing leading slash each make another path.
  const Fall faelle[] = {
      {"/home/u/a.txt", "//home///u/./a.txt", true},
      {"/home/u/docs", "/home/u/docs/", true},
      {"/home/u/a.txt", "/home/U/a.txt", false},
      {"/home/u\\a.txt", "/home/u/a.txt", false},
      {"/home/u/../u/a.txt", "/home/u/a.txt", false},
      {"home/u/a.txt", "/home/u/a.txt", false},
  };
  for (const auto& f : faelle) {
    GewaehlteAnhaenge g;
    g.einfuegen(f.a);
    EXPECT_EQ(g.enthaelt(f.b), f.gleich) << f.a << " / " << f.b;
    // Forgetting b must remove a exactly when both have the same key, so the last expectation is
    // the reverse of the first.
    const std::string weg[] = {f.b};
    g.vergessen(weg);
    EXPECT_EQ(g.enthaelt(f.a), !f.gleich) << f.a;
  }
}

TEST(AnhangPruefen, RegularFilesOnlyAndNothingBlocks) {
  testing::TempOrdner t;
  const auto d = t.pfad();
  auswahl_datei(d / "a.txt", "hallo");
  auswahl_datei(d / "leer", "");
  fs::create_symlink(d / "a.txt", d / "link.txt");
  fs::create_directory(d / "ordner");
  // No process writes to this FIFO, so a blocking open would hang the test here instead of failing
  // it.
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  struct Fall {
    fs::path pfad;
    std::optional<std::uint64_t> groesse;
    std::string meldung;
  };
  // An empty file is valid with size 0, which is why the size is an optional and not tested
  // against 0. The name ending in byte 0xFF is not valid UTF-8 and shows up as "anhang" in the
  // message.
  const Fall faelle[] = {
      {d / "a.txt", 5, ""},
      {d / "leer", 0, ""},
      {d / "link.txt", {}, "Anhang ist eine Verknüpfung – bitte die Datei selbst wählen: link.txt"},
      {d / "ordner", {}, "Anhang ist keine Datei: ordner"},
      {d / "fifo", {}, "Anhang ist keine Datei: fifo"},
      {"/dev/null", {}, "Anhang ist keine Datei: null"},
      {d / "fehlt", {}, "Anhang nicht lesbar: fehlt: No such file or directory"},
      {d / "a\xff", {}, "Anhang nicht lesbar: anhang: No such file or directory"},
  };
  for (const auto& f : faelle) {
    auto r = anhang_pruefen(f.pfad);
    if (f.groesse) {
      ASSERT_TRUE(r) << f.pfad << ": " << api_fehler_text(r.error());
      EXPECT_EQ(*r, *f.groesse);
    } else {
      ASSERT_FALSE(r) << f.pfad;
      EXPECT_EQ(r.error(), ApiFehler::other(f.meldung)) << f.pfad;
    }
  }
}

TEST(AnhangPruefen, AFileThatChangesAfterTheCheckIsNotRead) {
  testing::TempOrdner t;
  // The file is opened at 7 bytes and then rewritten under the open descriptor, once shorter with
  // 4 bytes and once longer with 23, so both directions of the size check are hit.
  for (const char* neu : {"kurz", "viel laenger als vorher"}) {
    const auto p = t.pfad() / "wechsel.txt";
    auswahl_datei(p, "anfangs");
    auto d = anhang_oeffnen(p);
    ASSERT_TRUE(d);
    auswahl_datei(p, neu);
    auto r = d->lesen();
    ASSERT_FALSE(r) << neu;
    EXPECT_EQ(r.error().text, "Anhang nicht lesbar: wechsel.txt: Die Datei hat sich seit der Prüfung geändert.");
  }
  // The descriptor keeps the checked file even when the path gets another.
  const auto p = t.pfad() / "getauscht.txt";
  auswahl_datei(p, "echt");
  auto d = anhang_oeffnen(p);
  ASSERT_TRUE(d);
  // Removing the path only takes away the name; the open descriptor keeps the old file alive, and
  // the link put in its place is not consulted.
  fs::remove(p);
  fs::create_symlink("/etc/hostname", p);
  EXPECT_EQ(d->lesen(), "echt");
}

TEST(MimeTypNachEndung, Table) {
  // The text after the last dot decides, regardless of letter case, so "foto.jpg.bak" is not an
  // image. A name without a dot is looked up as a whole: "pdf" matches, "README" does not.
  const std::pair<const char*, const char*> faelle[] = {
      {"Bericht.PDF", "application/pdf"},   {"foto.jpg.bak", "application/octet-stream"},
      {"README", "application/octet-stream"}, {"pdf", "application/pdf"},
      {"a.", "application/octet-stream"},   {"x.Docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"t.md", "text/plain"},               {"k.ics", "text/calendar"},
      {"a.7z", "application/x-7z-compressed"}, {"v.MP4", "video/mp4"},
  };
  for (const auto& [name, typ] : faelle) EXPECT_EQ(mime_typ_nach_endung(name), typ) << name;
}

TEST(AnhaengeSammeln, LimitsHoldToTheByte) {
  testing::TempOrdner t;
  GewaehlteAnhaenge g;
  // Creates the file and enters it in the picker set, since a path not in the set would be refused
  // before its size is looked at.
  auto anlegen = [&](const char* name, std::uint64_t groesse) {
    const auto p = (t.pfad() / name).string();
    auswahl_datei_groesse(p, groesse);
    g.einfuegen(p);
    return p;
  };
  // The sizes sit on the limits and one byte above: 25 MiB is 26214400 and 3 MiB is 3145728. With
  // 1 MiB, 1048576, the latter reaches the Graph total of 4194304 exactly.
  const std::string smtp_genau = anlegen("genau.bin", 26214400);
  const std::string smtp_mehr = anlegen("mehr.bin", 26214401);
  const std::string drei = anlegen("drei.bin", 3145728);
  const std::string drei_mehr = anlegen("drei1.bin", 3145729);
  const std::string eins = anlegen("eins.bin", 1048576);
  const std::string eins_mehr = anlegen("eins1.bin", 1048577);
  struct Fall {
    bool graph;
    std::vector<std::string> pfade;
    bool geht;
  };
  // In the last row the repeated file would come to 6291456 bytes and break the total if it were
  // counted twice.
  const Fall faelle[] = {
      {false, {smtp_genau}, true},    {false, {smtp_mehr}, false},       {false, {smtp_genau, eins}, false},
      {true, {drei}, true},           {true, {drei_mehr}, false},        {true, {drei, eins}, true},
      {true, {drei, eins_mehr}, false}, {true, {drei, drei}, true},       // a repeat is attached once
  };
  for (const auto& f : faelle) {
    auto r = lokale_anhaenge_sammeln(g, f.pfade, anhang_grenzen(f.graph));
    // Checked with EXPECT and followed by a branch, so one wrong row does not hide the rows after
    // it.
    EXPECT_EQ(r.has_value(), f.geht) << f.graph << " " << f.pfade.size();
    if (!r) {
      EXPECT_EQ(r.error().text, f.graph ? "Microsoft: Anhänge bis 3 MB je Datei und 4 MB gesamt – grössere bitte als "
                                          "Link teilen."
                                        : "Anhänge zusammen höchstens 25 MB.");
    }
  }
}

TEST(AnhaengeSammeln, OnlyPickedPathsInTheirOrderAndForwardedOnTop) {
  testing::TempOrdner t;
  GewaehlteAnhaenge g;
  const auto a = (t.pfad() / "a.pdf").string();
  const auto b = (t.pfad() / "b.txt").string();
  auswahl_datei(a, "AAA");
  auswahl_datei(b, "BB");
  g.einfuegen(a);
  g.einfuegen(b);
  // The third path is another spelling of the second and is dropped; the kept paths follow the
  // order of the call, not the order of picking.
  auto r = lokale_anhaenge_sammeln(g, std::vector<std::string>{b, a, t.pfad().string() + "//a.pdf"}, anhang_grenzen(false));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pfade, (std::vector<std::string>{b, a}));
  ASSERT_EQ(r->daten.size(), 2u);
  EXPECT_EQ(r->daten[0].name, "b.txt");
  EXPECT_EQ(r->daten[0].typ, "text/plain");
  EXPECT_EQ(r->daten[1].daten, "AAA");

  const auto fremd = (t.pfad() / "fremd.txt").string();
  auswahl_datei(fremd, "x");
  // One path from outside the picker fails the whole list, even though the first one is fine.
  auto nein = lokale_anhaenge_sammeln(g, std::vector<std::string>{a, fremd}, anhang_grenzen(false));
  ASSERT_FALSE(nein);
  EXPECT_EQ(nein.error().text, "Anhang wurde nicht über die Dateiauswahl gewählt: fremd.txt");

  // Forwarded attachments count on top of the local bytes (5 here).
  const auto grenzen = anhang_grenzen(true);
  // 5 local bytes plus 3145728 plus 1048571 make 4194304, which is just allowed; one byte more
  // fails.
  for (std::size_t letzter : {1048571u, 1048572u}) {
    std::vector<AnhangDaten> daten = r->daten;
    auto w = weitergeleitete_anfuegen(daten, {{"x.png", std::string(3145728, 'x')}, {"y", std::string(letzter, 'y')}}, grenzen);
    EXPECT_EQ(w.has_value(), letzter == 1048571u);
    // After a failure the vector still has its 2 local entries: nothing is appended unless the
    // whole set fits.
    EXPECT_EQ(daten.size(), w ? 4u : 2u);
    if (w) {
      EXPECT_EQ(daten[2].typ, "image/png");
    }
  }
}

}  // namespace
}  // namespace kv::mail
