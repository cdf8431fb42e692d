#pragma once
// The bilingual texts of the download engine's errors.
#include <cstdint>
#include <string>

#include "api/fehler.hpp"

namespace kv::downloads::meldung {

// Part numbers count from 1.
ApiFehler teil_nicht_erhalten(std::size_t teil, std::uint16_t status);
ApiFehler teil_passt_nicht(std::size_t teil, const std::string& content_range);
ApiFehler teil_zu_lang(std::size_t teil);
ApiFehler teil_unvollstaendig(std::size_t teil, std::uint64_t erreicht, std::uint64_t ende);
ApiFehler unvollstaendig(std::uint64_t done, std::uint64_t total);
// A single stream that brings more than the size it announced: not retried.
ApiFehler zu_lang(std::uint64_t total);
ApiFehler antwort_passt_nicht(const std::string& content_range);
ApiFehler teildatei_passte_nicht();
ApiFehler groesse_falsch(std::uint64_t laenge, std::uint64_t total);
ApiFehler abgebrochen();
std::string wiederholung(std::uint32_t versuch, std::uint32_t von);

}  // namespace kv::downloads::meldung
