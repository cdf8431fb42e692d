/*
 * Gives the page its container operations as functions of one common signature: the command
 * context goes in, carrying the arguments and the shared state, and an answer or a command error
 * comes out.
 */
#pragma once
// The page commands of the encrypted containers.
#include "basis/befehl.hpp"

namespace kv::veracrypt {

app::BefehlErgebnis container_tool(app::Befehlskontext& k);
app::BefehlErgebnis container_list(app::Befehlskontext& k);
app::BefehlErgebnis container_create(app::Befehlskontext& k);
app::BefehlErgebnis container_import(app::Befehlskontext& k);
app::BefehlErgebnis container_open(app::Befehlskontext& k);
app::BefehlErgebnis container_close(app::Befehlskontext& k);
app::BefehlErgebnis container_close_all(app::Befehlskontext& k);
app::BefehlErgebnis container_rescue(app::Befehlskontext& k);
app::BefehlErgebnis container_delete(app::Befehlskontext& k);

}  // namespace kv::veracrypt
