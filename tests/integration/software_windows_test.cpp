// The Windows road in-process: the uninstall-registry scan through a scripted
// PowerShell stand-in and its matching table, the installers through a
// scripted launcher (start, exit codes, refusal, hang), the portable ZIPs
// unpacked by our own code (hostile archives refused whole), and the update
// of one program with a checked copy already in the folder or a stale one.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <thread>

#include <zlib.h>

#include "download_hilfen.hpp"
#include "fake_dienst.hpp"
#include "basis/sprache.hpp"
#include "framework/headless.hpp"
#include "software/aktionen.hpp"
#include "software/installer.hpp"
#include "software/installiert.hpp"
#include "software/katalog_laden.hpp"
#include "software/pakete.hpp"
#include "software/portabel.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::software {
namespace {

namespace fs = std::filesystem;

void ausfuehrbar(const fs::path& p, const std::string& text) {
  ASSERT_TRUE(datei::atomar_schreiben(p, text));
  fs::permissions(p, fs::perms::owner_all);
}

// A Windows state over the fake service's catalogue and files.
struct Windows {
  // Declared first because dienst and app take their paths from it in their initialisers. Members
  // are destroyed in reverse, so the folder goes last, after both have finished with it.
  kv::testing::TempOrdner o;
  kvfake::FakeDienst dienst{o.pfad() / "dienst"};
  framework::HeadlessApp app{o.pfad() / "app"};
  std::shared_ptr<SoftwareZustand> z;
  explicit Windows(std::string katalog = "") {
    http::ClientKonfig k;
    // The client gets the fake service's own CA, so that service's certificate can be verified
    // over TLS.
    k.ca_datei = dienst.zertifikate().ca.string();
    auto lader = std::make_shared<lader::Lader>(&app, "software-fortschritt", *http::Client::bauen(k));
    z = software_zustand_bauen(&app, lader, System::Windows);
    // The address has to point at the fake service before the first katalog_setzen, which loads
    // the catalogue through it.
    z->katalog_adresse = dienst.basis() + "/client/software-katalog.json";
    z->standardordner = o.pfad() / "standard";
    // Just a path at this point: a test that installs something first writes its own launcher
    // script there with ausfuehrbar.
    z->einstellungen.starter = (o.pfad() / "starter").string();
    // Without a text no catalogue is loaded, which suits tests that hand their package or launcher
    // call over directly.
    if (!katalog.empty()) katalog_setzen(katalog);
  }
  // Publishes the text at the service and loads it from there, so the catalogue takes the real
  // download and parse road. It is a separate void method because gtest's ASSERT macros cannot be
  // used in a constructor.
  void katalog_setzen(const std::string& text) {
    dienst.client_datei("software-katalog.json", text);
    auto k = katalog_laden(*z, true);
    ASSERT_TRUE(k) << api_fehler_text(k.error());
  }
  // Turns the recorded events of one program into "state: message" strings, in recorded order. The
  // list covers the app's whole life, so tests with several runs look at back() for the latest
  // outcome.
  std::vector<std::string> aktionen(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : app.ereignisse())
      if (e.name == "software-aktion" && e.nutzlast["id"] == id)
        out.push_back(e.nutzlast["zustand"].get<std::string>() + ": " + e.nutzlast["meldung"].get<std::string>());
    return out;
  }
};

// Builds one catalogue entry as JSON text, with the id doubling as the name. The windows object
// goes in as given, so a test can leave out or spoil single fields. The version is the one that
// installed programs are compared with.
std::string programm(const std::string& id, const nlohmann::json& windows, const std::string& version = "2.0") {
  return nlohmann::json{{"id", id}, {"name", id}, {"kategorie", "k"}, {"version", version}, {"geprueft", true}, {"windows", windows}}
      .dump();
}
// Joins entries that are already JSON text, so they must not be dumped a second time, which would
// turn them into strings. The comma stands before every entry but the first, and an empty list
// gives an empty array.
std::string katalog(const std::vector<std::string>& programme) {
  std::string t = R"({"format":1,"erstellt":"x","programme":[)";
  for (std::size_t i = 0; i < programme.size(); ++i) t += (i ? "," : "") + programme[i];
  return t + "]}";
}

