/*
 * Builds a screenshot's file name and keeps it distinct. Namensvergabe merges the folder's names
 * with those it gave out earlier and lets freier_name search the union.
 */
#include "bildschirmfoto/foto_name.hpp"

#include "api/papierkorb_namen.hpp"

namespace kv::bildschirmfoto {

std::string foto_dateiname(const std::tm& ortszeit, bool englisch) {
  char zeit[32];
  std::strftime(zeit, sizeof zeit, "%Y-%m-%d %H.%M.%S", &ortszeit);
  return std::string(englisch ? "Screenshot " : "Bildschirmfoto ") + zeit + ".png";
}

std::string freier_name(const std::string& name, const std::set<std::string>& belegt) {
  if (!belegt.contains(name)) return name;
  // Ends because belegt is finite; the plain name counts as the first, so numbering starts at 2.
  for (unsigned n = 2;; ++n) {
    std::string kandidat = api::name_with_suffix(name, std::to_string(n));
    if (!belegt.contains(kandidat)) return kandidat;
  }
}

std::string Namensvergabe::vergeben(const std::string& name, const std::vector<std::string>& im_ordner) {
  // Held across search and insert, or two threads could get the same name.
  std::lock_guard lock(mutex_);
  std::set<std::string> belegt(im_ordner.begin(), im_ordner.end());
  belegt.insert(vergeben_.begin(), vergeben_.end());
  std::string frei = freier_name(name, belegt);
  vergeben_.insert(frei);
  return frei;
}

Namensvergabe& namensvergabe() {
  static Namensvergabe n;
  return n;
}

}  // namespace kv::bildschirmfoto
