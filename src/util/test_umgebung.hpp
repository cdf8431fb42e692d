#pragma once
// Settings that only test builds (KV_TEST_OVERRIDES) take from the
// environment: a released program uses what it was built with.
#include <optional>
#include <string>

namespace kv {

// True when this build takes test settings from the environment.
constexpr bool test_einstellungen_erlaubt() { return KV_TEST_OVERRIDES != 0; }

// The non-empty value of the environment variable in a test build; absent
// otherwise.
std::optional<std::string> test_einstellung(const char* name);

}  // namespace kv
