#include "platform/png_schreiben.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace kv::platform {

namespace {

struct PngZiel {
  std::vector<std::uint8_t>* bytes = nullptr;
  char fehler[200] = {};
};

void png_schreiben_cb(png_structp p, png_bytep daten, png_size_t n) {
  auto* z = static_cast<PngZiel*>(png_get_io_ptr(p));
  z->bytes->insert(z->bytes->end(), daten, daten + n);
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
  std::vector<std::uint8_t> bytes;
  PngZiel ziel{&bytes};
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
  return bytes;
}

}  // namespace kv::platform