// Eight entries meet six rows. "code" also has a name pattern fitting the first row, yet its
// product code must win with the second. "stern" consists of bare wildcards and "wort" lacks them
// around a partial name, so neither may match.
TEST(SoftwareWindows, TheRegistryScanRunsItsScriptOnceAndMatchesByCodeThenByName) {
  Windows w(katalog({
      programm("code", {{"product_codes", {" {ABC-DEF} "}}, {"display_names", {"*zweiter*"}}}),
      programm("ohne", {{"product_codes", {"ABC-DEF"}}}),
      programm("name", {{"display_names", {"*", "", "*Werkzeug*"}}}),
      programm("stern", {{"display_names", {"*", "**"}}}),
      programm("wort", {{"display_names", {"werkzeug"}}}),
      programm("leer", {{"display_names", {"Leer*"}}}, "2.0"),
      programm("neu", {{"display_names", {"Neu"}}}, "2.1"),
      programm("gleich", {{"display_names", {"Gleich"}}}, "2.0"),
  }));
  const auto bin = w.o.pfad() / "powershell";
  ausfuehrbar(bin, "#!/bin/sh\nprintf '%s' \"$6\" > \"$0.skript\"\ncat \"$0.ausgabe\"\n");
  kv::testing::Umgebung ps("KORVANE_POWERSHELL", bin.string());
  // The rows carry the awkward cases: blanks around names, a version of one blank, a key in other
  // case than the catalogue's, two spellings of the current user's hive, missing fields, and an
  // unknown field that must be ignored.
  const std::string zeilen = R"J([
    {"DisplayName":"Ein zweiter Name","DisplayVersion":"1","PSChildName":"x","PSPath":"Microsoft.PowerShell.Core\\Registry::HKEY_LOCAL_MACHINE\\X"},
    {"DisplayName":" Das WERKZEUG (x64) ","DisplayVersion":" ","PSChildName":"{abc-def}","WindowsInstaller":0,
     "UninstallString":"MsiExec.exe /X{abc-def}","PSPath":"Microsoft.PowerShell.Core\\Registry::HKEY_CURRENT_USER\\Y"},
    {"DisplayName":"Das Werkzeug","PSChildName":"später","WindowsInstaller":1},
    {"DisplayName":"Leer","DisplayVersion":"","QuietUninstallString":" q "},
    {"DisplayName":"Neu","DisplayVersion":"2.0.9 (Build 7)","PSPath":"HKCU:\\x"},
    {"DisplayName":"Gleich","DisplayVersion":"2.0.0.0","unbekannt":[1]}
  ])J";
  ASSERT_TRUE(datei::atomar_schreiben(fs::path(bin.string() + ".ausgabe"), zeilen));
  auto liste = installierte_programme_lesen(*w.z, false);
  ASSERT_TRUE(liste) << api_fehler_text(liste.error());
  EXPECT_EQ(*datei::lesen(fs::path(bin.string() + ".skript")), REGISTRY_SKRIPT);
  // Pins the script's length after the encoding prefix, so an edit that changes the length fails
  // here even though the comparison above still holds.
  EXPECT_EQ(REGISTRY_SKRIPT.size() - std::string_view("[Console]::OutputEncoding=[Text.Encoding]::UTF8; ").size(), 691u);
  std::vector<std::string> ids;
  for (const auto& s : *liste) ids.push_back(s.id);
  // The result follows the order of the catalogue, not of the rows, and one row may serve several
  // entries: "code", "ohne" and "name" all come from the second row.
  EXPECT_EQ(ids, (std::vector<std::string>{"code", "ohne", "name", "leer", "neu", "gleich"}));
  const auto& code = (*liste)[0];
  // The name arrives trimmed, the blank version counts as none, and no update is offered. The
  // entry is an MSI although WindowsInstaller is 0.
  EXPECT_EQ(code, (SoftwareStatus{"code", std::nullopt, "Das WERKZEUG (x64)", "{abc-def}", true, true,
                                  "MsiExec.exe /X{abc-def}", std::nullopt, std::nullopt}));
  // The bare "*" and the empty pattern of this entry are passed over. Had "*" counted, the very
  // first row would have matched. "*Werkzeug*" ignores case and so takes the second row before the
  // third.
  EXPECT_EQ((*liste)[2].schluessel, "{abc-def}") << "the first row in scan order";
  EXPECT_EQ((*liste)[3].quietUninstall, "q");
  EXPECT_FALSE((*liste)[3].msi);
  // Of "2.0.9 (Build 7)" the numbers count: 2.0.9 is below the catalogue's 2.1, so 2.1 is offered.
  EXPECT_EQ((*liste)[4].update, "2.1");
  EXPECT_TRUE((*liste)[4].hkcu);
  EXPECT_EQ((*liste)[5].update, std::nullopt);
  // A second call within the minute answers from the cache; neu scans again.
  ASSERT_TRUE(datei::atomar_schreiben(fs::path(bin.string() + ".ausgabe"), "[]"));
  EXPECT_EQ(installierte_programme_lesen(*w.z, false)->size(), 6u);
  EXPECT_TRUE(installierte_programme_lesen(*w.z, true)->empty());
  // Output that is not an array of rows fails and is not cached.
  for (const char* falsch : {R"({"DisplayName":"x"})", R"([{"DisplayName":1}])", R"([{"PSPath":"a","PSPath":"b"}])", "[1]", "[] x"}) {
    ASSERT_TRUE(datei::atomar_schreiben(fs::path(bin.string() + ".ausgabe"), falsch));
    // The scan has to be forced, or a cached result could answer and hide the failure. Refused are
    // a single object, a name of the wrong type, a doubled key, a number as row, and text after
    // the array.
    auto r = installierte_programme_lesen(*w.z, true);
    ASSERT_FALSE(r) << falsch;
    EXPECT_TRUE(r.error().text.starts_with("Apps & Features: ")) << r.error().text;
  }
  ASSERT_TRUE(datei::atomar_schreiben(fs::path(bin.string() + ".ausgabe"), ""));
  // No output at all means no programs and is no error, unlike the malformed texts above.
  EXPECT_TRUE(installierte_programme_lesen(*w.z, true)->empty());
  // A PowerShell that cannot be started gets a different prefix from one whose output is unusable.
  kv::testing::Umgebung fehlt("KORVANE_POWERSHELL", (w.o.pfad() / "nicht-da").string());
  auto r = installierte_programme_lesen(*w.z, true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("PowerShell: ")) << r.error().text;
}

