#pragma once
// The name a finished screenshot is offered under: "Bildschirmfoto" or
// "Screenshot", the local date and time, ".png"; with " (2)", " (3)" … when
// the screenshot folder holds that name already or it was handed out before
// in this process (two screenshots in one second).
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kv::bildschirmfoto {

inline constexpr const char* FOTO_ORDNER = "/Persoenlich/Screenshots";

// "Bildschirmfoto 2026-03-05 14.07.09.png" (German) or "Screenshot …" (English).
std::string foto_dateiname(const std::tm& ortszeit, bool englisch);

// The first of name, "name (2)", "name (3)" … that is in neither list.
std::string freier_name(const std::string& name, const std::set<std::string>& belegt);

// The names handed out so far; each handed out once.
class Namensvergabe {
 public:
  // A free name (see freier_name) over the folder's names and the ones
  // handed out before, remembered from now on.
  std::string vergeben(const std::string& name, const std::vector<std::string>& im_ordner);

 private:
  std::mutex mutex_;
  std::set<std::string> vergeben_;
};

// The names of this process.
Namensvergabe& namensvergabe();

}  // namespace kv::bildschirmfoto
