/*
 * Parses raw message bytes with GMime and extracts the display texts, chosen headers and
 * attachments. mime_parsen builds the tree over bytes kept beside it in MimeNachricht;
 * mime_inhalt_lesen then walks the leaves for text, HTML and an attachment list, and
 * anhaenge_entnehmen later fetches attachment contents by number. Both sides share one walk and
 * one test for what is an attachment, and those numbers are valid only as long as the two agree.
 * Base64 bodies go through a strict decoder of their own, other encodings through GMime. The
 * returned part pointers belong to the message and must not outlive it.
 */
#include "mail/mime_lesen.hpp"

#include <array>
#include <functional>

#include "basis/sprache.hpp"
#include "mail/gmime_bereit.hpp"
#include "mail/nachrichten_kennung.hpp"
#include "util/ascii.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::mail {

namespace {

// A missing header and an empty one both give an empty string.
std::string mime_kopfwert(GMimeObject* o, const char* name) {
  const char* v = g_mime_object_get_header(o, name);
  return v ? utf8::ersetzen(v) : std::string();
}

// A Content-Type field that is there but names no "type/subtype" (as
// "text" alone): RFC 2045 reads such a field as text/plain.
bool mime_typ_ungueltig(GMimeObject* teil) {
  // A missing field is not invalid here; the type then comes from GMime's content type object.
  const char* roh = g_mime_object_get_header(teil, "Content-Type");
  if (!roh) return false;
  // Cuts off the parameters first: "text; charset=x" leaves "text", which has no slash and is
  // invalid. "/plain" and "text/" fail the tests below as well.
  std::string_view kern = leerraum::ascii_trimmen(std::string_view(roh).substr(0, std::string_view(roh).find(';')));
  const auto strich = kern.find('/');
  return strich == std::string_view::npos || strich == 0 ||
         leerraum::ascii_trimmen(kern.substr(strich + 1)).empty();
}

// Lower case, so that callers can compare with literals such as "text/html".
std::string mime_medientyp(GMimeObject* teil) {
  GMimeContentType* ct = g_mime_object_get_content_type(teil);
  if (!ct || mime_typ_ungueltig(teil)) return "text/plain";
  const char* typ = g_mime_content_type_get_media_type(ct);
  const char* sub = g_mime_content_type_get_media_subtype(ct);
  return ascii::klein(std::string(typ ? typ : "") + "/" + (sub ? sub : ""));
}

std::optional<std::string> mime_name_parameter(GMimeObject* teil) {
  GMimeContentType* ct = g_mime_object_get_content_type(teil);
  const char* name = ct ? g_mime_content_type_get_parameter(ct, "name") : nullptr;
  if (!name) return std::nullopt;
  return utf8::ersetzen(name);
}

// A Content-Type name alone makes a leaf an attachment, even text without a disposition. Changing
// this test renumbers attachments, because the list shown and the later retrieval both depend on
// it.
bool mime_ist_anhang(GMimeObject* teil) {
  return ascii::klein(mime_kopfwert(teil, "Content-Disposition")).find("attachment") != std::string::npos ||
         mime_name_parameter(teil).has_value();
}

// Leaves in depth-first document order; a multipart is never a leaf.
void mime_blaetter_besuchen(GMimeObject* teil, const std::function<void(GMimeObject*)>& besuch) {
  // A message without a body has no root part; the walk then visits nothing.
  if (!teil) return;
  // An enclosed message is no multipart, so it is visited as one leaf and its own parts are not
  // entered.
  if (GMIME_IS_MULTIPART(teil)) {
    GMimeMultipart* mp = GMIME_MULTIPART(teil);
    const int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) mime_blaetter_besuchen(g_mime_multipart_get_part(mp, i), besuch);
    return;
  }
  besuch(teil);
}

// Values of the Base64 alphabet; -1 for every other byte ("=" included).
constexpr std::array<signed char, 256> BASE64_WERTE = [] {
  std::array<signed char, 256> w{};
  w.fill(-1);
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) w[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return w;
}();

// Base64 of a MIME body, read in pieces as they come from the stream: ASCII
// white space is skipped, the rest must be canonical Base64 (groups of four,
// "=" only as the padding of the last group, no bits left over). The decoded
// bytes go to `ziel` when one is given, else they are only counted.
class Base64Koerper {
 public:
  // The target is borrowed and must outlive the decoder.
  explicit Base64Koerper(std::string* ziel) : ziel_(ziel) {}

