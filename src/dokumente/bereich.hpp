#pragma once
// Which area a document or picture is loaded from, and whether it may be.
#include <expected>
#include <functional>
#include <string_view>

#include "api/fehler.hpp"

namespace kv::dokumente {

// The area check of a load: "perso" takes paths of the personal area only;
// "archiv" needs the page's archive flag (Forbidden without a request), a
// path of the archive, and then the service's word (archiv_recht, asked only
// when everything else holds); any other area is "Unbekannter Bereich.".
std::expected<void, ApiFehler> bereich_pruefen(std::string_view bereich, std::string_view pfad, bool archiv_flagge,
                                               const std::function<std::expected<bool, ApiFehler>()>& archiv_recht);

}  // namespace kv::dokumente
