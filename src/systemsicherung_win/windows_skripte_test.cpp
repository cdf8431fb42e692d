/*
 * Checks the two script texts, the reader of the layout output, the test of an ID's form and the
 * two functions that run PowerShell. The first tests call the pure functions directly with literal
 * input. The WindowsLauf tests go through the real runner but point it at a shell script in a
 * temporary folder, so they need no Windows. They steer that script with files beside it and read
 * back what it was given, and they watch schatten.txt for the record of the shadow copy.
 */
#include "systemsicherung_win/windows_skripte.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "systemsicherung_win/ordner.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::systemsicherung_win {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view VORSPANN = "[Console]::OutputEncoding=[Text.Encoding]::UTF8; ";

// Pins the scripts character by character, so an edit to either one has to be repeated here. The
// literals break at other places than in the source, which does not matter: the compiler joins
// adjacent literals, and only the joined text is compared.
TEST(WindowsSkripte, TheScriptsAreExactlyTheseTexts) {
  EXPECT_EQ(LAGE_SKRIPT,
            "$ErrorActionPreference='Stop'; $c = $env:SystemDrive.TrimEnd(':'); $p = Get-Partition -DriveLetter $c; "
            "$d = Get-Disk -Number $p.DiskNumber; $t = @(Get-Partition -DiskNumber $d.Number | ForEach-Object { "
            "[pscustomobject]@{ nr = [uint32]$_.PartitionNumber; start = [uint64]$_.Offset; laenge = [uint64]$_.Size; "
            "gpt = [string]$_.GptType; mbr = [string]$_.MbrType; guid = [string]$_.Guid; aktiv = [bool]$_.IsActive; "
            "laufwerk = ([string]$_.DriveLetter).Trim([char]0) } }); $b = $false; try { $v = Get-BitLockerVolume "
            "-MountPoint ($c + ':') -ErrorAction Stop; $b = [string]$v.ProtectionStatus -eq 'On' } catch { $b = $false }; "
            "$os = (Get-CimInstance Win32_OperatingSystem); $r = Invoke-CimMethod -ClassName Win32_ShadowCopy -MethodName "
            "Create -Arguments @{ Volume = ($c + ':\\'); Context = 'ClientAccessible' }; if ($r.ReturnValue -ne 0) { throw "
            "('Windows konnte keine Schattenkopie erstellen (Code ' + $r.ReturnValue + ').') }; $s = Get-CimInstance "
            "Win32_ShadowCopy | Where-Object { $_.ID -eq $r.ShadowID }; [pscustomobject]@{ disk = [uint32]$p.DiskNumber; "
            "systemNr = [uint32]$p.PartitionNumber; stil = [string]$d.PartitionStyle; groesse = [uint64]$d.Size; "
            "sektor = [uint32]$d.LogicalSectorSize; guid = [string]$d.Guid; signatur = $d.Signature; teile = $t; "
            "bitlocker = $b; schatten = [string]$r.ShadowID; geraet = [string]$s.DeviceObject; system = "
            "([string]$os.Caption + ' ' + [string]$os.Version) } | ConvertTo-Json -Depth 4 -Compress");
  EXPECT_EQ(SCHATTEN_LOESCHEN_SKRIPT,
            "Get-CimInstance Win32_ShadowCopy | Where-Object { $_.ID -eq $env:KV_SCHATTEN } | Remove-CimInstance");
}

// A GPT disk with two partitions, shared by the reader test and the run test. The pieces are raw
// strings, so the doubled backslashes in "geraet" are JSON escapes: four in the text become two in
// the value. The numbering skips 2, which shows that nr is taken from the data and not from the
// position.
const std::string AUSGABE =
    R"({"disk":0,"systemNr":3,"stil":"GPT","groesse":512110190592,"sektor":512,"guid":"{5A1B2C3D-0000-4000-8000-00000000AB12}",)"
    R"("signatur":null,"teile":[{"nr":1,"start":1048576,"laenge":104857600,"gpt":"{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}",)"
    R"("mbr":"","guid":"{11111111-2222-3333-4444-555555555555}","aktiv":false,"laufwerk":""},)"
    R"({"nr":3,"start":122683392,"laenge":511000000000,"gpt":"{EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}","mbr":"",)"
    R"("guid":"{66666666-7777-8888-9999-000000000000}","aktiv":false,"laufwerk":"C"}],"bitlocker":false,)"
    R"("schatten":"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}",)"
    R"("geraet":"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy7","system":"Microsoft Windows 11 Pro 10.0.22631"})";