// The table fixes who supplies the switches and when rights are raised. Its msi row ignores the
// package's own switches and its user scope; for inno both count.
TEST(SoftwareWindows, InstallerCommandLinesByKind) {
  const fs::path p = "C:/d/p.exe";
  struct Fall {
    WindowsPaket w;
    bool update;
    InstallerAufruf erwartet;
  };
  // Blank switches count as none: "   " gives the inno defaults, while " /SILENT " is trimmed and
  // replaces them. The update flag adds the REINSTALL properties for msi but leaves nullsoft at
  // "/S". An exe without switches runs unelevated with the last flag set; with "/q" it runs
  // elevated.
  const Fall faelle[] = {
      {{.art = "msi", .scope = "user", .silent = "/x"}, true,
       {"msiexec.exe", "/i \"C:/d/p.exe\" /qn /norestart REINSTALL=ALL REINSTALLMODE=vomus", true, false}},
      {{.art = "wix"}, false, {"msiexec.exe", "/i \"C:/d/p.exe\" /qn /norestart", true, false}},
      {{.art = "inno", .silent = "   "}, false, {p, "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART", true, false}},
      {{.art = "inno", .scope = "user", .silent = " /SILENT "}, false, {p, "/SILENT", false, false}},
      {{.art = "burn"}, false, {p, "/quiet /norestart", true, false}},
      {{.art = "nullsoft"}, true, {p, "/S", true, false}},
      {{.art = "exe"}, false, {p, "", false, true}},
      {{.art = "exe", .silent = "/q"}, false, {p, "/q", true, false}},
  };
  for (const auto& f : faelle) EXPECT_EQ(installer_schalter(p, f.w, f.update), f.erwartet) << f.w.art;
}

// 3010 and 1641 are the Windows Installer codes for success with a restart, so they must not
// appear as errors.
TEST(SoftwareWindows, EveryInstallerExitCodeHasItsOutcome) {
  struct Fall {
    // Unsigned, because codes from 2147483648 upwards must be shown as they are: 4294967295 must
    // not turn into -1.
    std::uint32_t code;
    const char* text;  // none: success
  };
  const Fall faelle[] = {
      {0, nullptr}, {3010, nullptr}, {1641, nullptr}, {2, "Vom Benutzer abgebrochen."}, {1602, "Vom Benutzer abgebrochen."},
      {1618, "Gerade läuft eine andere Installation – bitte warten und erneut versuchen."},
      {1, "Installer meldete Code 1."}, {2147483648u, "Installer meldete Code 2147483648."},
      {4294967295u, "Installer meldete Code 4294967295."},
  };
  for (const auto& f : faelle) {
    auto r = exit_code_deuten(f.code);
    if (!f.text)
      EXPECT_TRUE(r) << f.code;
    else
      EXPECT_EQ(r ? std::string("ok") : r.error().text, f.text) << f.code;
  }
}

