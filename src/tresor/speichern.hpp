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
// and the listing recorded when it shows our size; a failure of either, or a
// listing of another size, only leaves a warning "⚠ Gespeichert, aber …" in
// `hinweis` (and no `server_info`).
void nach_bestaetigtem_hochladen(TresorHalter& halter, TresorOffen& z, kdbx::ByteView bytes);

// Writes "ungespeichert.kdbx" beside the local copy with these bytes through
// a temporary sibling, once they prove to open with the state's key; a file
// there that is not this state's own goes first (`ungespeichert_wegsichern`).
// True when written.
bool ungespeichert_schreiben(TresorHalter& halter, TresorOffen& z, kdbx::ByteView bytes);
// After a save that holds everything: deletes this state's own unsaved file,
// puts any other away.
void ungespeichert_erledigen(TresorHalter& halter, TresorOffen& z);
// Uploads "ungespeichert.kdbx" as an "ungespeichert" backup and deletes it;
// when the upload fails it is renamed "ungespeichert-<local time>.kdbx" and
// `hinweis` says so.
void ungespeichert_wegsichern(TresorHalter& halter, std::optional<std::string>& hinweis);

}  // namespace kv::tresor
