/*
 * Tries out a stored account and reports two flags and one message. For Graph accounts a single
 * request decides both flags; the others sign in over IMAP and then over SMTP, and each side that
 * fails adds its own text to the message.
 */
#include "mail/konto_pruefen.hpp"

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "mail/graph.hpp"
#include "mail/imap_verbindung.hpp"
#include "mail/smtp.hpp"
#include "mail/zugriffstoken.hpp"

namespace kv::mail {

namespace {

MailTestErgebnis ueber_graph_testen(const Geheim& token) {
  // Asks for one folder at most, which is enough to see whether the token is accepted.
  auto r = graph_anfrage(token.text(), "GET", "/me/mailFolders?$top=1");
  if (!r) return {false, false, api_fehler_text(r.error())};
  return {true, true, text_nach_sprache("Verbunden über Microsoft Graph.", "Connected via Microsoft Graph.")};
}

// The SMTP side: empty when it works, else its text without the "SMTP: ".
std::string smtp_testen(app::AppState& st, std::string_view id, const tresor::MailKonto& konto) {
  auto transport = smtp_aufbauen(st, id, konto);
  if (!transport) return api_fehler_text(transport.error());
  auto verbindung = SmtpVerbindung::oeffnen(*transport);
  if (!verbindung) return verbindung.error();
  // NOOP changes nothing on the server and only asks for a reply; without one, the function leaves
  // without calling beenden.
  if (!(*verbindung)->noop()) return text_nach_sprache("keine Antwort", "no response");
  (*verbindung)->beenden();
  return {};
}

}  // namespace

std::expected<MailTestErgebnis, ApiFehler> mail_konto_testen(app::AppState& st, std::string_view id) {
  auto konto = tresor::mail_konto_lesen(*st.tresor, id);
  if (!konto) return std::unexpected(std::move(konto).error());
  if (nutzt_graph(konto->anbieterId)) {
    auto token = mail_zugriffstoken(st, id, *konto);
    if (!token) return std::unexpected(std::move(token).error());
    return ueber_graph_testen(*token);
  }
  MailTestErgebnis e;
  if (auto sitzung = imap_verbinden(st, id, *konto)) {
    e.imapOk = true;
    (*sitzung)->abmelden();
  } else {
    e.meldung = "IMAP: " + api_fehler_text(sitzung.error());
  }
  // Empty text stands for success, so each failure in smtp_testen has to yield some text, or it
  // would count as working.
  if (auto smtp = smtp_testen(st, id, *konto); smtp.empty())
    e.smtpOk = true;
  else
    e.meldung += (e.meldung.empty() ? "" : "  ") + std::string("SMTP: ") + smtp;
  // With both flags set, no failure text has been added, so nothing is lost by this assignment.
  if (e.imapOk && e.smtpOk) e.meldung = text_nach_sprache("IMAP und SMTP erfolgreich verbunden.", "IMAP and SMTP connected successfully.");
  return e;
}

nlohmann::ordered_json mail_test_json(const MailTestErgebnis& e) {
  nlohmann::ordered_json j;
  j["imapOk"] = e.imapOk;
  j["smtpOk"] = e.smtpOk;
  j["meldung"] = e.meldung;
  return j;
}

}  // namespace kv::mail
