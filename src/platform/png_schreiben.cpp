#include "platform/png_schreiben.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace kv::platform {

namespace {

// The file is collected in pieces of a fixed size: a growing buffer would
// hold its old and its new copy at once while the raw picture is still alive.
constexpr std::size_t STUECK = 256 * 1024;

struct PngZiel {
  std::vector<std::vector<std::uint8_t>> stuecke;
  char fehler[200] = {};
};

void png_schreiben_cb(png_structp p, png_bytep daten, png_size_t n) {
  auto* z = static_cast<PngZiel*>(png_get_io_ptr(p));
  while (n > 0) {
    if (z->stuecke.empty() || z->stuecke.back().size() == STUECK) z->stuecke.emplace_back().reserve(STUECK);
    auto& stueck = z->stuecke.back();
    const std::size_t teil = std::min<std::size_t>(n, STUECK - stueck.size());
    stueck.insert(stueck.end(), daten, daten + teil);
    daten += teil;
    n -= teil;
  }
}

// The pieces as one file; each piece is let go once it is copied.
std::vector<std::uint8_t> zusammensetzen(std::vector<std::vector<std::uint8_t>>& stuecke) {
  std::size_t groesse = 0;
  for (const auto& s : stuecke) groesse += s.size();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(groesse);
  for (auto& s : stuecke) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    std::vector<std::uint8_t>().swap(s);
  }
  return bytes;
}

void png_leeren_cb(png_structp) {}

void png_fehler_cb(png_structp p, png_const_charp text) {
  auto* z = static_cast<PngZiel*>(png_get_error_ptr(p));
  std::strncpy(z->fehler, text ? text : "PNG error", sizeof(z->fehler) - 1);
  png_longjmp(p, 1);
}

void png_warnung_cb(png_structp, png_const_charp) {}

struct PngZeilenquelle {
  const PngZeile* zeile;
  std::uint8_t* puffer;
};

// libpng's errors jump back into this frame, which holds nothing with a
// destructor; the rows are made in the caller's function between the calls.
bool png_kodieren(png_structp p, png_infop info, std::uint32_t breite, std::uint32_t hoehe, PngZeilenquelle quelle) {
  if (setjmp(png_jmpbuf(p))) return false;
  png_set_IHDR(p, info, breite, hoehe, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  for (std::uint32_t y = 0; y < hoehe; ++y) {
    (*quelle.zeile)(y, quelle.puffer);
    png_write_row(p, quelle.puffer);
  }
  png_write_end(p, info);
  return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> png_rgba_schreiben(std::uint32_t breite, std::uint32_t hoehe,
                                                                        const PngZeile& zeile) {
  if (breite == 0 || hoehe == 0) return std::unexpected("PNG: empty picture");
  PngZiel ziel;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ziel, png_fehler_cb, png_warnung_cb);
  if (!p) return std::unexpected("PNG: out of memory");
  png_infop info = png_create_info_struct(p);
  if (!info) {
    png_destroy_write_struct(&p, nullptr);
    return std::unexpected("PNG: out of memory");
  }
  png_set_write_fn(p, &ziel, png_schreiben_cb, png_leeren_cb);
  std::vector<std::uint8_t> puffer(static_cast<std::size_t>(breite) * 4);
  const bool ok = png_kodieren(p, info, breite, hoehe, {&zeile, puffer.data()});
  png_destroy_write_struct(&p, &info);
  if (!ok) return std::unexpected(std::string(ziel.fehler));
  return zusammensetzen(ziel.stuecke);
}

}  // namespace kv::platform
