/*
 * Builds a complete mail from a draft: it parses the addresses, assembles a GMime tree and writes
 * that with CRLF line ends into a memory stream. The tree grows from the inside out, from the
 * plain text to an alternative part with the HTML and a mixed part with the attachments, where
 * there are any. Texts and attachment bytes are read in place and not copied into the tree, so
 * they have to outlive it. The envelope recipients are collected separately from the headers.
 */
#include "mail/mime_bauen.hpp"

#include "basis/sprache.hpp"
#include "mail/adressen.hpp"
#include "mail/gmime_bereit.hpp"
#include "mail/mime_gobjekt.hpp"
#include "mail/nachrichten_kennung.hpp"
#include "util/ergebnis.hpp"

namespace kv::mail {

namespace {

void postfaecher_setzen(GMimeMessage* m, GMimeAddressType art, const std::vector<Postfach>& liste) {
  InternetAddressList* ziel = g_mime_message_get_addresses(m, art);
  for (const auto& p : liste) {
    GRef<InternetAddress> a(internet_address_mailbox_new(p.name ? p.name->c_str() : nullptr, p.adresse.c_str()));
    internet_address_set_charset(a.get(), "utf-8");
    // The list takes a reference of its own, so `a` can drop its reference at the end of each
    // round.
    internet_address_list_add(ziel, a.get());
  }
}

// A leaf part reading the bytes where they are (they outlive the tree).
GRef<GMimePart> teil_mit_inhalt(GRef<GMimePart> teil, std::string_view daten) {
  GRef<GMimeStream> strom = strom_ueber(daten);
  // DEFAULT says that the bytes in the stream are not encoded yet; the transfer encoding that the
  // callers set on the part is applied when it is written.
  GRef<GMimeDataWrapper> inhalt(g_mime_data_wrapper_new_with_stream(strom.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(teil.get(), inhalt.get());
  return teil;
}

GRef<GMimeObject> mime_textteil(const char* subtyp, std::string_view text) {
  GRef<GMimePart> teil = teil_mit_inhalt(GRef<GMimePart>(GMIME_PART(g_mime_text_part_new_with_subtype(subtyp))), text);
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(teil.get()), "charset", "utf-8");
  // Chosen from the content, so the content has to be set before. The 7-bit constraint keeps the
  // output to ASCII: pure ASCII text with short lines can stay as it is, while umlauts make GMime
  // choose an encoding such as quoted-printable.
  g_mime_part_set_content_encoding(teil.get(),
                                   g_mime_part_get_best_content_encoding(teil.get(), GMIME_ENCODING_CONSTRAINT_7BIT));
  // release() hands the reference to the new GRef; the cast changes only the pointer's type, not
  // the count.
  return GRef<GMimeObject>(GMIME_OBJECT(teil.release()));
}

// CR LF and a lone CR become LF, so that GMime's CRLF output has no CR of
// its own left in a text body.
std::string zeilenenden_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
      continue;
    }
    out.push_back('\n');
    // Skips the LF of a CR LF pair, as the CR has already produced one: "a\r\nb\rc" becomes
    // "a\nb\nc".
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

bool mime_token_zeichen(char c) {
  // Bytes of non-ASCII characters fail whether char is signed or not: they are either negative or
  // above 0x7f.
  return c > 0x20 && c < 0x7f && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// type "/" subtype as RFC 2045 tokens (parameters after ";" are left to GMime).
bool medientyp_gueltig(std::string_view typ) {
  const auto ende = typ.find(';');
  std::string_view kern = typ.substr(0, ende);
  while (!kern.empty() && (kern.front() == ' ' || kern.front() == '\t')) kern.remove_prefix(1);
  while (!kern.empty() && (kern.back() == ' ' || kern.back() == '\t')) kern.remove_suffix(1);
  const auto strich = kern.find('/');
  // Refuses "text", "/plain" and "text/". A second slash, as in "a/b/c", is caught by the loop
  // below, since "/" is not a token character.
  if (strich == std::string_view::npos || strich == 0 || strich + 1 == kern.size()) return false;
  for (std::size_t i = 0; i < kern.size(); ++i)
    if (i != strich && !mime_token_zeichen(kern[i])) return false;
  // Searches the whole value, because a line break among the parameters after ";" is not part of
  // kern and would have passed so far.
  return typ.find_first_of("\r\n") == std::string_view::npos;
}

GRef<GMimeObject> mime_anhangteil(const AnhangDaten& a) {
  // A type that isn't usable doesn't stop the message: the attachment then goes out as
  // application/octet-stream.
  GRef<GMimeContentType> typ(g_mime_content_type_parse(
      nullptr, medientyp_gueltig(a.typ) ? a.typ.c_str() : "application/octet-stream"));
  GRef<GMimePart> teil = teil_mit_inhalt(GRef<GMimePart>(g_mime_part_new()), a.daten);
  const std::string name = ohne_zeilenumbruch(a.name);
  // The name goes both ways, as readers look for one or the other: the
  // Content-Type "name" and the Content-Disposition "filename". Non-ASCII
  // names go out as RFC 2231 UTF-8, not in a narrower charset GMime might pick.
  g_mime_content_type_set_parameter(typ.get(), "name", name.c_str());
  // The charset belongs to the single parameter, so the parameter has to be added before it can be
  // looked up here.
  g_mime_param_set_charset(g_mime_param_list_get_parameter(g_mime_content_type_get_parameters(typ.get()), "name"),
                           "UTF-8");
  g_mime_object_set_content_type(GMIME_OBJECT(teil.get()), typ.get());
  // Base64 whatever the type, which is also what nachricht_schaetzen counts with.
  g_mime_part_set_content_encoding(teil.get(), GMIME_CONTENT_ENCODING_BASE64);
  GRef<GMimeContentDisposition> art(g_mime_content_disposition_new());
  g_mime_content_disposition_set_disposition(art.get(), GMIME_DISPOSITION_ATTACHMENT);
  g_mime_content_disposition_set_parameter(art.get(), "filename", name.c_str());
  g_mime_param_set_charset(
      g_mime_param_list_get_parameter(g_mime_content_disposition_get_parameters(art.get()), "filename"), "UTF-8");
  g_mime_object_set_content_disposition(GMIME_OBJECT(teil.get()), art.get());
  return GRef<GMimeObject>(GMIME_OBJECT(teil.release()));
}

GRef<GMimeObject> mime_mehrteilig(const char* subtyp, std::vector<GRef<GMimeObject>> teile) {
  GRef<GMimeMultipart> mp(g_mime_multipart_new_with_subtype(subtyp));
  for (auto& t : teile) g_mime_multipart_add(mp.get(), t.get());
  return GRef<GMimeObject>(GMIME_OBJECT(mp.release()));
}

std::uint64_t base64_laenge(std::uint64_t n) {
  // Both divisions round up. For 100 bytes: 34 groups of 4 make 136 characters, which fill 2 lines
  // with 2 bytes of CRLF each, so 140 in all. For 0 bytes the result is 0.
  const std::uint64_t zeichen = (n + 2) / 3 * 4;
  return zeichen + (zeichen + 75) / 76 * 2;
}

// Room for the formatted message, so that GMime writes it without the buffer
// moving: Base64 with CRLF after every 76 characters for the attachments,
// quoted-printable at its widest for the texts, generous room for headers.
// Only address space is taken; pages are used as GMime writes.
std::uint64_t nachricht_schaetzen(const Entwurf& e, const std::optional<std::string>& html,
                                  const std::vector<AnhangDaten>& anhaenge) {
  // In quoted-printable a byte takes three characters at most, as in "=C3", and soft line breaks
  // add a little, so a factor of 4 is enough. Bcc is left out because it is not written into the
  // message.
  std::uint64_t n = 16384 + 4 * (e.an.size() + e.cc.size() + e.betreff.size()) + 4 * e.text.size();
  if (html) n += 4 * html->size();
  for (const auto& a : anhaenge) n += 1024 + 4 * (a.name.size() + a.typ.size()) + base64_laenge(a.daten.size());
  return n;
}

std::vector<std::string> envelope_adressen(const std::vector<Postfach>& liste) {
  std::vector<std::string> out;
  for (const auto& p : liste) out.push_back(p.adresse);
  return out;
}

}  // namespace

std::expected<GebauteNachricht, ApiFehler> nachricht_bauen(std::string_view eigene_adresse, const Entwurf& entwurf,
                                                          const std::optional<std::string>& html,
                                                          std::vector<AnhangDaten> anhaenge) {
  gmime_bereit();
  auto von = postfach_lesen(eigene_adresse);
  if (!von)
    return std::unexpected(
        ApiFehler::other(text_nach_sprache("Eigene Adresse ungültig: ", "Own address invalid: ") + von.error()));
  // From carries the bare address, even when the own address was given with a display name.
  von->name.reset();
  KV_TRY_ASSIGN(auto an, adressliste_lesen(entwurf.an));
  // Only To must name someone; Cc and Bcc may be empty.
  if (an.empty()) return std::unexpected(ApiFehler::other("Empfängeradresse ungültig.", "Recipient address invalid."));
  KV_TRY_ASSIGN(auto cc, adressliste_lesen(entwurf.cc));
  KV_TRY_ASSIGN(auto bcc, adressliste_lesen(entwurf.bcc));

  GebauteNachricht out;
  out.absender = von->adresse;
  // Bcc recipients enter the result here alone, as the message gets no Bcc header below. An
  // address that stands in several lists is kept each time.
  for (const auto* liste : {&an, &cc, &bcc})
    for (auto& a : envelope_adressen(*liste)) out.empfaenger.push_back(std::move(a));

  const std::uint64_t platz = nachricht_schaetzen(entwurf, html, anhaenge);
  // GLib counts a byte array's size in guint, so a larger estimate would be cut off by the cast
  // below and reserve far too little.
  if (platz > G_MAXUINT)
    return std::unexpected(ApiFehler::other(
        text_nach_sprache("Nachricht konnte nicht erstellt werden: ", "Message couldn't be built: ") + "too large"));
  // Reserves the room but leaves the array's length at 0, so the message starts at the first byte.
  GRef<GMimeStream> mem(g_mime_stream_mem_new_with_byte_array(g_byte_array_sized_new(static_cast<guint>(platz))));
  // The bodies with one kind of line end; the tree reads them in place.
  const std::string text = zeilenenden_lf(entwurf.text);
  const std::optional<std::string> html_lf = html ? std::optional(zeilenenden_lf(*html)) : std::nullopt;
  {
    GRef<GMimeMessage> m(g_mime_message_new(TRUE));
    postfaecher_setzen(m.get(), GMIME_ADDRESS_TYPE_FROM, {*von});
    postfaecher_setzen(m.get(), GMIME_ADDRESS_TYPE_TO, an);
    postfaecher_setzen(m.get(), GMIME_ADDRESS_TYPE_CC, cc);
    g_mime_message_set_subject(m.get(), ohne_zeilenumbruch(entwurf.betreff).c_str(), "utf-8");
    GDateTime* jetzt = g_date_time_new_now_local();
    g_mime_message_set_date(m.get(), jetzt);
    g_date_time_unref(jetzt);
    out.message_id = message_id_neu(von->adresse);
    g_mime_object_set_header(GMIME_OBJECT(m.get()), "Message-ID", out.message_id.c_str(), nullptr);
    // When bezug_bilden yields nothing, both headers are left out and the mail goes out without a
    // link to an earlier one.
    if (entwurf.antwortAuf)
      if (auto bezug = bezug_bilden(entwurf.antwortAuf->messageId, entwurf.antwortAuf->referenzen)) {
        g_mime_object_set_header(GMIME_OBJECT(m.get()), "In-Reply-To", bezug->in_reply_to.c_str(), nullptr);
        g_mime_object_set_header(GMIME_OBJECT(m.get()), "References", bezug->references.c_str(), nullptr);
      }

    GRef<GMimeObject> koerper = mime_textteil("plain", text);
    if (html_lf) {
      std::vector<GRef<GMimeObject>> teile;
      // Plain text goes before HTML, since in multipart/alternative the last part a reader can
      // show is the preferred one.
      teile.push_back(std::move(koerper));
      teile.push_back(mime_textteil("html", *html_lf));
      koerper = mime_mehrteilig("alternative", std::move(teile));
    }
    if (!anhaenge.empty()) {
      std::vector<GRef<GMimeObject>> teile;
      // The body comes first, ahead of the files. With HTML and two attachments the tree is
      // mixed(alternative(plain, html), file, file).
      teile.push_back(std::move(koerper));
      for (const auto& a : anhaenge) teile.push_back(mime_anhangteil(a));
      koerper = mime_mehrteilig("mixed", std::move(teile));
    }
    g_mime_message_set_mime_part(m.get(), koerper.get());

    GMimeFormatOptions* format = g_mime_format_options_new();
    // Writes each line end as CRLF; this relies on the bodies holding only LF by now.
    g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
    const ssize_t n = g_mime_object_write_to_stream(GMIME_OBJECT(m.get()), format, mem.get());
    // Freed before the result is checked, so the error path releases it as well.
    g_mime_format_options_free(format);
    if (n < 0)
      return std::unexpected(ApiFehler::other(
          text_nach_sprache("Nachricht konnte nicht erstellt werden: ", "Message couldn't be built: ") +
          "writing the message failed"));
  }  // the tree reads the attachments in place, so it goes first
  // The bytes are no longer needed, as `mem` now holds them in Base64.
  anhaenge.clear();
  out.nachricht = MemBytes(mem.get());
  return out;
}

}  // namespace kv::mail
