#pragma once
// A scripted PowerShell for the restore-point jobs: each job is answered by
// what its script does, and the input of a creation and of a restore is kept
// in `ordner` as erstellt.json and zurueck.json.
#include <filesystem>
#include <string>

namespace kvtest {

// The script's body (without the #! line): the list answers `punkte` (a JSON
// array without single quotes), the set-up `einrichten` (a whole result).
inline std::string punkte_powershell(const std::filesystem::path& ordner, const std::string& punkte,
                                     const std::string& einrichten) {
  return "s=$(cat \"$5\")\n"
         "case \"$s\" in\n"
         "*Get-ComputerRestorePoint*) printf '%s' '{\"ok\":true,\"punkte\":" + punkte + "}' > \"$7\";;\n"
         "*Checkpoint-Computer*) cp \"$6\" '" + (ordner / "erstellt.json").string() + "'; echo '{\"ok\":true}' > \"$7\";;\n"
         "*Restore-Computer*) cp \"$6\" '" + (ordner / "zurueck.json").string() + "'; echo '{\"ok\":true}' > \"$7\";;\n"
         "*Enable-ComputerRestore*) printf '%s' '" + einrichten + "' > \"$7\";;\n"
         "esac\n";
}

}  // namespace kvtest