TEST(WindowsSkripte, TheLayoutIsReadFromTheScriptsOutput) {
  auto l = lage_lesen(AUSGABE);
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->disk, 0u);
  EXPECT_EQ(l->system_nr, 3u);
  EXPECT_EQ(l->stil, "GPT");
  EXPECT_EQ(l->groesse, 512110190592u);
  EXPECT_EQ(l->sektor, 512u);
  EXPECT_EQ(l->guid, "{5A1B2C3D-0000-4000-8000-00000000AB12}");
  EXPECT_EQ(l->signatur, std::nullopt);
  // Compares the partitions whole and in order; the values follow the fields nr, start, laenge,
  // gpt, mbr, guid, aktiv, laufwerk.
  EXPECT_EQ(l->teile, (std::vector<Teil>{{1, 1048576, 104857600, "{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}", "",
                                          "{11111111-2222-3333-4444-555555555555}", false, ""},
                                         {3, 122683392, 511000000000, "{EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}", "",
                                          "{66666666-7777-8888-9999-000000000000}", false, "C"}}));
  EXPECT_FALSE(l->bitlocker);
  EXPECT_EQ(l->schatten, "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}");
  EXPECT_EQ(l->geraet, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy7");
  EXPECT_EQ(l->system, "Microsoft Windows 11 Pro 10.0.22631");

  // Any order, unknown keys, missing keys with their empty values.
  auto kurz = lage_lesen(R"( {"teile":[{"laufwerk":"D","nr":2,"neu":[1]}],"signatur":305419896,"extra":{"a":1},"stil":"MBR"} )");
  ASSERT_TRUE(kurz) << kurz.error();
  EXPECT_EQ(kurz->stil, "MBR");
  EXPECT_EQ(kurz->signatur, std::optional<std::uint32_t>(305419896));
  // Only nr and laufwerk were given, and the unknown "neu" inside the partition is passed over as
  // "extra" is outside.
  EXPECT_EQ(kurz->teile, (std::vector<Teil>{{2, 0, 0, "", "", "", false, "D"}}));
  EXPECT_EQ(kurz->disk, 0u);
  EXPECT_EQ(kurz->guid, "");
  EXPECT_EQ(kurz->schatten, "");
  // An empty object is a valid layout with nothing in it, unlike the empty text in the list below.
  auto leer = lage_lesen("{}");
  ASSERT_TRUE(leer);
  EXPECT_TRUE(leer->teile.empty());
  EXPECT_EQ(leer->signatur, std::nullopt);

  // One fault per text: a key twice, outside and inside a partition; strings for numbers and a
  // flag; 4294967296, one more than 32 bits hold; a negative size; an object for the array; a
  // number for a flag; a partition that is no object; text after the value; a fraction; an array
  // at the top; nothing at all.
  for (const char* falsch : {R"({"disk":0,"disk":1})", R"({"teile":[{"nr":1,"nr":2}]})", R"({"disk":"0"})",
                             R"({"sektor":4294967296})", R"({"groesse":-1})", R"({"bitlocker":"false"})", R"({"signatur":"1"})",
                             R"({"teile":{"nr":1}})", R"({"teile":[{"aktiv":1}]})", R"({"teile":[7]})", R"({"disk":0} x)",
                             R"({"disk":0.5})", "[]", ""})
    EXPECT_FALSE(lage_lesen(falsch)) << falsch;
}

TEST(WindowsSkripte, ShadowCopyIdsOfWindowsForm) {
  EXPECT_TRUE(windows_schatten_kennung_gueltig("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}"));
  EXPECT_TRUE(windows_schatten_kennung_gueltig("{0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9}"));
  // The first two are one character too short and too long, at 37 and 39. The next three have the
  // right length but a G, round brackets or a quote, so they fail on content alone.
  for (const char* id : {"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F}", "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}}",
                         "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8G9}", "(0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9)",
                         "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F'}", "", "vg/korvane-0123abcd"})
    EXPECT_FALSE(windows_schatten_kennung_gueltig(id)) << id;
}

