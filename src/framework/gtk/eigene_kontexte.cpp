// Web contexts of their own for windows of outside pages that keep their
// data: one per name, on disk below the data folder, made on first use and
// kept while the application lives.
#include "framework/gtk/gtk_intern.hpp"

namespace kv::framework {

WebKitWebContext* GtkApp::eigener_kontext(const std::string& name) {
  // Kept beside the private groups; the prefix keeps the two apart.
  const std::string schluessel = "eigen:" + name;
  if (auto it = gruppen_.find(schluessel); it != gruppen_.end()) return it->second;
  const std::string ordner = (datenordner() / "webview" / ("kontext-" + name)).string();
  WebKitWebsiteDataManager* verwalter = webkit_website_data_manager_new(
      "base-data-directory", (ordner + "/daten").c_str(), "base-cache-directory", (ordner + "/cache").c_str(), nullptr);
  webkit_website_data_manager_set_tls_errors_policy(verwalter, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(verwalter),
                                               (ordner + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* k = webkit_web_context_new_with_website_data_manager(verwalter);
  g_object_unref(verwalter);
  gruppen_.emplace(schluessel, k);
  return k;
}

}  // namespace kv::framework
