#include "mail/zugriffstoken.hpp"

#include <mutex>

#include "app/app_state.hpp"
#include "mail/konto_finden.hpp"
#include "mail/oauth.hpp"

namespace kv::mail {

namespace {

// Hands a rotated refresh token to the vault; one that cannot be written
// waits beside the token cache and is used and written on the next call.
void rotation_ablegen(app::AppState& st, std::string_view id, const Geheim& alt, const Geheim& neu) {
  ZugangsCache& cache = st.mail->zugang;
  auto r = refresh_token_ersetzen(*st.tresor, id, alt.text(), neu.text());
  std::lock_guard lock(cache.mutex);
  if (r)
    cache.offene_refresh.erase(std::string(id));
  else
    cache.offene_refresh.insert_or_assign(std::string(id), OffenerRefresh{alt, neu});
}

}  // namespace

std::expected<Geheim, ApiFehler> mail_zugriffstoken(app::AppState& st, std::string_view id,
                                                         const tresor::MailKonto& konto) {
  const auto anbieter = oauth_anbieter(konto.anbieterId);
  if (!anbieter)
    return std::unexpected(ApiFehler::other("Für diesen Anbieter ist keine OAuth-Einrichtung hinterlegt.",
                                            "No OAuth setup for this provider."));
  ZugangsCache& cache = st.mail->zugang;

  // A rotated token that still waits for the vault replaces the stored one
  // it was issued for; once the vault holds another, it is dropped.
  std::optional<OffenerRefresh> offen;
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.offene_refresh.find(id); it != cache.offene_refresh.end()) {
      if (konto.oauthRefresh && konto.oauthRefresh->view() == it->second.alt.text())
        offen = it->second;
      else
        cache.offene_refresh.erase(it);
    }
  }
  if (offen) rotation_ablegen(st, id, offen->alt, offen->neu);
  if (!konto.oauthRefresh && !offen)
    return std::unexpected(ApiFehler::other("Keine Anmeldung hinterlegt – bitte neu mit dem Anbieter anmelden.",
                                            "No sign-in stored – please sign in with the provider again."));
  const Geheim refresh(offen ? offen->neu.text() : konto.oauthRefresh->view());

  const std::string scope = nutzt_graph(konto.anbieterId) && konto.shared.empty() ? std::string(kMicrosoftScopesKurz)
                                                                                   : anbieter->scopes;
  if (auto token = zugangs_cache_holen(cache, id, scope)) return std::move(*token);

  auto erneuert = oauth_token_erneuern(*anbieter, refresh.text(), scope);
  if (!erneuert) {
    zugangs_cache_vergessen(cache, id);
    return std::unexpected(std::move(erneuert).error());
  }
  zugangs_cache_einfuegen(cache, id, scope, erneuert->access_token, erneuert->expires_in);
  if (erneuert->refresh_token) rotation_ablegen(st, id, refresh, *erneuert->refresh_token);
  return std::move(erneuert->access_token);
}

}  // namespace kv::mail