// A stand-in PowerShell that keeps the script it was given and KV_SCHATTEN,
// writes what the test put beside it to its outputs and exits with the code
// there (0 without one).
class WindowsLauf : public ::testing::Test {
 protected:
  void SetUp() override {
    wurzel_env_.emplace("KORVANE_SYSTEMWURZEL", wurzel_.pfad().string());
    fs::create_directories(helfer_datenordner());
    bin_ = wurzel_.pfad() / "powershell";
    // The script text is expected as the sixth argument. printf '%s' adds no line break, so the
    // kept files compare exactly. Missing .ausgabe and .fehler files just give no output. The
    // temporary stream closes at the end of this statement, so the file is complete before it is
    // made executable and run.
    std::ofstream(bin_) << "#!/bin/sh\nprintf '%s' \"$6\" > \"$0.skript\"\nprintf '%s' \"$KV_SCHATTEN\" > \"$0.wert\"\n"
                           "cat \"$0.ausgabe\" 2>/dev/null; cat \"$0.fehler\" >&2 2>/dev/null\n"
                           "exit $(cat \"$0.code\" 2>/dev/null || echo 0)\n";
    ::chmod(bin_.c_str(), 0755);
    ps_env_.emplace("KORVANE_POWERSHELL", bin_.string());
  }
  // Replaces what an earlier call wrote under the same ending; files with other endings stay in
  // force for later runs.
  void neben(const char* endung, const std::string& text) { std::ofstream(bin_.string() + endung) << text; }
  std::optional<std::string> gegeben(const char* endung) {
    auto t = datei::lesen(fs::path(bin_.string() + endung));
    return t ? std::optional(*t) : std::nullopt;
  }
  fs::path schatten() const { return helfer_datenordner() / "schatten.txt"; }

  // Members go in reverse order, so both variables get their old values back before the folder is
  // deleted.
  testing::TempOrdner wurzel_;
  std::optional<testing::Umgebung> wurzel_env_, ps_env_;
  fs::path bin_;
};

TEST_F(WindowsLauf, TheLayoutScriptRunsAndItsShadowCopyIsRecorded) {
  // The line break after the JSON must not count as text after the value.
  neben(".ausgabe", AUSGABE + "\r\n");
  auto l = windows_lage_ermitteln();
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(gegeben(".skript"), std::string(VORSPANN) + std::string(LAGE_SKRIPT));
  EXPECT_EQ(l->teile.size(), 2u);
  EXPECT_EQ(datei::lesen(schatten()).value_or(""), "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}");

  // The runner's error passes unchanged; output that is no layout gets its prefix.
  fs::remove(schatten());
  // Of these lines only the message itself may come back, without the blank line before it and the
  // position after it.
  neben(".fehler", "\nWindows konnte keine Schattenkopie erstellen (Code 5).\nIn Zeile:1 Zeichen:9\n");
  // .ausgabe still holds the good layout, so this run must fail in spite of readable output.
  neben(".code", "1");
  EXPECT_EQ(windows_lage_ermitteln(), std::unexpected(std::string("Windows konnte keine Schattenkopie erstellen (Code 5).")));
  // .fehler keeps its text, so with exit code 0 the error output alone must not fail the run: the
  // reader's error is expected, not the runner's.
  neben(".code", "0");
  neben(".ausgabe", R"({"disk":0,"disk":0})");
  auto kaputt = windows_lage_ermitteln();
  ASSERT_FALSE(kaputt);
  EXPECT_TRUE(kaputt.error().starts_with("Partitionstabelle nicht lesbar: ")) << kaputt.error();
  // The record was removed before both failing runs, so neither of them wrote one.
  EXPECT_FALSE(fs::exists(schatten()));
}

TEST_F(WindowsLauf, OnlyIdsOfWindowsFormReachTheRemoval) {
  const std::string id = "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}";
  // value() throws if the write failed, so the test cannot go on without the file whose removal it
  // checks.
  datei::atomar_schreiben(schatten(), id).value();
  windows_schattenkopie_loeschen(id);
  EXPECT_EQ(gegeben(".skript"), std::string(VORSPANN) + std::string(SCHATTEN_LOESCHEN_SKRIPT));
  // The ID travels in the environment while the script text stays constant.
  EXPECT_EQ(gegeben(".wert"), id);
  EXPECT_FALSE(fs::exists(schatten()));

  // An ID one character short, one with a quote at the right length, and a piece of PowerShell
  // that would change the command if it were pasted into the script.
  for (const std::string& fremd :
       std::vector<std::string>{id.substr(0, 37), "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F'}", "' } | Remove-Item C:\\ ; { '"}) {
    // Clears the trace of the run before; otherwise gegeben() would still find the script of the
    // valid removal.
    fs::remove(bin_.string() + ".skript");
    datei::atomar_schreiben(schatten(), fremd).value();
    windows_schattenkopie_loeschen(fremd);
    EXPECT_FALSE(gegeben(".skript")) << fremd;
    EXPECT_FALSE(fs::exists(schatten())) << fremd;
  }
  // A removal that fails changes nothing for the caller.
  neben(".code", "1");
  windows_schattenkopie_loeschen(id);
  EXPECT_FALSE(fs::exists(schatten()));
}

}  // namespace
}  // namespace kv::systemsicherung_win
