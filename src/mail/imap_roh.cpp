/*
 * Moves bytes between libetpan's stream buffer and our own reader, in both directions.
 */
#include "mail/imap_roh.hpp"

#include <algorithm>

namespace kv::mail {

bool imap_roh_schreiben(mailstream* m, std::string_view bytes) {
  return m && mailstream_write(m, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
         mailstream_flush(m) == 0;
}

ImapAntwortLeser imap_roh_leser(mailstream* m) {
  return ImapAntwortLeser([m](std::string& ziel) {
    if (mailstream_feed_read_buffer(m) <= 0) return false;
    ziel.append(m->read_buffer, m->read_buffer_len);
    // The reader holds these bytes now; left in the buffer, they would be read twice.
    m->read_buffer_len = 0;
    return true;
  });
}

bool imap_rest_zurueckgeben(mailstream* m, const ImapAntwortLeser& leser) {
  const std::string_view rest = leser.uebrig();
  if (rest.size() > m->buffer_max_size) return false;
  // Overwrites the buffer from its start, relying on the reader having emptied it.
  std::copy(rest.begin(), rest.end(), m->read_buffer);
  m->read_buffer_len = rest.size();
  return true;
}

}  // namespace kv::mail