  // gruppe_ and n_ keep an unfinished group between calls, so a piece may end anywhere: "QU"
  // followed by "I=" decodes like "QUI=". After an error the remaining input is ignored.
  void fuettern(std::string_view stueck) {
    for (char c : stueck) {
      if (kaputt_) return;
      if (leerraum::ascii(c)) continue;
      gruppe_[n_++] = c;
      if (n_ < 4) continue;
      n_ = 0;
      // Only the last group may carry padding, so a group is decoded once the next one is complete.
      if (offen_) gruppe_nehmen(vorige_, false);
      vorige_ = gruppe_;
      offen_ = true;
    }
  }

  // Must be called after the last piece, since the final group is still waiting undecoded. One to
  // three leftover characters give none, an empty body gives 0.
  std::optional<std::uint64_t> ende() {
    if (n_ != 0) return std::nullopt;
    if (offen_) gruppe_nehmen(vorige_, true);
    offen_ = false;
    if (kaputt_) return std::nullopt;
    return anzahl_;
  }

 private:
  void gruppe_nehmen(const std::array<char, 4>& g, bool letzte) {
    // "QQ==" has padding 2 and "QUI=" padding 1. "QQ=A" gets 0, because only a "=" at the end
    // counts, and then fails on its "=" in the table lookup.
    const int polster = letzte && g[3] == '=' ? (g[2] == '=' ? 2 : 1) : 0;
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
      const int w = k < 4 - polster ? BASE64_WERTE[static_cast<unsigned char>(g[k])] : 0;
      if (w < 0) {
        kaputt_ = true;
        return;
      }
      n = (n << 6) | static_cast<std::uint32_t>(w);
    }
    // The bits below the decoded bytes must be zero. "QQ==" gives n = 0x410000 and the single byte
    // "A"; "QR==" gives 0x411000, whose leftover 0x1000 makes it non-canonical.
    if ((polster == 2 && (n & 0xFFFF)) || (polster == 1 && (n & 0xFF))) {
      kaputt_ = true;
      return;
    }
    const char bytes[3] = {static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
    if (ziel_) ziel_->append(bytes, static_cast<std::size_t>(3 - polster));
    anzahl_ += static_cast<std::uint64_t>(3 - polster);
  }

  std::string* ziel_;
  // gruppe_ is being collected; vorige_ is complete but held back while offen_ is true, until it
  // is known whether it is the last.
  std::array<char, 4> gruppe_{}, vorige_{};
  int n_ = 0;
  bool offen_ = false, kaputt_ = false;
  std::uint64_t anzahl_ = 0;
};

// Reads the Base64 body in pieces; the decoded size, or none when it is not Base64.
std::optional<std::uint64_t> base64_strom_lesen(GMimeStream* strom, std::string* ziel) {
  Base64Koerper b(ziel);
  if (ziel) {
    const gint64 laenge = g_mime_stream_length(strom);
    // An upper bound, as white space counts in the length too, so appending needs no reallocation.
    // The test skips a length GMime cannot tell, reported as -1.
    if (laenge > 0) ziel->reserve(static_cast<std::size_t>(laenge / 4 * 3));
  }
  // The same content stream may be read more than once, first for the size in the list and later
  // for the data, so reading restarts at the beginning.
  g_mime_stream_reset(strom);
  char puffer[65536];
  for (;;) {
    const ssize_t n = g_mime_stream_read(strom, puffer, sizeof puffer);
    if (n <= 0) break;
    b.fuettern(std::string_view(puffer, static_cast<std::size_t>(n)));
  }
  return b.ende();
}

// The content of a leaf in Base64 transfer encoding, else none.
GMimeStream* base64_inhalt(GMimeObject* teil) {
  if (!GMIME_IS_PART(teil)) return nullptr;
  GMimeDataWrapper* inhalt = g_mime_part_get_content(GMIME_PART(teil));
  // The stream is borrowed from the part and still holds the encoded bytes.
  if (!inhalt || g_mime_data_wrapper_get_encoding(inhalt) != GMIME_CONTENT_ENCODING_BASE64) return nullptr;
  return g_mime_data_wrapper_get_stream(inhalt);
}

