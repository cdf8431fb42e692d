#pragma once
// The captcha window's navigation filter: it catches the token the injected
// script hands back through the return address, and lets the window go only
// to https, about, blob and data addresses. Sending the answer to the
// download service and telling every window the outcome happen here as well.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/sitzung.hpp"
#include "framework/app.hpp"

namespace kv::jd_raetsel {

// Window label and event name (the same text, two meanings).
inline constexpr std::string_view FENSTER = "jd-raetsel";
inline constexpr std::string_view EREIGNIS = "jd-raetsel";

// The token in an address to the return host: the first query pair named "t"
// (form-encoded) when its value is 1 to 8192 bytes of printable ASCII
// without the space.
std::optional<std::string> token_fangen(std::string_view adresse);

// Posts the token to the download service and emits EREIGNIS {id, ok, meldung}.
void raetsel_loesung_senden(framework::App& app, api::ApiSitzung& sitzung, const std::string& id,
                            const std::string& token);

// The filter of one captcha window. The first caught token closes the window
// at once and is sent in the background; later navigations of the closing
// window are refused and nothing more is sent.
class RaetselNavigation {
 public:
  RaetselNavigation(framework::App& app, std::shared_ptr<api::ApiSitzung> sitzung, std::string id);
  // True lets the navigation go ahead.
  bool operator()(const std::string& adresse);

 private:
  framework::App* app_;
  std::shared_ptr<api::ApiSitzung> sitzung_;
  std::string id_;
  std::shared_ptr<bool> gefangen_;  // only touched on the main thread
};

}  // namespace kv::jd_raetsel