// The launcher speaks a small line protocol: "gestartet" once the program runs, then "code N" when
// it has ended. The scripts below leave out one part after another to reach the different
// outcomes.
TEST(SoftwareWindows, TheLauncherReportsStartAndCodeAndARefusalOrHangHasItsText) {
  Windows w;
  const fs::path starter = w.z->einstellungen.starter;
  // Puts a logging line before the given body. It appends, so the log read further down covers all
  // the calls in their order.
  auto skript = [&](const std::string& rumpf) {
    ausfuehrbar(starter, "#!/bin/sh\nprintf '%s|%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" \"$4\" >> \"$0.log\"\n" + rumpf);
  };
  const InstallerAufruf erhoeht{"/d/p.msi", "/i \"x y\"", true, false}, offen{"/d/p.exe", "", false, true};
  skript("echo gestartet\necho 'code 3010'\n");
  EXPECT_TRUE(installer_ausfuehren(*w.z, erhoeht));
  skript("echo gestartet\necho 'code 2147483649'\n");
  EXPECT_EQ(installer_ausfuehren(*w.z, offen).error().text, "Installer meldete Code 2147483649.");
  skript("echo gestartet\nexit 0\n");
  EXPECT_EQ(installer_ausfuehren(*w.z, offen).error().text, "Installer meldete Code 1.") << "no code: 1, as on Windows";
  skript("exit 0\n");
  // Without "gestartet" the program never ran, and the text depends on the call: an elevated start
  // was declined by the user, an ordinary one simply failed.
  EXPECT_EQ(installer_ausfuehren(*w.z, erhoeht).error().text, "Keine Administratorrechte – die Windows-Abfrage wurde abgelehnt.");
  EXPECT_EQ(installer_ausfuehren(*w.z, offen).error().text, "Programm konnte nicht gestartet werden.");
  // The elevation flag becomes the verb runas or open. An empty argument string is still passed as
  // an argument of its own; otherwise the 1 would move to third place and the log would show it
  // there.
  EXPECT_EQ(*datei::lesen(fs::path(starter.string() + ".log")),
            "runas|/d/p.msi|/i \"x y\"|0\nopen|/d/p.exe||1\nopen|/d/p.exe||1\nrunas|/d/p.msi|/i \"x y\"|0\nopen|/d/p.exe||1\n");
  // An installer that never ends: the wait gives up with the German text, also in English.
  w.z->einstellungen.installer_grenze = std::chrono::milliseconds(900);
  // With exec the sleep takes the shell's place, so the launched process itself is the one that
  // hangs, and its 30 seconds lie far beyond the 900 ms limit.
  skript("echo gestartet\nexec sleep 30\n");
  kv::sprache_einstellen("en");
  auto r = installer_ausfuehren(*w.z, offen);
  // Set back before the checks, since the language outlives this test and the other tests expect
  // German texts.
  kv::sprache_einstellen("de");
  EXPECT_EQ(r.error().text, "Warten beendet – das Programm läuft möglicherweise noch.");
}

// A ZIP written with libarchive: (name, content, type, link target).
struct Eintrag {
  std::string name, inhalt;
  unsigned typ = AE_IFREG;
  // Filled for links alone; an empty target means that no link is written.
  std::string ziel;
};
// Writes the entries unchecked, so names such as "../x" reach the archive as given. An existing
// file is replaced, which lets tests reuse one path. The returned bytes serve to compute the
// digest.
std::string zip_bauen(const fs::path& pfad, const std::vector<Eintrag>& eintraege) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_filename(a, pfad.c_str());
  for (const auto& e : eintraege) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    archive_entry_set_filetype(en, e.typ);
    archive_entry_set_perm(en, 0644);
    if (!e.ziel.empty()) archive_entry_set_symlink(en, e.ziel.c_str());
    // The size must be known before the header is written, as the data that follows is limited to
    // it.
    archive_entry_set_size(en, static_cast<la_int64_t>(e.inhalt.size()));
    archive_write_header(a, en);
    if (!e.inhalt.empty()) archive_write_data(a, e.inhalt.data(), e.inhalt.size());
    archive_entry_free(en);
  }
  // Closing writes the central directory, so the file may not be read back before this point.
  archive_write_close(a);
  archive_write_free(a);
  return *datei::lesen(pfad);
}

