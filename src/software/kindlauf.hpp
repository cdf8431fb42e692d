#pragma once
// One run of an outside program with a deadline: argument vector, this
// process's environment plus some variables, empty standard input, both
// outputs captured. The child leads a process group of its own, so that a
// run past its deadline ends with everything it started; a child that
// leaves helpers behind holding the outputs does not keep the run open.
#include <chrono>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace kv::software {

struct Kindlauf {
  int exit_code = -1;  // 128 + signal when a signal ended it
  std::string ausgabe, fehler_ausgabe;
};

struct KindProblem {
  enum class Art { Fehlt, Start, Zeit } art;
  std::string text;  // the system's description (Fehlt, Start)
};

struct KindOptionen {
  std::vector<std::pair<std::string, std::string>> umgebung;
  // At the deadline only the child itself is killed; what it started lives on.
  bool nur_kind_beenden = false;
};

std::expected<Kindlauf, KindProblem> mit_frist_ausfuehren(const std::string& programm,
                                                         const std::vector<std::string>& args,
                                                         std::chrono::milliseconds frist,
                                                         const KindOptionen& optionen = {});

}  // namespace kv::software
