#pragma once
// The helper's PowerShell texts for imaging Windows: the layout script that
// reports the system disk and makes a shadow copy of the system drive, and
// the removal of that shadow copy. They run only where the helper images a
// Windows system; a Linux system takes its layout from sfdisk and its copy
// from LVM (lage.hpp, schatten.hpp). The reader of the layout script's
// output is the same on every system.
#include <expected>
#include <string>
#include <string_view>

#include "systemsicherung_win/lage.hpp"

namespace kv::systemsicherung_win {

// True where the helper runs on Windows and these scripts are its road.
inline constexpr bool WINDOWS_WEG =
#if defined(_WIN32)
    true;
#else
    false;
#endif

// Prints the layout (`Lage`) as compact JSON after creating the shadow copy;
// stops at the first failing command.
extern const std::string_view LAGE_SKRIPT;

// Removes the shadow copy whose ID is in the environment variable
// KV_SCHATTEN (values never go into the script text).
extern const std::string_view SCHATTEN_LOESCHEN_SKRIPT;

// The layout script's output: keys in any order, unknown keys ignored, a
// missing key its empty value; a key twice, a value of the wrong type or
// anything after the value is an error (an English description).
std::expected<Lage, std::string> lage_lesen(std::string_view text);

// A shadow copy's ID as Windows gives it: 38 characters, "{", hexadecimal
// digits (either case) and "-", "}".
bool windows_schatten_kennung_gueltig(std::string_view id);

// Runs the layout script and reads its output: the runner's error text, or
// "Partitionstabelle nicht lesbar: " and the reader's description; the ID of
// the new copy goes into schatten.txt at once.
std::expected<Lage, std::string> windows_lage_ermitteln();

// Removes the shadow copy when its ID has Windows' form and deletes
// schatten.txt in any case. Never fails.
void windows_schattenkopie_loeschen(std::string_view id);

}  // namespace kv::systemsicherung_win
