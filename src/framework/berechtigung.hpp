#pragma once
// The per-window admission of calls: which window label patterns may call
// which command or framework operation, and the URL allow-list of the opener.
// Built once before the event loop; read-only afterwards.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::framework {

// Glob over the whole text: '*' is any run of characters (none included),
// every other character stands for itself; case-sensitive.
bool glob_passt(std::string_view muster, std::string_view text);

struct Zulassung {
  std::string fenster_muster;
  bool nur_lokal = true;                // only our own embedded pages
  std::optional<int> url_bereich;       // id of the URL scope (open-a-URL only)
};

class Zugriffsliste {
 public:
  void hinzufuegen(const std::string& name, Zulassung z) { tabelle_[name].push_back(std::move(z)); }
  void url_bereich_setzen(int id, std::vector<std::string> erlaubt) { url_bereiche_[id] = std::move(erlaubt); }

  // The entries admitting this call, or nothing when it is refused.
  std::optional<std::vector<Zulassung>> zulassen(std::string_view name, std::string_view fenster, bool lokal) const;

  // Open-URL check against the scope with the given id.
  bool url_erlaubt(int bereich, std::string_view url) const;

  std::size_t namen() const { return tabelle_.size(); }
  // Number of names a window label is admitted to (with local content).
  std::size_t zugelassen_fuer(std::string_view fenster) const;

 private:
  std::map<std::string, std::vector<Zulassung>, std::less<>> tabelle_;
  std::map<int, std::vector<std::string>> url_bereiche_;
};

// The refusal text of the framework for a call that is not admitted.
std::string acl_verweigert(std::string_view befehl);
std::string url_verweigert(std::string_view url);

}  // namespace kv::framework