// A stored ZIP written byte by byte, for entries libarchive's writer will not
// make: the Unix mode of each entry goes into its external attributes.
void zip_roh(const fs::path& pfad, const std::vector<std::pair<std::string, std::uint32_t>>& eintraege) {
  // Local headers and central records grow side by side, because the format wants the whole
  // central directory behind the last entry.
  std::string aus, zentral;
  // ZIP numbers are little-endian: 0x0314 is written as the bytes 14 03. The 32-bit form writes
  // the low half first by the same rule.
  auto u16 = [](std::string& s, std::uint16_t v) { s += static_cast<char>(v & 0xff), s += static_cast<char>(v >> 8); };
  auto u32 = [&](std::string& s, std::uint32_t v) { u16(s, static_cast<std::uint16_t>(v & 0xffff)), u16(s, static_cast<std::uint16_t>(v >> 16)); };
  // The entries have no content, so one checksum, that of zero bytes, fits them all, and both
  // sizes stay 0.
  const std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
  for (const auto& [name, modus] : eintraege) {
    // Taken before the local header is appended, since the central record must point to that
    // header's first byte.
    const auto versatz = static_cast<std::uint32_t>(aus.size());
    // Version 20, no flags, method 0 for stored, time 0. The date 0x21 is 1 January 1980, the
    // earliest the format can express; a plain 0 would name month 0 and day 0.
    u32(aus, 0x04034b50), u16(aus, 20), u16(aus, 0), u16(aus, 0), u16(aus, 0), u16(aus, 0x21);
    u32(aus, crc), u32(aus, 0), u32(aus, 0), u16(aus, static_cast<std::uint16_t>(name.size())), u16(aus, 0);
    aus += name;
    // The high byte 3 in 0x0314 names Unix as the creating system. It tells readers to take a file
    // mode from the upper half of the external attributes.
    u32(zentral, 0x02014b50), u16(zentral, 0x0314), u16(zentral, 20), u16(zentral, 0), u16(zentral, 0), u16(zentral, 0);
    u16(zentral, 0x21), u32(zentral, crc), u32(zentral, 0), u32(zentral, 0), u16(zentral, static_cast<std::uint16_t>(name.size()));
    // The mode goes into the upper 16 bits: 020644 marks a character device, 0100644 a regular
    // file.
    u16(zentral, 0), u16(zentral, 0), u16(zentral, 0), u16(zentral, 0), u32(zentral, modus << 16), u32(zentral, versatz);
    zentral += name;
  }
  const auto start = static_cast<std::uint32_t>(aus.size());
  aus += zentral;
  // The end record gives the entry count twice, for this disk and in total, then the size and the
  // start of the central directory. Readers find the entries through these values.
  u32(aus, 0x06054b50), u16(aus, 0), u16(aus, 0), u16(aus, static_cast<std::uint16_t>(eintraege.size()));
  u16(aus, static_cast<std::uint16_t>(eintraege.size())), u32(aus, static_cast<std::uint32_t>(zentral.size())), u32(aus, start), u16(aus, 0);
  ASSERT_TRUE(datei::atomar_schreiben(pfad, aus));
}

