/*
 * Builds the table that decides which window may call which operation. faehigkeiten pairs a window
 * pattern with a named permission set and extra framework operations; zugriffsliste walks these
 * pairs, expands the set through erlaubnis_satz, turns the identifiers back into command names and
 * adds the basic operations for each pattern. Identifiers use dashes where command names use
 * underscores, so erlaubnis_kennung and befehl_aus_kennung must stay inverse to each other. The
 * static tables are filled on first use and then only read.
 */
#include "app/berechtigungen.hpp"

#include <array>
#include <initializer_list>

#include "app/befehlstabelle.hpp"

namespace kv::app {

namespace {

// Links the opener grant to its URL patterns: zugriffsliste registers the list under this id and
// attaches the same id to opener|open_url.
constexpr int URL_BEREICH = 1;

// The default sets of the framework's core modules, granted to every window
// with command access.
const std::vector<std::string>& basis_operationen() {
  // The lambda runs once, on the first call; later calls get a reference to the same vector. The
  // module prefix keeps equal operation names apart, such as image|new, menu|new and tray|new.
  static const std::vector<std::string> ops = [] {
    std::vector<std::string> out;
    auto modul = [&](const char* name, std::initializer_list<const char*> namen) {
      for (const char* op : namen) out.push_back(std::string(name) + "|" + op);
    };
    modul("path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"});
    modul("event", {"listen", "unlisten", "emit", "emit_to"});
    modul("window", {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
                     "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
                     "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
                     "is_always_on_top", "title", "current_monitor", "primary_monitor", "monitor_from_point",
                     "available_monitors", "cursor_position", "theme", "activity_name", "scene_identifier",
                     "internal_toggle_maximize"});
    modul("webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
    modul("app", {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener",
                  "remove_listener", "supports_multiple_windows"});
    modul("image", {"new", "from_bytes", "from_path", "rgba", "size"});
    modul("resources", {"close"});
    modul("menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
                   "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
                   "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
                   "is_checked", "set_checked", "set_icon"});
    modul("tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                   "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click",
                   "set_icon_with_as_template"});
    return out;
  }();
  return ops;
}

std::vector<std::string> praefix(const char* modul, std::initializer_list<const char*> namen) {
  std::vector<std::string> out;
  for (const char* op : namen) out.push_back(std::string(modul) + "|" + op);
  return out;
}

// One grant for the windows that match muster. A satz that erlaubnis_satz does not know gives an
// empty set and no error, so a typo leaves the window without its own commands.
struct Faehigkeit {
  const char* muster;
  const char* satz;
  std::vector<std::string> operationen;  // framework operations beyond the basic set
};

// The two patterns with a star cover any label with that prefix and add no framework operations to
// the basic ones. opener|open_url goes to main alone; the other windows that open links do it
// through the command link_oeffnen.
std::vector<Faehigkeit> faehigkeiten() {
  std::vector<std::string> haupt = praefix("window", {"center", "maximize", "unmaximize", "set_position", "set_size",
                                                      "set_min_size", "set_resizable", "set_maximizable", "set_theme"});
  for (auto& op : praefix("dialog", {"open", "save"})) haupt.push_back(op);
  for (auto& op : praefix("notification",
                          {"show", "notify", "request_permission", "is_permission_granted", "permission_state",
                           "check_permissions", "register_action_types", "register_listener", "remove_listener",
                           "get_pending", "get_active", "cancel", "remove_active", "batch", "create_channel",
                           "list_channels", "delete_channel"}))
    haupt.push_back(op);
  for (auto& op : praefix("store", {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys",
                                    "values", "entries", "length", "reload", "save"}))
    haupt.push_back(op);
  haupt.push_back("opener|open_url");
  return {
      {"main", "alle-befehle", std::move(haupt)},
      {"office", "office-befehle", praefix("window", {"set_size", "set_theme", "set_title"})},
      {"auswahl-*", "auswahl-befehle", {}},
      {"hilfe-hinweis-*", "hilfe-hinweis-befehle", {}},
      {"player", "player-befehle", praefix("window", {"set_fullscreen", "set_size", "set_theme", "set_title"})},
  };
}

