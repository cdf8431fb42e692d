#pragma once
// The outgoing message of the SMTP route, built and formatted once by GMime:
// the same bytes go to the SMTP server and into the sent folder.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "mail/entwurf.hpp"
#include "mail/mime_gobjekt.hpp"

namespace kv::mail {

struct GebauteNachricht {
  MemBytes nachricht;                   // CRLF line ends, headers folded by GMime
  std::string_view bytes() const { return nachricht.ansicht(); }
  std::string absender;                 // envelope sender: the From address
  std::vector<std::string> empfaenger;  // envelope: To, Cc and Bcc addresses in order
  std::string message_id;               // with its angle brackets
};

// From (the account address, no display name), Subject, To, Cc, Date, a new
// Message-ID and MIME-Version; for a reply In-Reply-To and References of
// the answered message (none when its Message-ID is unusable); Bcc only in
// the envelope. Body: text/plain alone, or with
// HTML a multipart/alternative, with attachments a multipart/mixed around
// either; attachments in Base64 with their name as the filename parameter.
// CR and LF never reach a header: they are removed from the subject, display
// names and file names. GMime reads the attachments in place and writes the
// message once into a buffer sized beforehand; the attachment bytes are
// released before it returns. Failures, in this order: "Eigene Adresse
// ungültig: ", the address list errors, "Empfängeradresse ungültig.",
// "Nachricht konnte nicht erstellt werden: ".
std::expected<GebauteNachricht, ApiFehler> nachricht_bauen(std::string_view eigene_adresse, const Entwurf& entwurf,
                                                          const std::optional<std::string>& html,
                                                          std::vector<AnhangDaten> anhaenge);

}  // namespace kv::mail