TEST(SoftwareWindows, HostileZipsAreRefusedWholeAndLeaveNothing) {
  kv::testing::TempOrdner o;
  const auto ziel = o.pfad() / "pakete" / "prog";
  // Only the parent is made. The target itself must not exist yet, so that its absence after a
  // refusal means something.
  fs::create_directories(ziel.parent_path());
  struct Fall {
    const char* was;
    Eintrag boese;
  };
  const Fall faelle[] = {
      {"dot-dot", {"a/../../raus.txt", "x"}},
      {"absolute", {"/tmp/raus.txt", "x"}},
      {"symlink", {"link", "", AE_IFLNK, "/etc"}},
      {"device", {"geraet", "", AE_IFCHR}},
  };
  for (const auto& f : faelle) {
    const auto zip = o.pfad() / (std::string(f.was) + ".zip");
    // The bad entry stands between two good ones, so a refusal must also undo or prevent the
    // unpacking of the good one before it.
    if (f.boese.typ == AE_IFCHR)
      zip_roh(zip, {{"gut.txt", 0100644}, {f.boese.name, 020644}, {"danach.txt", 0100644}});
    else
      zip_bauen(zip, {{"gut.txt", "gut"}, f.boese, {"danach.txt", "x"}});
    auto r = zip_entpacken(zip, ziel);
    ASSERT_FALSE(r) << f.was;
    EXPECT_TRUE(r.error().starts_with("unsicherer Eintrag")) << r.error();
    EXPECT_FALSE(fs::exists(ziel)) << f.was;
    EXPECT_FALSE(fs::exists(o.pfad() / "raus.txt"));
    // "a/../../raus.txt" would climb from the target into this folder, so its being empty also
    // rules out that escape.
    EXPECT_EQ(std::distance(fs::directory_iterator(o.pfad() / "pakete"), fs::directory_iterator()), 0) << "no temporary folder";
  }
  // A good archive unpacks; a second one replaces everything in our folder.
  const auto gut = o.pfad() / "gut.zip";
  zip_bauen(gut, {{"ordner/", "", AE_IFDIR}, {"ordner/a.txt", "A"}, {"b.txt", "B"}});
  ASSERT_TRUE(zip_entpacken(gut, ziel));
  EXPECT_EQ(*datei::lesen(ziel / "ordner/a.txt"), "A");
  // The unpacker leaves its marker here; the foreign folder further down has none.
  EXPECT_TRUE(fs::exists(ziel / PORTABEL_MARKE));
  zip_bauen(gut, {{"c.txt", "C"}});
  fs::create_symlink(o.pfad() / "draussen", ziel / "verweis");
  fs::create_directories(o.pfad() / "draussen");
  ASSERT_TRUE(datei::atomar_schreiben(o.pfad() / "draussen" / "bleibt.txt", "1"));
  ASSERT_TRUE(zip_entpacken(gut, ziel));
  // The new archive has no b.txt, so the old one must be gone: contents are replaced, not merged.
  EXPECT_FALSE(fs::exists(ziel / "b.txt"));
  EXPECT_EQ(*datei::lesen(ziel / "c.txt"), "C");
  EXPECT_TRUE(fs::exists(o.pfad() / "draussen" / "bleibt.txt")) << "clearing does not follow links";
  // A hostile archive over our folder leaves it as it was.
  zip_bauen(gut, {{"../x", "x"}});
  ASSERT_FALSE(zip_entpacken(gut, ziel));
  EXPECT_EQ(*datei::lesen(ziel / "c.txt"), "C");
  // A folder that is not ours, the root and the home folder are never targets.
  const auto fremd = o.pfad() / "fremd";
  fs::create_directories(fremd);
  ASSERT_TRUE(datei::atomar_schreiben(fremd / "wichtig.txt", "w"));
  zip_bauen(gut, {{"c.txt", "C"}});
  EXPECT_FALSE(zip_entpacken(gut, fremd));
  EXPECT_TRUE(fs::exists(fremd / "wichtig.txt"));
  EXPECT_FALSE(zip_entpacken(gut, "/"));
  kv::testing::Umgebung home("HOME", fremd.string());
  EXPECT_FALSE(zip_entpacken(gut, fremd));
}

TEST(SoftwareWindows, PortableFolderNamesKeepOnlyTheSafeCharacters) {
  // The blank and the slash are dropped, not replaced, so "a b/c" becomes "abc" and the name stays
  // a single path component.
  EXPECT_EQ(portable_ordner("/o", "a b/c.D-e_f"), fs::path("/o/abc.D-e_f"));
  EXPECT_EQ(portable_ordner("/o", "/"), fs::path("/o/programm"));
  // Dots are allowed characters, yet ".." would name the parent folder, so it falls back to the
  // same name as an id with nothing left.
  EXPECT_EQ(portable_ordner("/o", ".."), fs::path("/o/programm"));
  WindowsPaket w{.datei = "p.ZIP", .art = "portable"};
  // The extension is compared without regard to case. A portable package that is no ZIP cannot be
  // installed, as the last check shows.
  EXPECT_TRUE(ist_portables_zip(w));
  EXPECT_TRUE(ist_installierbar(w));
  w.datei = "p.exe";
  EXPECT_FALSE(ist_installierbar(w));
}