// The decoded size of an attachment's body, 0 when it does not decode.
std::uint64_t koerper_groesse(GMimeObject* teil) {
  // Without a target the decoder only counts, so a large Base64 attachment is measured without
  // holding its decoded bytes in memory.
  if (GMimeStream* b64 = base64_inhalt(teil)) return base64_strom_lesen(b64, nullptr).value_or(0);
  auto k = koerper_dekodieren(teil);
  return k ? k->size() : 0;
}

// ASCII is a subset of UTF-8, so its names need no conversion either.
bool mime_ist_utf8_name(std::string_view cs) {
  const std::string k = ascii::klein(cs);
  return k == "utf-8" || k == "utf8" || k == "us-ascii" || k == "ascii";
}

std::string mime_iconv_utf8(const std::string& bytes, const char* von) {
  iconv_t cd = g_mime_iconv_open("UTF-8", von);
  // An unknown charset or a failed conversion does not lose the text: the original bytes go
  // through utf8::ersetzen instead.
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8::ersetzen(bytes);
  char* r = g_mime_iconv_strndup(cd, bytes.data(), bytes.size());
  g_mime_iconv_close(cd);
  if (!r) return utf8::ersetzen(bytes);
  std::string out = utf8::ersetzen(r);
  g_free(r);
  return out;
}

// Decoded body bytes as UTF-8 by the part's charset (Windows-1252 for 8-bit
// text without one).
std::string mime_text_zu_utf8(GMimeObject* teil, std::string bytes) {
  const char* cs = g_mime_object_get_content_type_parameter(teil, "charset");
  if (!cs || mime_ist_utf8_name(cs)) {
    // Bytes that are valid UTF-8 are kept even without a charset. A lone 0xFC is not valid:
    // undeclared, it is read as Windows-1252 "ü"; declared as UTF-8, it goes through
    // utf8::ersetzen.
    if (utf8::gueltig(bytes)) return bytes;
    return cs ? utf8::ersetzen(bytes) : mime_iconv_utf8(bytes, "WINDOWS-1252");
  }
  return mime_iconv_utf8(bytes, cs);
}

}  // namespace

std::expected<MimeNachricht, ApiFehler> mime_parsen(std::string roh) {
  gmime_bereit();
  auto nicht_lesbar = [](const char* grund) {
    return std::unexpected(ApiFehler::other(text_nach_sprache("Nachricht nicht lesbar: ", "Message not readable: ") + grund));
  };
  // The bytes live on the heap because GMime reads them in place: moving a MimeNachricht moves
  // only the pointer, and the address the stream uses stays the same.
  MimeNachricht out{std::make_unique<const std::string>(std::move(roh)), nullptr};
  // Empty input is not an error but an empty message, without running the parser.
  if (out.roh->empty()) {
    out.nachricht.reset(g_mime_message_new(FALSE));
    return out;
  }
  GRef<GMimeStream> strom = strom_ueber(*out.roh);
  if (!strom) return nicht_lesbar("too large");
  GRef<GMimeParser> parser(g_mime_parser_new_with_stream(strom.get()));
  // The input is one single message, not an mbox file with "From " separator lines.
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  out.nachricht.reset(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!out.nachricht) return nicht_lesbar("no message found");
  return out;
}

std::expected<std::string, std::string> koerper_dekodieren(GMimeObject* teil) {
  // An enclosed message has no content of its own to decode; it is written out whole, headers
  // included, so it can be saved as a message file.
  if (GMIME_IS_MESSAGE_PART(teil)) {
    GMimeMessage* innen = g_mime_message_part_get_message(GMIME_MESSAGE_PART(teil));
    if (!innen) return std::string();
    GRef<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(innen), nullptr, mem.get());
    return mem_strom_bytes(mem.get());
  }
  if (!GMIME_IS_PART(teil)) return std::string();
  if (GMimeStream* b64 = base64_inhalt(teil)) {
    std::string out;
    // Whatever was decoded before the fault is discarded with the error.
    if (!base64_strom_lesen(b64, &out)) return std::unexpected(std::string("invalid Base64"));
    return out;
  }
  GMimeDataWrapper* inhalt = g_mime_part_get_content(GMIME_PART(teil));
  if (!inhalt) return std::string();
  GRef<GMimeStream> mem(g_mime_stream_mem_new());
  // Writing the data wrapper undoes the transfer encoding, such as quoted-printable.
  g_mime_data_wrapper_write_to_stream(inhalt, mem.get());
  return mem_strom_bytes(mem.get());
}

