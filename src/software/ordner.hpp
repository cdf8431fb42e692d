#pragma once
// The default folder of downloaded software packages.
#include <filesystem>

namespace kv::software {

// <Downloads>/Korvane-Software, else <home>/Korvane-Software, else
// ./Korvane-Software. The folder is not created here.
std::filesystem::path software_standardordner();

}  // namespace kv::software