TEST(SoftwareWindows, InstallingChecksTheFileAgainAndUnpacksAPortableZip) {
  Windows w;
  const auto ordner = w.o.pfad() / "pakete";
  fs::create_directories(ordner);
  const std::string zip = zip_bauen(ordner / "p.zip", {{"prog.exe", "MZ"}});
  WindowsPaket paket{.datei = "p.zip", .sha256 = kvtest::sha256(zip), .art = "portable"};
  // Catalogue digests may be written in capitals, so the comparison must ignore case.
  for (auto& c : paket.sha256) c = static_cast<char>(std::toupper(c));
  ASSERT_TRUE(paket_installieren(*w.z, "prog", "installieren", ordner, paket, false));
  EXPECT_EQ(*datei::lesen(ordner / "prog" / "prog.exe"), "MZ");
  EXPECT_EQ(w.aktionen("prog"), (std::vector<std::string>{"laeuft: Entpacke … (keine Administratorrechte nötig)", "fertig: Installiert."}));
  // A file whose digest differs goes, with its meta record.
  ASSERT_TRUE(datei::atomar_schreiben(ordner / "p.zip.korvane.json", "{}"));
  paket.sha256 = std::string(64, '0');
  auto r = paket_installieren(*w.z, "prog", "installieren", ordner, paket, false);
  EXPECT_EQ(r.error().text, "Prüfsumme stimmt nicht – Datei entfernt. Bitte erneut laden.");
  EXPECT_FALSE(fs::exists(ordner / "p.zip"));
  EXPECT_FALSE(fs::exists(ordner / "p.zip.korvane.json"));
  EXPECT_EQ(w.aktionen("prog").back(), "fehler: Prüfsumme stimmt nicht – Datei entfernt. Bitte erneut laden.");
  // A hostile ZIP keeps the outcome text of a failed extraction.
  const std::string boese = zip_bauen(ordner / "p.zip", {{"../x", "x"}});
  // The digest is made to fit the hostile file, so the check passes and the failure comes from the
  // unpacking itself.
  paket.sha256 = kvtest::sha256(boese);
  r = paket_installieren(*w.z, "prog", "installieren", ordner, paket, false);
  EXPECT_EQ(r.error().text, "Entpacken fehlgeschlagen: unsicherer Eintrag „../x“");
}

TEST(SoftwareWindows, AnUpdateReusesACheckedCopyAndDownloadsAStaleOneAfresh) {
  const std::string inhalt = "MSI-Inhalt";
  const std::string sha = kvtest::sha256(inhalt);
  Windows w;
  w.dienst.client_datei("p.msi", inhalt);
  const nlohmann::json paket = {{"datei", "p.msi"}, {"url", w.dienst.basis() + "/client/p.msi"}, {"sha256", sha},
                                {"art", "msi"}, {"groesse", inhalt.size()}};
  w.katalog_setzen(katalog({programm("p", paket, "3.0")}));
  const fs::path starter = w.z->einstellungen.starter;
  // Logs just the third argument, the installer's command line, and reports a successful end.
  ausfuehrbar(starter, "#!/bin/sh\necho \"$3\" >> \"$0.log\"\necho gestartet\necho 'code 0'\n");
  kv::testing::Umgebung ps("KORVANE_POWERSHELL", (w.o.pfad() / "keine-powershell").string());
  const auto ordner = w.o.pfad() / "pakete";
  fs::create_directories(ordner);
  // Lays down the package with its record. The content is right every time, so whether it is
  // reused depends on the record alone.
  auto meta = [&](bool geprueft, const std::string& version, const std::string& sha_text) {
    ASSERT_TRUE(datei::atomar_schreiben(ordner / "p.msi", inhalt));
    ASSERT_TRUE(datei::atomar_schreiben(
        ordner / "p.msi.korvane.json",
        nlohmann::json{{"datei", "p.msi"}, {"pfad", "x"}, {"groesse", 10}, {"id", "p"}, {"version", version},
                       {"sha256", sha_text}, {"geprueft", geprueft}}.dump()));
  };
  std::string gross = sha;
  for (auto& c : gross) c = static_cast<char>(std::toupper(c));
  // A copy is reused when it was verified, its version equals the catalogue's 3.0 and its digest
  // agrees, here again in capitals.
  meta(true, "3.0", gross);
  ASSERT_TRUE(programm_aktualisieren(*w.z, "p", ordner));
  EXPECT_EQ(w.dienst.anzahl("/client/p.msi"), 0u) << "a checked copy is not downloaded again";
  EXPECT_EQ(w.aktionen("p"), (std::vector<std::string>{"laeuft: Prüfe die Datei …",
                                                       "laeuft: Installiert … (Windows fragt nach Administratorrechten)",
                                                       "fertig: Installiert."}));
  // The failed scan counts as not installed: no reinstall switches.
  EXPECT_EQ(*datei::lesen(fs::path(starter.string() + ".log")), "/i \"" + (ordner / "p.msi").string() + "\" /qn /norestart\n");
  // Each case breaks one of these conditions: not verified, an older version, no digest. One break
  // is enough for a fresh download.
  for (auto [geprueft, version, s] : {std::tuple{false, "3.0", sha}, std::tuple{true, "2.9", sha}, std::tuple{true, "3.0", std::string()}}) {
    meta(geprueft, version, s);
    ASSERT_TRUE(datei::atomar_schreiben(ordner / "p.msi.part", "alt"));
    // The service keeps counting across the rounds, so the check is against the count before, not
    // against 1.
    const auto vorher = w.dienst.anzahl("/client/p.msi");
    ASSERT_TRUE(programm_aktualisieren(*w.z, "p", ordner));
    EXPECT_EQ(w.dienst.anzahl("/client/p.msi"), vorher + 1);
    EXPECT_EQ(*datei::lesen(ordner / "p.msi"), inhalt);
    EXPECT_FALSE(fs::exists(ordner / "p.msi.part"));
    for (const auto& m : w.dienst.mitschnitt()) {
      if (m.pfad == "/client/p.msi") {
        EXPECT_EQ(m.kopf.count("range"), 0u) << "the stale part file went first";
      }
    }
  }
  // A missing package file with a part file: the part file stays and is continued.
  fs::remove(ordner / "p.msi");
  ASSERT_TRUE(datei::atomar_schreiben(ordner / "p.msi.part", inhalt.substr(0, 4)));
  // Clears the requests of the rounds above, so that the count of 1 and back() speak of the
  // continued download.
  w.dienst.mitschnitt_leeren();
  ASSERT_TRUE(programm_aktualisieren(*w.z, "p", ordner));
  ASSERT_EQ(w.dienst.anzahl("/client/p.msi"), 1u);
  // Four of the ten bytes are already there, so the request asks for everything from offset 4.
  EXPECT_EQ(w.dienst.mitschnitt().back().kopf.find("range")->second, "bytes=4-");
  // Refusals before anything runs.
  w.katalog_setzen(katalog({programm("p", paket, "3.0"), programm("kurz", {{"datei", "k.msi"}, {"url", "https://x/k"},
                                                                           {"sha256", std::string(63, 'a')}, {"art", "msi"}}),
                            programm("http", {{"datei", "k.msi"}, {"url", "http://x/k"}, {"sha256", sha}, {"art", "msi"}}),
                            programm("pexe", {{"datei", "k.exe"}, {"url", "https://x/k"}, {"sha256", sha}, {"art", "portable"}})}));
  // This digest has 63 characters instead of 64. The next entry is complete but has an http
  // address, which is refused with the same text.
  EXPECT_EQ(programm_aktualisieren(*w.z, "kurz", ordner).error().text, "Katalogeintrag unvollständig.");
  EXPECT_EQ(programm_aktualisieren(*w.z, "http", ordner).error().text, "Katalogeintrag unvollständig.");
  EXPECT_EQ(programm_aktualisieren(*w.z, "pexe", ordner).error().text,
            "Läuft ohne Installation – bitte über „📂 Öffnen“ von Hand erneuern.");
  EXPECT_EQ(w.aktionen("pexe").back(), "fehler: Läuft ohne Installation – bitte über „📂 Öffnen“ von Hand erneuern.");
  // Marks the program as busy by hand. This comes last, since any later update of "p" would be
  // refused as well.
  aktion_setzen(*w.z, "p", "installieren", "laeuft", "…");
  EXPECT_EQ(programm_aktualisieren(*w.z, "p", ordner).error().text, "Läuft bereits.");
}

