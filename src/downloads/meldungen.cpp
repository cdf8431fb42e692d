/*
 * Builds the download errors in German or English by joining fixed fragments with numbers or a
 * header value. The function chosen also fixes the kind of error: network for replies that are
 * missing, short or mismatched, io for a wrong file size, other for an overlong file and a cancel.
 */
#include "downloads/meldungen.hpp"

#include <initializer_list>
#include <string_view>

#include "basis/sprache.hpp"

namespace kv::downloads::meldung {

namespace {
// The views may point into temporaries made by zahl. These live until the end of the calling
// expression, and the text is copied before that; do not keep the list beyond the call.
std::string text(std::initializer_list<std::string_view> teile) {
  std::string s;
  for (auto t : teile) s += t;
  return s;
}
std::string zahl(std::uint64_t n) { return std::to_string(n); }
}  // namespace

ApiFehler teil_nicht_erhalten(std::size_t teil, std::uint16_t status) {
  return ApiFehler::network(text({tr("Teilstück ", "Part "), zahl(teil), tr(" nicht erhalten (HTTP ", " not received (HTTP "),
                                  zahl(status), ")"}));
}

// teil_laden passes "-" as the header text when the reply had no Content-Range.
ApiFehler teil_passt_nicht(std::size_t teil, const std::string& content_range) {
  return ApiFehler::network(text({tr("Teilstück ", "Part "), zahl(teil),
                                  tr(" passt nicht zur Anfrage (Content-Range ", " does not match the request (Content-Range "),
                                  content_range, ")"}));
}

ApiFehler teil_zu_lang(std::size_t teil) {
  return ApiFehler::network(text({tr("Teilstück ", "Part "), zahl(teil), tr(" zu lang", " too long")}));
}

// Both numbers are offsets in the whole file, not lengths within the part: a part from 1000 to
// 2000 that stops after 500 bytes reads "1500 of 2000".
ApiFehler teil_unvollstaendig(std::size_t teil, std::uint64_t erreicht, std::uint64_t ende) {
  return ApiFehler::network(text({tr("Teilstück ", "Part "), zahl(teil), tr(" unvollständig (", " incomplete ("),
                                  zahl(erreicht), tr(" von ", " of "), zahl(ende), ")"}));
}

// Here the numbers are byte counts of the whole file; teile_laden passes the sum of its part
// counters.
ApiFehler unvollstaendig(std::uint64_t done, std::uint64_t total) {
  return ApiFehler::network(
      text({tr("unvollständig (", "incomplete ("), zahl(done), tr(" von ", " of "), zahl(total), tr(" Bytes)", " bytes)")}));
}

ApiFehler zu_lang(std::uint64_t total) {
  return ApiFehler::other(text({tr("Datei länger als angekündigt (mehr als ", "File longer than announced (more than "),
                                zahl(total), tr(" Bytes)", " bytes)")}));
}

ApiFehler antwort_passt_nicht(const std::string& content_range) {
  return ApiFehler::network(text({tr("Antwort passt nicht zur Anfrage (Content-Range ",
                                     "Reply does not match the request (Content-Range "),
                                  content_range, ")"}));
}

ApiFehler teildatei_passte_nicht() {
  return ApiFehler::network(text_nach_sprache("Teildatei passte nicht, starte neu", "Partial file didn't match, starting over"));
}

ApiFehler groesse_falsch(std::uint64_t laenge, std::uint64_t total) {
  return ApiFehler::io(text({tr("Grössenprüfung fehlgeschlagen (", "Size check failed ("), zahl(laenge),
                             tr(" statt ", " instead of "), zahl(total), tr(" Bytes)", " bytes)")}));
}

ApiFehler abgebrochen() { return ApiFehler::other("Abgebrochen.", "Canceled."); }

// A plain text, not an error: 2 and 5 give "Connection interrupted, attempt 2/5 …".
std::string wiederholung(std::uint32_t versuch, std::uint32_t von) {
  return text({tr("Verbindung unterbrochen, Versuch ", "Connection interrupted, attempt "), zahl(versuch), "/", zahl(von), " …"});
}

}  // namespace kv::downloads::meldung
