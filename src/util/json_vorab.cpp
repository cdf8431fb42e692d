/*
 * Provides the single instantiation that the header's extern declaration refers to.
 */
#include "util/json_vorab.hpp"

template class nlohmann::basic_json<>;
