#pragma once
// Put ahead of every source of the core and of what links it: the members of
// the JSON type are compiled once, in json_vorab.cpp, instead of in each
// translation unit that uses them. That takes about a third off the compile
// time of a source that works with JSON.
#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
