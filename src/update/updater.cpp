// The updater: reads the manifest and reports a newer version for this platform.
#include "api/dienst_basis.hpp"
#include "platform/prozess.hpp"
#include "update/minisign.hpp"
#include "update/update.hpp"
#include "util/json_strikt.hpp"
#include "util/test_umgebung.hpp"

namespace kv::update {

std::atomic<bool> neustart_gewuenscht{false};

std::string manifest_adresse() { return dienst_basis() + "/client/latest.json"; }

std::string update_schluessel() { return test_einstellung("KORVANE_UPDATE_PUBKEY").value_or(KV_UPDATE_PUBKEY); }

std::string installer_programm() { return test_einstellung("KORVANE_PKEXEC").value_or(KV_PKEXEC); }

bool selbst_installierbar() {
  // The key is parsed first, so without a valid one no program is looked for.
  return schluessel_lesen(update_schluessel()).has_value() && platform::programm_suchen(installer_programm()) &&
         platform::programm_suchen(PAKET_INSTALLER);
}

// Has three outcomes: an error when the manifest cannot be fetched or used, an empty optional when
// nothing newer exists, or a filled offer. The signature is only carried along as text;
// update_install parses and applies it.
std::expected<std::optional<UpdateAngebot>, std::string> update_suchen(std::string_view aktuell) {
  http::ClientKonfig konfig;
  konfig.user_agent = "korvane-client/" + std::string(AKTUELLE_VERSION);
  konfig.ca_datei = dienst_ca();
  auto client = http::Client::bauen(konfig);
  if (!client) return std::unexpected(client.error());
  http::Anfrage a;
  a.url = manifest_adresse();
  a.max_koerper = 1u << 20;
  auto r = client->senden(a);
  if (!r) return std::unexpected(r.error());
  if (r->status < 200 || r->status > 299)
    return std::unexpected("the update server answered with HTTP status " + std::to_string(r->status));
  if (r->koerper_fehler) return std::unexpected(*r->koerper_fehler);
  auto j = json::parsen_strikt(r->koerper);
  if (!j || !j->is_object()) return std::unexpected("the update manifest is not a JSON object");
  // A member that is missing and one that is not a string are treated alike, as absent; the caller
  // decides whether that is an error.
  auto text = [&](const json::Json& o, const char* name) -> std::optional<std::string> {
    auto it = o.find(name);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto version = text(*j, "version");
  if (!version) return std::unexpected("the update manifest has no version");
  // Returns before the platforms are looked at, so a manifest without an entry for this platform
  // is an error only when its version is newer.
  if (!niedriger(version_lesen(aktuell), version_lesen(*version))) return std::optional<UpdateAngebot>{};
  auto plattformen = j->find("platforms");
  // The order matters: contains has to succeed before the member is accessed by name, which on
  // this non-const value would otherwise insert a null entry.
  if (plattformen == j->end() || !plattformen->is_object() || !plattformen->contains(PLATTFORM) ||
      !(*plattformen)[PLATTFORM].is_object())
    return std::unexpected(std::string("the update manifest has no entry for ") + PLATTFORM);
  const auto& eintrag = (*plattformen)[PLATTFORM];
  auto url = text(eintrag, "url");
  auto signatur = text(eintrag, "signature");
  if (!url || !signatur) return std::unexpected(std::string("the entry for ") + PLATTFORM + " lacks url or signature");
  UpdateAngebot angebot;
  angebot.version = *version;
  angebot.notes = text(*j, "notes");
  // A date that does not parse leaves datum empty and does not spoil the offer.
  if (auto d = text(*j, "pub_date")) angebot.datum = datum_text(*d);
  angebot.url = *url;
  angebot.signatur = *signatur;
  return std::optional<UpdateAngebot>(std::move(angebot));
}

}  // namespace kv::update
