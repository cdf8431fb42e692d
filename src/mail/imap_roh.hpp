#pragma once
// Commands of our own over libetpan's IMAP stream, under tags libetpan
// never uses, with the answer read by our own reader: writing a command,
// the reader over the stream, and handing the bytes that came after the
// tagged answer back to libetpan for its next command.
#include <string_view>

#include <libetpan/libetpan.h>

#include "mail/imap_abruf.hpp"

namespace kv::mail {

// Writes the bytes and flushes; false when the stream failed.
bool imap_roh_schreiben(mailstream* m, std::string_view bytes);

// A reader of the responses arriving on the stream.
ImapAntwortLeser imap_roh_leser(mailstream* m);

// Puts what the reader holds beyond the last response back into libetpan's
// buffer; false when it does not fit.
bool imap_rest_zurueckgeben(mailstream* m, const ImapAntwortLeser& leser);

}  // namespace kv::mail