// The Content-Type name wins over the disposition's filename; the last resort is a word in the
// user's language, so parts without either share the same name.
std::string anhang_name(GMimeObject* teil) {
  if (auto n = mime_name_parameter(teil)) return *n;
  if (const char* datei = g_mime_object_get_content_disposition_parameter(teil, "filename")) return utf8::ersetzen(datei);
  return text_nach_sprache("Anhang", "attachment");
}

void mime_teile_sammeln(GMimeObject* teil, std::string& text, std::optional<std::string>& html,
                        std::vector<Anhang>& anhaenge) {
  mime_blaetter_besuchen(teil, [&](GMimeObject* blatt) {
    const std::string typ = mime_medientyp(blatt);
    // Tested before the type, so that a named text file is listed instead of shown as the message
    // text.
    if (mime_ist_anhang(blatt)) {
      anhaenge.push_back({anhang_name(blatt), koerper_groesse(blatt), typ});
      return;
    }
    // The first HTML leaf that decodes wins, even an empty one, since the optional is then set.
    // For plain text the first non-empty leaf wins: an empty one leaves the place to the next.
    // Further text leaves are dropped without being listed.
    if (typ == "text/html" && !html) {
      if (auto k = koerper_dekodieren(blatt)) html = mime_text_zu_utf8(blatt, std::move(*k));
    } else if (typ == "text/plain" && text.empty()) {
      if (auto k = koerper_dekodieren(blatt)) text = mime_text_zu_utf8(blatt, std::move(*k));
    }
  });
}

MimeInhalt mime_inhalt_lesen(const MimeNachricht& m) {
  MimeInhalt out;
  GMimeObject* kopf = GMIME_OBJECT(m.nachricht.get());
  mime_teile_sammeln(g_mime_message_get_mime_part(m.nachricht.get()), out.text, out.html, out.anhaenge);
  out.von = mime_kopfwert(kopf, "From");
  out.an = mime_kopfwert(kopf, "To");
  out.cc = mime_kopfwert(kopf, "Cc");
  out.betreff = mime_kopfwert(kopf, "Subject");
  out.datum = mime_kopfwert(kopf, "Date");
  const auto ids = message_ids_lesen(mime_kopfwert(kopf, "Message-ID"));
  if (!ids.empty()) out.message_id = ids.front();
  // Rebuilt from the recognised IDs, joined by single spaces whatever folding the header had.
  for (const auto& r : message_ids_lesen(mime_kopfwert(kopf, "References")))
    out.referenzen.append(out.referenzen.empty() ? "" : " ").append(r);
  return out;
}

// The index in this vector is the attachment number, counted from 0. It matches the list of
// mime_teile_sammeln because both use the same walk and test.
std::vector<GMimeObject*> anhang_teile(const MimeNachricht& m) {
  std::vector<GMimeObject*> out;
  mime_blaetter_besuchen(g_mime_message_get_mime_part(m.nachricht.get()), [&](GMimeObject* blatt) {
    if (mime_ist_anhang(blatt)) out.push_back(blatt);
  });
  return out;
}

// All or nothing: one bad number or undecodable body fails the whole call. The result follows the
// order of the requested numbers, and a repeated number is decoded again.
std::expected<std::vector<GeladenerAnhang>, ApiFehler> anhaenge_entnehmen(const MimeNachricht& m,
                                                                        std::span<const std::uint64_t> nummern) {
  const auto teile = anhang_teile(m);
  std::vector<GeladenerAnhang> out;
  for (std::uint64_t n : nummern) {
    // Checked before indexing: with two attachments, 0 and 1 are valid and 2 is not found.
    if (n >= teile.size())
      return std::unexpected(ApiFehler::not_found(text_nach_sprache("Anhang nicht gefunden.", "Attachment not found.")));
    auto daten = koerper_dekodieren(teile[n]);
    // An attachment with broken Base64 is still listed, with size 0, and its fault surfaces only
    // here.
    if (!daten)
      return std::unexpected(
          ApiFehler::other(text_nach_sprache("Anhang nicht lesbar: ", "Attachment unreadable: ") + daten.error()));
    out.push_back({anhang_name(teile[n]), std::move(*daten)});
  }
  return out;
}

}  // namespace kv::mail
