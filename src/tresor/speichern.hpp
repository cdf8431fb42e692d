#pragma once
// Every change to the open vault becomes permanent here. A chosen local file
// is simply rewritten. The server vault is reconciled with a copy another
// device wrote (backed up first, merged, 2FA keys checked), backed up once a
// day, written, proven to open, replaced on the server without ever leaving
// a half vault, and copied locally; on failure the state waits in
// "ungespeichert.kdbx" on this device.
#include <expected>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

// Takes the vault lock; a locked vault fails with "Tresor ist gesperrt.".
std::expected<void, ApiFehler> tresor_speichern(TresorHalter& halter);

// The caller holds the vault lock for the whole call, network included.
std::expected<void, ApiFehler> tresor_speichern_kern(TresorHalter& halter, TresorOffen& z);

// The refusal of every vault command while the vault is locked (German only).
ApiFehler tresor_gesperrt_fehler();
// The refusal of every change of a vault opened read-only.
ApiFehler nur_lesen_fehler();

// The server holds these bytes as the vault now: the local copy is replaced
// and the listing recorded; a failure of either only leaves a warning in
// `hinweis` (and no `server_info`).
void nach_bestaetigtem_hochladen(TresorHalter& halter, TresorOffen& z, kdbx::ByteView bytes);

// Writes "ungespeichert.kdbx" beside the local copy with these bytes through
// a temporary sibling; a file there that is not this state's own is moved
// aside ("ungespeichert-<time>.kdbx") first. True when written.
bool ungespeichert_schreiben(TresorHalter& halter, TresorOffen& z, kdbx::ByteView bytes);
// After a save that holds everything: deletes this state's own unsaved file,
// moves any other aside.
void ungespeichert_erledigen(TresorHalter& halter, TresorOffen& z);
// Renames "ungespeichert.kdbx" to "ungespeichert-<local time>.kdbx" beside it.
void ungespeichert_beiseite_legen(TresorHalter& halter);

}  // namespace kv::tresor