// "allow-list-dir" -> "list_dir"
std::string befehl_aus_kennung(std::string_view kennung) {
  // Six is the length of "allow-". The prefix "deny-" is one shorter, so such an identifier would
  // lose the first letter of its name; pass allow identifiers only. Fewer than six characters make
  // substr throw.
  std::string name(kennung.substr(6));
  // Each dash becomes an underscore, so a command whose real name held a dash would enter the
  // table under another name.
  for (auto& c : name)
    if (c == '-') c = '_';
  return name;
}

}  // namespace

std::string erlaubnis_kennung(std::string_view befehl, bool erlauben) {
  std::string out = erlauben ? "allow-" : "deny-";
  for (char c : befehl) out.push_back(c == '_' ? '-' : c);
  return out;
}

std::vector<std::string> erlaubnis_satz(std::string_view satz) {
  auto befehle = [](std::initializer_list<const char*> namen) {
    std::vector<std::string> out;
    for (const char* n : namen) out.push_back(erlaubnis_kennung(n));
    return out;
  };
  // Taken from the command table, so a new command joins this set without an edit here. The sets
  // below are written out by hand: a command reaches those windows only once its name is added.
  if (satz == "alle-befehle") {
    std::vector<std::string> out;
    for (const auto& b : befehlstabelle()) out.push_back(erlaubnis_kennung(b.name));
    return out;
  }
  if (satz == "office-befehle")
    return befehle({"dokument_laden", "dokument_stand", "dokument_speichern", "freistellen_status",
                    "freistellen_vorbereiten", "freistellen_maske", "bildschirmfoto_bild", "bild_zwischenablage",
                    "bild_lokal_speichern", "link_oeffnen"});
  if (satz == "auswahl-befehle")
    return befehle({"bildschirmfoto_info", "bildschirmfoto_bild", "bildschirmfoto_fertig", "bildschirmfoto_abbrechen"});
  if (satz == "hilfe-hinweis-befehle") return befehle({"hilfe_steuerung_entziehen", "hilfe_not_aus"});
  if (satz == "player-befehle")
    return befehle({"list_dir", "media_url", "media_format", "media_extern", "media_extern_status",
                    "media_store_freigabe", "store_oeffnen", "link_oeffnen"});
  return {};
}

const std::vector<std::string>& url_erlaubnisliste() {
  // The slash before the star ends the host, so a longer host that merely starts with a listed one
  // does not match. The mail pattern puts its star right after the address to let "?subject=..."
  // follow. Both macros must be string literals, because they are joined with their neighbours at
  // compile time.
  static const std::vector<std::string> liste = {
      "https://winfsp.dev/*",
      "https://korvane.ch/*",
      "https://www.veracrypt.fr/*",
      "https://checkout.stripe.com/*",
      "https://billing.stripe.com/*",
      KV_KUNDENPORTAL_URSPRUNG "/*",
      "mailto:" KV_SUPPORT_MAIL "*",
  };
  return liste;
}

std::shared_ptr<const framework::Zugriffsliste> zugriffsliste() {
  static const auto liste = [] {
    // Filled through a mutable pointer, then handed out as pointer to const: callers share one
    // table and cannot add grants.
    auto l = std::make_shared<framework::Zugriffsliste>();
    l->url_bereich_setzen(URL_BEREICH, url_erlaubnisliste());
    for (const auto& f : faehigkeiten()) {
      for (const auto& kennung : erlaubnis_satz(f.satz)) l->hinzufuegen(befehl_aus_kennung(kennung), {f.muster, true, {}});
      for (const auto& op : basis_operationen()) l->hinzufuegen(op, {f.muster, true, {}});
      // Only opener|open_url carries the URL scope; the other extra operations are granted without
      // one.
      for (const auto& op : f.operationen)
        l->hinzufuegen(op, {f.muster, true, op == "opener|open_url" ? std::optional<int>(URL_BEREICH) : std::nullopt});
    }
    return std::shared_ptr<const framework::Zugriffsliste>(std::move(l));
  }();
  return liste;
}

}  // namespace kv::app
