#pragma once
// One command call from a page, as the bridge hands it over, and its answer.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/seitenkanal.hpp"

namespace kv::framework {

using Bytes = std::vector<std::uint8_t>;
// Answers keep the member order their producer gives.
using AntwortJson = nlohmann::ordered_json;

// A successful result: JSON, or raw bytes with a content type (large documents
// never travel as JSON arrays of numbers).
struct Binaer {
  Bytes daten;
  std::string typ = "application/octet-stream";
};
// A JSON result its producer wrote as text itself (a large listing needs no
// document of its own first).
struct JsonText {
  std::string text;
};
using Antwortwert = std::variant<AntwortJson, Binaer, JsonText>;

// The JSON text of a JSON result, written out or as it was given (not for Binaer).
std::string json_text(Antwortwert&& w);
// The JSON value of a JSON result (not for Binaer).
AntwortJson json_wert(Antwortwert&& w);

// The answer: ok with a value, or refused with an error value (the command
// error object {code, message} or a plain framework text).
struct Antwort {
  bool ok = true;
  Antwortwert wert;
  static Antwort erfolg(Antwortwert w) { return {true, std::move(w)}; }
  static Antwort fehler(AntwortJson e) { return {false, std::move(e)}; }
};

// The answer channel; answered exactly once.
using Antwortkanal = std::function<void(Antwort)>;

struct Aufruf {
  std::string befehl;
  // JSON object of named arguments, or the raw body of the five raw-body commands.
  std::variant<nlohmann::json, Bytes> nutzlast = nlohmann::json::object();
  std::map<std::string, std::string> kopfzeilen;
  // A key the bridge found twice in one object of the call message; the
  // call is then refused before any handler runs.
  std::optional<std::string> doppelter_schluessel;
  std::string fenster;  // calling window's label
  std::string webview;  // calling webview's label
  bool lokal = true;    // the page is our own embedded content
  Antwortkanal antwort;
  // Turns a {"channel": N} argument into the calling page's channel N.
  Kanalbinder kanal_binden;

  void antworten(Antwort a) {
    if (antwort) {
      auto kanal = std::move(antwort);
      antwort = nullptr;
      kanal(std::move(a));
    }
  }
};

}  // namespace kv::framework
