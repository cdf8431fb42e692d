#pragma once
// The device name of the cloud backup: the suggestion the page offers for
// the set-up and the check of the name the user typed.
#include <expected>
#include <string>
#include <string_view>

#include "api/fehler.hpp"

namespace kv::systemsicherung {

// What a raw computer name suggests: trimmed, lower-cased (full Unicode),
// only ASCII letters, digits, "-", "_" and "." kept, at most 40 of them;
// "computer" when nothing is left or it begins with ".".
std::string geraet_vorschlag_aus(std::string_view roh);

// The suggestion from COMPUTERNAME, else HOSTNAME, else /etc/hostname.
std::string geraet_vorschlag();

// The typed name trimmed of white space, when it passes the device-name
// rule; else the set-up's message.
std::expected<std::string, ApiFehler> geraet_annehmen(std::string_view eingabe);

// Lower-cased, only ASCII letters, digits, ".", "_" and "-" kept: the parts
// of the name under which an older release kept a backup secret.
std::string kennung_bereinigen(std::string_view text);

}  // namespace kv::systemsicherung
