/*
 * Serves the embedded files from a fixed table. A request path is first resolved to a table entry,
 * whose bytes are then unpacked into a new string on each call. The content type is derived
 * separately, from the ending of a path alone. Entries are handed out as pointers into the table,
 * so the table's data must outlive them.
 */
#include "framework/assets.hpp"

#include <brotli/decode.h>

namespace kv::framework {

const Asset* AssetStore::genau(std::string_view pfad) const {
  for (const auto& a : tabelle_.dateien)
    if (a.pfad == pfad) return &a;
  return nullptr;
}

const Asset* AssetStore::finden(std::string_view pfad) const {
  // The empty path is replaced first, since front() and back() below need at least one character.
  std::string p(pfad.empty() ? "/" : pfad);
  if (p.front() != '/') p.insert(p.begin(), '/');
  if (const Asset* a = genau(p)) return a;
  if (const Asset* a = genau(p + ".html")) return a;
  // Without its trailing slash "/hilfe/" becomes "/hilfe" and finds "/hilfe/index.html"; "/"
  // becomes empty and finds "/index.html".
  std::string ordner = p.back() == '/' ? p.substr(0, p.size() - 1) : p;
  if (const Asset* a = genau(ordner + "/index.html")) return a;
  return genau("/index.html");
}

std::expected<std::string, std::string> AssetStore::entpacken(const Asset& a) const {
  BrotliDecoderState* zustand = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!zustand) return std::unexpected(std::string("out of memory"));
  std::string out;
  const std::uint8_t* ein = a.komprimiert.data();
  std::size_t ein_rest = a.komprimiert.size();
  std::uint8_t puffer[64 * 1024];
  BrotliDecoderResult r;
  do {
    std::uint8_t* aus = puffer;
    std::size_t aus_rest = sizeof puffer;
    // Moves ein and aus forward and lowers both rest counts. The whole input is offered from the
    // start, so a request for more input means a truncated file; it ends the loop and counts as
    // corrupt.
    r = BrotliDecoderDecompressStream(zustand, &ein_rest, &ein, &aus_rest, &aus, nullptr);
    // aus_rest is the unused part of the buffer, so the difference is what this round produced.
    out.append(reinterpret_cast<const char*>(puffer), sizeof puffer - aus_rest);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // Released before the result is judged, so the error return needs no cleanup of its own.
  BrotliDecoderDestroyInstance(zustand);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::unexpected("corrupt embedded file " + std::string(a.pfad));
  return out;
}

std::vector<std::string> AssetStore::skript_hashes() const {
  return {tabelle_.skript_hashes.begin(), tabelle_.skript_hashes.end()};
}

// Compares case-sensitively. The order of the tests doesn't matter, as no ending listed is the
// tail of another: ".mjs" doesn't end in ".js", nor ".woff2" in ".woff".
std::string_view inhaltstyp(std::string_view pfad) {
  auto endet = [&](std::string_view e) { return pfad.ends_with(e); };
  if (endet(".html")) return "text/html";
  if (endet(".js") || endet(".mjs")) return "text/javascript";
  if (endet(".css")) return "text/css";
  if (endet(".json") || endet(".map")) return "application/json";
  if (endet(".svg")) return "image/svg+xml";
  if (endet(".png")) return "image/png";
  if (endet(".jpg") || endet(".jpeg")) return "image/jpeg";
  if (endet(".webp")) return "image/webp";
  if (endet(".ico")) return "image/x-icon";
  if (endet(".woff2")) return "font/woff2";
  if (endet(".woff")) return "font/woff";
  if (endet(".ttf")) return "font/ttf";
  if (endet(".wasm")) return "application/wasm";
  if (endet(".txt")) return "text/plain";
  return "application/octet-stream";
}

}  // namespace kv::framework
