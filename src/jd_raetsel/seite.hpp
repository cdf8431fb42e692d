#pragma once
// The script the captcha window runs at the start of each hoster document: it
// stops the hoster's page, puts the provider's widget in its place and hands
// the solved token back by navigating to the return address.
#include <string>
#include <string_view>

#include "jd_raetsel/details.hpp"

namespace kv::jd_raetsel {

// The host under the reserved top-level domain "invalid" that the script
// navigates to with the token; it never resolves, the window catches it.
inline constexpr std::string_view PSEUDO_HOST = "loesung.korvane.invalid";
// "https://" + PSEUDO_HOST + "/?t=": the token follows URI-component-encoded.
std::string rueckgabe_adresse();

// Address of the provider script for these details.
std::string provider_quelle(const Details& d);
// The widget call `window.kvLos` runs once the provider script is loaded.
std::string widget_aufruf(const Details& d);

// The whole script for the hoster `host` (lower case), with the instruction
// text of the current UI language.
std::string raetsel_seite(const Details& d, std::string_view host);

}  // namespace kv::jd_raetsel