TEST(SoftwareWindows, RemovalCommandsFromTheRegistryEntry) {
  auto aufruf = [](SoftwareStatus s) { return deinstallation_aufruf(s); };
  // For an MSI the command is built from the key: the registered "/I" is not used, and "/x" with
  // the quiet switches takes its place.
  SoftwareStatus msi{.id = "a", .schluessel = "{AB-1}", .msi = true, .uninstall = "MsiExec.exe /I{AB-1}"};
  EXPECT_EQ(*aufruf(msi), (InstallerAufruf{"msiexec.exe", "/x {AB-1} /qn /norestart", true, false}));
  // The quotes around the path are removed and the silent Inno switches added. An entry from the
  // current user's hive is removed without elevation.
  SoftwareStatus inno{.id = "b", .schluessel = "B_is1", .hkcu = true, .uninstall = "\"C:\\P\\unins000.exe\""};
  EXPECT_EQ(*aufruf(inno), (InstallerAufruf{"C:\\P\\unins000.exe", "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART", false, false}));
  // The quiet command is preferred over the ordinary one and split into program and arguments,
  // with no switches added.
  SoftwareStatus still{.id = "c", .schluessel = "C", .uninstall = "x.exe", .quietUninstall = "C:\\P\\u.exe /S"};
  EXPECT_EQ(*aufruf(still), (InstallerAufruf{"C:\\P\\u.exe", "/S", true, false}));
  SoftwareStatus ohne{.id = "d", .schluessel = "D"};
  EXPECT_EQ(aufruf(ohne).error().text,
            "Für dieses Programm ist kein Deinstallationsbefehl hinterlegt – bitte über Apps & Features entfernen.");
}

}  // namespace
}  // namespace kv::software
