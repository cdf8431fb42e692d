#pragma once
// The media format probe: the account service says what a file contains
// (POST "konto/player/format"), and its reply is read strictly into the
// record the page expects; a reply of another shape is the record of an
// unknown format, never an error.
#include <nlohmann/json.hpp>

#include "basis/befehl.hpp"

namespace kv::media {

// {bekannt, container, video, audio, dauer, groesse}, each track {codec,
// breite, hoehe, kanal, rate, layout}; the default record (bekannt false)
// when any member breaks its rule.
nlohmann::ordered_json medien_format_lesen(const nlohmann::ordered_json& antwort);

app::BefehlErgebnis media_format(app::Befehlskontext& k);

}  // namespace kv::media
