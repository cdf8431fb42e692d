#pragma once
// At most one "cnl-empfang" a second. The limit is decided before the peer
// is answered, so that a post whose data would be dropped hears "failed".
#include <chrono>

namespace kv::cnl {

class EmpfangsTakt {
 public:
  using Uhr = std::chrono::steady_clock;
  // As if the last event had gone out ten seconds before the start.
  explicit EmpfangsTakt(Uhr::time_point start) : letztes_(start - std::chrono::seconds(10)) {}

  // Whether an event may go out now: a whole second since the last one.
  bool frei(Uhr::time_point jetzt) const { return jetzt - letztes_ >= std::chrono::seconds(1); }
  void gesendet(Uhr::time_point jetzt) { letztes_ = jetzt; }

 private:
  Uhr::time_point letztes_;
};

}  // namespace kv::cnl
