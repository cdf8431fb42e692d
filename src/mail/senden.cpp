/*
 * Sends a draft from a mail account, through Microsoft Graph or SMTP depending on the provider.
 * mail_senden_kern is the way in: it reads the account, checks the sender, gathers local and
 * forwarded attachments, decides on HTML and then takes one of the two routes. The SMTP route
 * builds the message itself and afterwards files a copy over IMAP, whereas the Graph route posts
 * JSON and leaves the copy to the service. The chosen attachments in the shared app state are
 * forgotten only after the message was accepted, so a failed send can be repeated with them.
 */
#include "mail/senden.hpp"

#include <libetpan/libetpan.h>

#include <algorithm>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "mail/adressen.hpp"
#include "mail/anhang_sammeln.hpp"
#include "mail/nachricht_holen.hpp"
#include "mail/graph.hpp"
#include "mail/http_client.hpp"
#include "mail/imap_ordner.hpp"
#include "mail/imap_verbindung.hpp"
#include "mail/mime_bauen.hpp"
#include "mail/smtp.hpp"
#include "mail/zugriffstoken.hpp"
#include "util/ascii.hpp"
#include "util/base64.hpp"
#include "util/leerraum.hpp"

namespace kv::mail {

namespace {

// `von` as given, trimmed; none when absent or blank.
std::optional<std::string> von_lesen(const std::optional<std::string>& von) {
  if (!von) return std::nullopt;
  auto t = leerraum::unicode_trimmen(*von);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The sender of the route, or why it cannot be honoured.
std::expected<std::optional<std::string>, ApiFehler> absender_pruefen(const tresor::MailKonto& konto, bool graph,
                                                                      const std::optional<std::string>& von) {
  auto v = von_lesen(von);
  // Success with an empty optional means the account's own address; only a shared mailbox comes
  // back as a value.
  if (!v) return std::optional<std::string>{};
  if (graph) {
    // On the Graph route a sender must be one of the account's shared mailboxes, compared without
    // regard to ASCII case. It is returned as the user gave it and later names the mailbox in the
    // request path.
    if (std::any_of(konto.shared.begin(), konto.shared.end(), [&](const std::string& s) { return ascii::gleich_ohne_fall(s, *v); }))
      return v;
    return std::unexpected(ApiFehler::other(
        text_nach_sprache("Absender nicht möglich: ", "Sender not possible: ") + *v +
        text_nach_sprache(" ist kein freigegebenes Postfach dieses Kontos.", " is not a shared mailbox of this account.")));
  }
  // Naming the account's own address is the same as naming none. Since nothing else gets past this
  // check, ueber_smtp_senden takes no sender and uses konto.adresse.
  if (ascii::gleich_ohne_fall(leerraum::unicode_trimmen(konto.adresse), *v)) return std::optional<std::string>{};
  return std::unexpected(ApiFehler::other(text_nach_sprache("Absender nicht möglich: ", "Sender not possible: ") + *v +
                                          text_nach_sprache(" – über SMTP sendet dieses Konto nur als ",
                                                            " – this account sends by SMTP only as ") +
                                          konto.adresse + "."));
}

// The sent copy: a connection for the APPEND, the folder list over a second
// one, the first folder of role "sent". Nothing here fails the send.
void gesendet_ablegen(app::AppState& st, std::string_view id, const tresor::MailKonto& konto, std::string_view bytes) {
  auto sitzung = imap_verbinden(st, id, konto);
  if (!sitzung) return;
  if (auto ordner = mail_ordner_laden(st, id)) {
    auto gesendet = std::find_if(ordner->begin(), ordner->end(), [](const MailOrdner& o) { return o.rolle == "sent"; });
    if (gesendet != ordner->end() && imap_name_sendbar(gesendet->pfad)) {
      // The list owns the flag once it has been added, so the flag is freed singly only when
      // adding fails, and otherwise together with the list. A non-null gelesen therefore also
      // means that flags is valid and holds it; without it no copy is filed. The seen flag keeps
      // the user's own message from showing up as unread.
      mailimap_flag_list* flags = mailimap_flag_list_new_empty();
      mailimap_flag* gelesen = flags ? mailimap_flag_new_seen() : nullptr;
      if (gelesen && mailimap_flag_list_add(flags, gelesen) != MAILIMAP_NO_ERROR) {
        mailimap_flag_free(gelesen);
        gelesen = nullptr;
      }
      if (gelesen) mailimap_append((*sitzung)->imap(), gesendet->pfad.c_str(), flags, nullptr, bytes.data(), bytes.size());
      if (flags) mailimap_flag_list_free(flags);
    }
  }
  (*sitzung)->abmelden();
}

}  // namespace

std::expected<void, ApiFehler> ueber_smtp_senden(app::AppState& st, std::string_view id, const tresor::MailKonto& konto,
                                                 const Entwurf& entwurf, const std::optional<std::string>& html,
                                                 std::vector<AnhangDaten> anhaenge,
                                                 const std::function<void()>& angenommen) {
  // Built before any connection is opened, so a draft that cannot become a message fails without
  // network traffic.
  auto nachricht = nachricht_bauen(konto.adresse, entwurf, html, std::move(anhaenge));
  if (!nachricht) return std::unexpected(std::move(nachricht).error());
  auto transport = smtp_aufbauen(st, id, konto);
  if (!transport) return std::unexpected(std::move(transport).error());
  auto scheitern = [](const std::string& ursache) {
    return std::unexpected(fehler_mit_ursache("Senden fehlgeschlagen:", "Sending failed:", ursache));
  };
  auto verbindung = SmtpVerbindung::oeffnen(*transport);
  if (!verbindung) return scheitern(verbindung.error());
  // An error here returns before angenommen is called and before a copy is filed, so the
  // attachments stay chosen.
  if (auto r = (*verbindung)->senden(nachricht->absender, nachricht->empfaenger, nachricht->bytes()); !r)
    return scheitern(r.error());
  (*verbindung)->beenden();
  // The message has been accepted and nothing below can turn that into a failure. The SMTP
  // connection is released first so that it does not stay open during the IMAP work.
  verbindung->reset();
  // Called before the copy is filed, so the caller learns of the success without waiting for a
  // second server. An empty function is allowed.
  if (angenommen) angenommen();
  // The same bytes that went out, so the copy matches what was sent.
  gesendet_ablegen(st, id, konto, nachricht->bytes());
  return {};
}

nlohmann::json graph_empfaenger(std::string_view liste) {
  auto out = nlohmann::json::array();
  for (auto& a : adressen_herausloesen(liste)) out.push_back({{"emailAddress", {{"address", std::move(a)}}}});
  return out;
}

nlohmann::json graph_sendmail_koerper(const Entwurf& entwurf, const std::optional<std::string>& html,
                                      const std::vector<AnhangDaten>& anhaenge) {
  auto liste = nlohmann::json::array();
  for (const auto& a : anhaenge)
    liste.push_back({{"@odata.type", "#microsoft.graph.fileAttachment"},
                     {"name", a.name},
                     {"contentType", a.typ},
                     {"contentBytes", base64::kodieren({reinterpret_cast<const std::uint8_t*>(a.daten.data()), a.daten.size()})}});
  // Graph takes one body per message, so with HTML the draft's plain text is not sent along.
  nlohmann::json body = html ? nlohmann::json{{"contentType", "HTML"}, {"content", *html}}
                             : nlohmann::json{{"contentType", "Text"}, {"content", entwurf.text}};
  // saveToSentItems has the service file the sent copy, which is why this route does not call
  // gesendet_ablegen.
  return {{"message",
           {{"subject", entwurf.betreff},
            {"body", std::move(body)},
            {"toRecipients", graph_empfaenger(entwurf.an)},
            {"ccRecipients", graph_empfaenger(entwurf.cc)},
            {"bccRecipients", graph_empfaenger(entwurf.bcc)},
            {"attachments", std::move(liste)}}},
          {"saveToSentItems", true}};
}

std::expected<void, ApiFehler> ueber_graph_senden(app::AppState& st, std::string_view id, const tresor::MailKonto& konto,
                                                  const std::optional<std::string>& absender, const Entwurf& entwurf,
                                                  const std::optional<std::string>& html,
                                                  const std::vector<AnhangDaten>& anhaenge) {
  auto token = mail_zugriffstoken(st, id, konto);
  if (!token) return std::unexpected(std::move(token).error());
  // At least one address is needed in the "an" field; a draft with only cc or bcc recipients is
  // refused here, before the request.
  if (adressen_herausloesen(entwurf.an).empty())
    return std::unexpected(ApiFehler::other("Empfängeradresse ungültig.", "Recipient address invalid."));
  // A shared mailbox is addressed by name under /users, the account itself as /me. The name is
  // percent-encoded because it becomes a segment of the path.
  const std::string pfad = (absender ? "/users/" + prozent_kodieren(*absender) : std::string("/me")) + "/sendMail";
  auto r = graph_anfrage(token->text(), "POST", pfad, graph_sendmail_koerper(entwurf, html, anhaenge));
  // Only success or failure counts; a reply body is not looked at.
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

std::expected<void, ApiFehler> mail_senden_kern(app::AppState& st, std::string_view id, const Entwurf& entwurf,
                                                const std::optional<std::string>& von,
                                                std::span<const std::string> anhaenge, const WeiterLader& weiter_laden) {
  auto konto = tresor::mail_konto_lesen(*st.tresor, id);
  if (!konto) return std::unexpected(std::move(konto).error());
  // Decides more than the route: the sender rule and the attachment limits depend on it as well.
  const bool graph = nutzt_graph(konto->anbieterId);
  // Checked before files are read or forwarded attachments fetched, so a sender that is not
  // possible fails early.
  auto absender = absender_pruefen(*konto, graph, von);
  if (!absender) return std::unexpected(std::move(absender).error());
  // A reference into the shared app state, not a copy, so vergessen below takes effect there.
  auto& gewaehlt = st.mail->gewaehlte_anhaenge;
  const auto grenzen = anhang_grenzen(graph);
  auto lokal = lokale_anhaenge_sammeln(gewaehlt, anhaenge, grenzen);
  if (!lokal) return std::unexpected(std::move(lokal).error());
  // The loader runs only when the draft names attachments of the forwarded mail. What it brings is
  // appended to the local ones under the same limits, and a failure stops the send instead of
  // dropping an attachment.
  if (entwurf.weiter && !entwurf.weiter->anhaenge.empty()) {
    auto geladen = weiter_laden(st, id, *entwurf.weiter);
    if (!geladen) return std::unexpected(std::move(geladen).error());
    if (auto w = weitergeleitete_anfuegen(lokal->daten, std::move(*geladen), grenzen); !w)
      return std::unexpected(std::move(w).error());
  }
  const auto html = html_entscheiden(entwurf);
  // Stays valid for the callback below, because only lokal->daten is moved away and lokal itself
  // lives until the function returns.
  const auto& pfade = lokal->pfade;
  if (graph) {
    // The attachments are passed by reference here and encoded into the JSON, while the SMTP route
    // takes them over by move.
    auto r = ueber_graph_senden(st, id, *konto, *absender, entwurf, html, lokal->daten);
    if (!r) return r;
    gewaehlt.vergessen(pfade);
    return {};
  }
  // The forgetting is handed over as the callback, so it happens right after the server's
  // acceptance and not only after the sent copy has been filed.
  return ueber_smtp_senden(st, id, *konto, entwurf, html, std::move(lokal->daten), [&] { gewaehlt.vergessen(pfade); });
}

// Has the parameters with which mail_senden_kern calls its weiter_laden, and fetches the named
// attachments from the mail being forwarded.
std::expected<std::vector<GeladenerAnhang>, ApiFehler> weiterleitung_laden(app::AppState& st, std::string_view id,
                                                                          const Weiterleitung& weiter) {
  return anhang_laden(st, id, weiter.ordner, weiter.kennung, weiter.anhaenge);
}

}  // namespace kv::mail
