#pragma once
// The page's commands of the service client: sign-in and sign-out, the saved
// sign-in, the password change, the second factor, the password reset, the
// two pass-throughs and the support request.
#include <expected>
#include <string_view>

#include "api/fehler.hpp"
#include "api/geheim.hpp"
#include "api/sitzung.hpp"
#include "basis/befehl.hpp"

namespace kv::api {

// Asks the token endpoint once; on success the session is signed in as that
// user, with that user's stored device token (never another user's).
std::expected<void, ApiFehler> anmeldung_pruefen(ApiSitzung& s, std::string_view benutzer, const Geheim& passwort);

app::BefehlErgebnis login(app::Befehlskontext& k);
app::BefehlErgebnis auto_login(app::Befehlskontext& k);
app::BefehlErgebnis current_user(app::Befehlskontext& k);
app::BefehlErgebnis has_saved_login(app::Befehlskontext& k);
app::BefehlErgebnis logout(app::Befehlskontext& k);
app::BefehlErgebnis kennwort_geaendert(app::Befehlskontext& k);
app::BefehlErgebnis zf_token(app::Befehlskontext& k);
app::BefehlErgebnis passwort_reset_status(app::Befehlskontext& k);
app::BefehlErgebnis passwort_reset_anfordern(app::Befehlskontext& k);
app::BefehlErgebnis konto(app::Befehlskontext& k);
app::BefehlErgebnis mod_ki(app::Befehlskontext& k);
app::BefehlErgebnis support_request(app::Befehlskontext& k);

}  // namespace kv::api
