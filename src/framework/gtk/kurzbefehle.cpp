// Global shortcuts through keybinder.
#include "framework/gtk/gtk_intern.hpp"

#include <keybinder.h>

namespace kv::framework {

namespace {

// "Ctrl+Shift+F12" -> "<Ctrl><Shift>F12"
std::string keybinder_form(std::string_view kurz) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = kurz.find('+', start);
    std::string teil(kurz.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) return out + teil;
    // The last part never gets here and stays bare, so "CmdOrCtrl+Shift+K" becomes
    // "<Ctrl><Shift>K"; parts other than these three spellings are bracketed as written.
    if (teil == "Ctrl" || teil == "Control" || teil == "CmdOrCtrl") teil = "Ctrl";
    out += "<" + teil + ">";
    start = plus + 1;
  }
}

void kurzbefehl_cb(const char* taste, void* daten) {
  auto* app = static_cast<GtkApp*>(daten);
  // keybinder passes the string that was given to keybinder_bind, so this is the bracketed form
  // and not the caller's spelling.
  app->kurzbefehl_gedrueckt(taste ? taste : "");
}

}  // namespace

std::expected<void, std::string> GtkApp::kurzbefehl_registrieren(std::string_view kurzbefehl) {
  return haupt_warten([&]() -> std::expected<void, std::string> {
    if (kurzbefehle_.find(kurzbefehl) != kurzbefehle_.end()) return std::unexpected("shortcut already registered");
    const std::string form = keybinder_form(kurzbefehl);
    if (!keybinder_bind(form.c_str(), kurzbefehl_cb, this))
      return std::unexpected("the shortcut " + std::string(kurzbefehl) + " could not be registered");
    // Entered after the bind succeeded, so a refused shortcut leaves no entry behind and can be
    // tried again.
    kurzbefehle_.emplace(std::string(kurzbefehl), form);
    return {};
  });
}

void GtkApp::kurzbefehl_freigeben(std::string_view kurzbefehl) {
  // The view may point at memory that is gone by the time the main thread runs this, hence the
  // copy.
  if (!auf_hauptthread_p()) return auf_hauptthread([this, k = std::string(kurzbefehl)] { kurzbefehl_freigeben(k); });
  auto it = kurzbefehle_.find(kurzbefehl);
  if (it == kurzbefehle_.end()) return;
  // Unbinding comes before the erase because the form it needs lives in that entry.
  keybinder_unbind_all(it->second.c_str());
  kurzbefehle_.erase(it);
}

void GtkApp::kurzbefehl_gedrueckt(const std::string& form) {
  // Maps the form back to the caller's spelling, which is what the handler receives.
  for (const auto& [kurz, f] : kurzbefehle_)
    if (f == form && handler().kurzbefehl) return handler().kurzbefehl(kurz, true);
}

}  // namespace kv::framework
