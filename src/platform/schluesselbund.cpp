/*
 * Stores, looks up and deletes text secrets through libsecret's synchronous calls, which block the
 * calling thread. The three operations share one schema and the same attribute pair, so an entry
 * is found again only while both stay unchanged. Failures come back as the GError's text.
 */
#include "platform/schluesselbund.hpp"

#include <libsecret/secret.h>

#include "app/shell_helfer.hpp"

namespace kv::platform {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "ch.korvane.download.Eintrag",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"eintrag", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of fehler: the message is copied before the error is freed, so callers must not
// touch it afterwards. Null yields the fallback text.
std::string fehlertext(GError* fehler) {
  std::string text = fehler && fehler->message ? fehler->message : "unknown error";
  if (fehler) g_error_free(fehler);
  return text;
}

}  // namespace

std::expected<void, std::string> geheimnis_speichern(std::string_view eintrag, std::string_view geheimnis) {
  GError* fehler = nullptr;
  std::string name(eintrag);
  std::string label = std::string(APP_KENNUNG) + " " + name;
  Geheim kopie(geheimnis);  // NUL-terminated for the call, wiped afterwards
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), kopie.text().c_str(),
                                           nullptr, &fehler, "service", APP_KENNUNG, "eintrag", name.c_str(), nullptr);
  if (!ok || fehler) return std::unexpected(fehlertext(fehler));
  return {};
}

std::expected<std::optional<Geheim>, std::string> geheimnis_lesen(std::string_view eintrag) {
  GError* fehler = nullptr;
  std::string name(eintrag);
  gchar* wert = secret_password_lookup_sync(schema(), nullptr, &fehler, "service", APP_KENNUNG, "eintrag",
                                            name.c_str(), nullptr);
  // Checked before wert, because a null wert without an error means only that no entry matched.
  if (fehler) {
    if (wert) secret_password_free(wert);
    return std::unexpected(fehlertext(fehler));
  }
  if (!wert) return std::optional<Geheim>{};
  Geheim g(wert);
  // libsecret's own free function wipes the memory; g has taken its content by now.
  secret_password_free(wert);
  return std::optional<Geheim>(std::move(g));
}

std::expected<void, std::string> geheimnis_loeschen(std::string_view eintrag) {
  GError* fehler = nullptr;
  std::string name(eintrag);
  secret_password_clear_sync(schema(), nullptr, &fehler, "service", APP_KENNUNG, "eintrag", name.c_str(), nullptr);
  // The call also returns FALSE when nothing matched, so only fehler decides.
  if (fehler) return std::unexpected(fehlertext(fehler));
  return {};
}

}  // namespace kv::platform
