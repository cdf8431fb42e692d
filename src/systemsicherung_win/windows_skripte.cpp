/*
 * Turns one PowerShell run into a `Lage` and later takes back the side effect of that run, the
 * shadow copy. windows_lage_ermitteln() hands the script to the runner, passes its output through
 * the strict JSON reader and records the copy's ID in schatten.txt.
 * windows_schattenkopie_loeschen() undoes both: it removes the copy by ID and then deletes that
 * file. The ID therefore lives in two places, the returned `Lage` and the file, and the file's
 * presence marks a copy that has not been cleared. KV_TRY_ASSIGN leaves the function with the
 * error text, so a faulty field ends the whole read.
 */
#include "systemsicherung_win/windows_skripte.hpp"

#include <filesystem>
#include <system_error>

#include "systemsicherung_win/ordner.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/json_strikt.hpp"
#include "winproc/powershell.hpp"

namespace kv::systemsicherung_win {

// The steps, in order: the system drive's letter, its partition and disk;
// every partition of that disk (always an array); BitLocker, false on any
// failure of its query; the system's caption; the shadow copy of the drive
// and its instance; one compact JSON object.
const std::string_view LAGE_SKRIPT =
    "$ErrorActionPreference='Stop'; "
    "$c = $env:SystemDrive.TrimEnd(':'); "
    "$p = Get-Partition -DriveLetter $c; "
    "$d = Get-Disk -Number $p.DiskNumber; "
    "$t = @(Get-Partition -DiskNumber $d.Number | ForEach-Object { [pscustomobject]@{ "
    "nr = [uint32]$_.PartitionNumber; start = [uint64]$_.Offset; laenge = [uint64]$_.Size; "
    "gpt = [string]$_.GptType; mbr = [string]$_.MbrType; guid = [string]$_.Guid; aktiv = [bool]$_.IsActive; "
    "laufwerk = ([string]$_.DriveLetter).Trim([char]0) } }); "
    "$b = $false; "
    "try { $v = Get-BitLockerVolume -MountPoint ($c + ':') -ErrorAction Stop; $b = [string]$v.ProtectionStatus -eq 'On' } "
    "catch { $b = $false }; "
    "$os = (Get-CimInstance Win32_OperatingSystem); "
    "$r = Invoke-CimMethod -ClassName Win32_ShadowCopy -MethodName Create "
    "-Arguments @{ Volume = ($c + ':\\'); Context = 'ClientAccessible' }; "
    "if ($r.ReturnValue -ne 0) { throw ('Windows konnte keine Schattenkopie erstellen (Code ' + $r.ReturnValue + ').') }; "
    "$s = Get-CimInstance Win32_ShadowCopy | Where-Object { $_.ID -eq $r.ShadowID }; "
    "[pscustomobject]@{ disk = [uint32]$p.DiskNumber; systemNr = [uint32]$p.PartitionNumber; "
    "stil = [string]$d.PartitionStyle; groesse = [uint64]$d.Size; sektor = [uint32]$d.LogicalSectorSize; "
    "guid = [string]$d.Guid; signatur = $d.Signature; teile = $t; bitlocker = $b; schatten = [string]$r.ShadowID; "
    "geraet = [string]$s.DeviceObject; system = ([string]$os.Caption + ' ' + [string]$os.Version) } "
    "| ConvertTo-Json -Depth 4 -Compress";

// PowerShell's -eq ignores case, so an ID finds its copy in either case of its hexadecimal digits.
const std::string_view SCHATTEN_LOESCHEN_SKRIPT =
    "Get-CimInstance Win32_ShadowCopy | Where-Object { $_.ID -eq $env:KV_SCHATTEN } | Remove-CimInstance";

namespace windows_intern {

namespace kj = ::kv::json;
using kj::Datensatz;

// Reads one element of "teile". The list given to oeffnen must name each key read below.
// {"laufwerk":"D","nr":2} gives nr 2 and laufwerk "D" with zeros, empty strings and false
// elsewhere, while an element that is no object, such as 7, is an error.
std::expected<Teil, std::string> teil_lesen(const kj::Json& v) {
  KV_TRY_ASSIGN(auto d, Datensatz::oeffnen(v, {"nr", "start", "laenge", "gpt", "mbr", "guid", "aktiv", "laufwerk"}));
  Teil t;
  KV_TRY_ASSIGN(t.nr, d.lesen_oder<std::uint32_t>("nr", 0));
  KV_TRY_ASSIGN(t.start, d.lesen_oder<std::uint64_t>("start", 0));
  KV_TRY_ASSIGN(t.laenge, d.lesen_oder<std::uint64_t>("laenge", 0));
  KV_TRY_ASSIGN(t.gpt, d.lesen_oder<std::string>("gpt", ""));
  KV_TRY_ASSIGN(t.mbr, d.lesen_oder<std::string>("mbr", ""));
  KV_TRY_ASSIGN(t.guid, d.lesen_oder<std::string>("guid", ""));
  KV_TRY_ASSIGN(t.aktiv, d.lesen_oder<bool>("aktiv", false));
  KV_TRY_ASSIGN(t.laufwerk, d.lesen_oder<std::string>("laufwerk", ""));
  return t;
}

// The one place that names the record's path: the writer and the remover both call it, so they
// cannot drift apart.
fs::path windows_schatten_datei() { return helfer_datenordner() / "schatten.txt"; }

}  // namespace windows_intern

using namespace windows_intern;

std::expected<Lage, std::string> lage_lesen(std::string_view text) {
  KV_TRY_ASSIGN(const kj::Json j, kj::parsen_strikt(text));
  KV_TRY_ASSIGN(auto d, Datensatz::oeffnen(j, {"disk", "systemNr", "stil", "groesse", "sektor", "guid", "signatur", "teile",
                                               "bitlocker", "schatten", "geraet", "system"}));
  Lage l;
  // The type argument also sets the range: 4294967296 for "sektor" does not fit 32 bits and is an
  // error, not a wrapped 0.
  KV_TRY_ASSIGN(l.disk, d.lesen_oder<std::uint32_t>("disk", 0));
  KV_TRY_ASSIGN(l.system_nr, d.lesen_oder<std::uint32_t>("systemNr", 0));
  KV_TRY_ASSIGN(l.stil, d.lesen_oder<std::string>("stil", ""));
  KV_TRY_ASSIGN(l.groesse, d.lesen_oder<std::uint64_t>("groesse", 0));
  KV_TRY_ASSIGN(l.sektor, d.lesen_oder<std::uint32_t>("sektor", 0));
  KV_TRY_ASSIGN(l.guid, d.lesen_oder<std::string>("guid", ""));
  // The script passes the signature on without a cast, so it can be null. Null and a missing key
  // both end as nullopt, which keeps "no signature" apart from a signature of 0.
  if (const kj::Json* s = d.feld("signatur")) {
    KV_TRY_ASSIGN(l.signatur, kj::optional_lesen<std::uint32_t>(*s));
  }
  if (const kj::Json* t = d.feld("teile")) {
    // A lone object such as {"nr":1} is refused. The script wraps its partitions in @( ) so that a
    // disk with a single partition still yields an array.
    if (!t->is_array()) return std::unexpected(kj::falscher_typ(*t, "a sequence"));
    for (const auto& e : *t) {
      KV_TRY_ASSIGN(auto teil, teil_lesen(e));
      l.teile.push_back(std::move(teil));
    }
  }
  KV_TRY_ASSIGN(l.bitlocker, d.lesen_oder<bool>("bitlocker", false));
  KV_TRY_ASSIGN(l.schatten, d.lesen_oder<std::string>("schatten", ""));
  KV_TRY_ASSIGN(l.geraet, d.lesen_oder<std::string>("geraet", ""));
  KV_TRY_ASSIGN(l.system, d.lesen_oder<std::string>("system", ""));
  return l;
}

// The length is tested first, so front() and back() never see an empty view.
bool windows_schatten_kennung_gueltig(std::string_view id) {
  if (id.size() != 38 || id.front() != '{' || id.back() != '}') return false;
  // Positions 1 to 36, between the braces at 0 and 37. Quotes, blanks and semicolons fail here.
  for (char c : id.substr(1, 36))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-')) return false;
  return true;
}

// Not a mere query: each successful run of the script leaves a new shadow copy behind. When the
// output cannot be read, the function returns before the write and schatten.txt stays as it was. A
// failed write is not reported, and the caller still has the ID in the returned `Lage`.
std::expected<Lage, std::string> windows_lage_ermitteln() {
  KV_TRY_ASSIGN(const std::string ausgabe, winproc::powershell_ausfuehren(LAGE_SKRIPT));
  auto lage = lage_lesen(ausgabe);
  if (!lage) return std::unexpected("Partitionstabelle nicht lesbar: " + lage.error());
  (void)datei::atomar_schreiben(windows_schatten_datei(), lage->schatten);
  return lage;
}

void windows_schattenkopie_loeschen(std::string_view id) {
  // An ID of another form skips the script but not the deletion of the file below.
  if (windows_schatten_kennung_gueltig(id))
    (void)winproc::powershell_ausfuehren(SCHATTEN_LOESCHEN_SKRIPT, {{"KV_SCHATTEN", std::string(id)}});
  // With an error_code, remove() does not throw, and a file that is already gone is no error.
  std::error_code ec;
  fs::remove(windows_schatten_datei(), ec);
}

}  // namespace kv::systemsicherung_win
