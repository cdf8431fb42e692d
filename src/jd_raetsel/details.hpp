#pragma once
// The details of a captcha as the download service hands them out, read
// strictly (a key given twice, a wrong type or a missing `art` is an error of
// the reader), and the rules they must meet before a window is opened.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "util/url.hpp"

namespace kv::jd_raetsel {

struct Details {
  std::string art;      // "recaptcha" or "hcaptcha"
  std::string siteKey;
  std::string seite;    // the hoster page the captcha belongs to
  bool enterprise = false;
  std::optional<std::string> v3Aktion;  // invisible score captcha; absent: a visible widget
};

// Reads the reply text; unknown keys are ignored. The error is the reader's text.
std::expected<Details, std::string> details_lesen(std::string_view text);

// The parsed hoster page when every rule holds (art, siteKey, v3Aktion, then
// seite with the captcha address check), else nothing.
std::optional<url::Url> details_pruefen(const Details& d);

}  // namespace kv::jd_raetsel
