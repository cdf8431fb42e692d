#pragma once
// The job file of a helper that runs as root on behalf of a user (the USB
// writer, the system-backup set-up): read once, without following links,
// only when the invoking user owns it and nobody else may write it, and only
// when its bytes have the digest the starting program computed.
#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

#include "util/fd.hpp"

namespace kv::platform {

struct Helferauftrag {
  std::string inhalt;  // the file's bytes
  Fd ordner;           // the folder that holds it, for files written beside it
  uid_t nutzer = 0;    // the invoking user
  gid_t gruppe = 0;    // that user's primary group
};

struct HelferauftragFehler {
  enum class Art {
    Fehlt,      // the path leads to no existing file
    Name,       // the file is not named as the helper expects
    Abgelehnt,  // a link, a stranger's or writable file, a changed content
  };
  Art art;
  std::string de, en;
  bool veraendert = false;  // the content is not the one its digest names
  std::string text() const;  // in the UI language of the moment
};

// The user a root helper acts for: PKEXEC_UID when it holds a number (the
// elevation program sets it), otherwise the real user id.
uid_t aufrufender_nutzer();

// Reads the job at pfad. Every folder on the way and the file itself are
// opened without following a link; the file must be a regular file named
// dateiname (any name when it is empty), owned by the invoking user, writable neither by its group nor
// by others, in a folder nobody but its owner may write, at most 1 MiB, and
// its SHA-256 must equal sha256 (hex digits, either case).
std::expected<Helferauftrag, HelferauftragFehler> helferauftrag_lesen(const std::string& pfad, std::string_view sha256,
                                                                      std::string_view dateiname);

}  // namespace kv::platform
