#pragma once
// Which life-long tasks of the process-wide runtime are still running, for
// checks that a piece of work has ended all it started.
#include <string>
#include <vector>

namespace kv::runtime {

// The names of the life-long tasks started on Laufzeit::global() that have
// not returned yet.
std::vector<std::string> dauerhaft_laufend();

}  // namespace kv::runtime
