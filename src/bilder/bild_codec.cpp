/*
 * Turns PNG, JPEG and WebP files into tightly packed RGBA pixels, four bytes each, and writes such
 * pixels back through libpng, libjpeg and libwebp. bild_dekodieren picks the reader by the leading
 * bytes; each reader learns the size from the header and puts it to masse_gut before it allocates
 * pixels. Library failures come back as text, libjpeg's by way of a longjmp. The encoders expect
 * breite * hoehe * 4 bytes in pixel and do not check that.
 */
#include "bilder/bild_codec.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include "basis/sprache.hpp"

namespace kv::bilder {

namespace {

constexpr std::uint32_t GROESSTE_SEITE = 30000;
constexpr std::uint64_t GROESSTE_FLAECHE = 200'000'000;  // pixels; larger pictures are refused, not decoded

// The first bytes match; -1 matches any byte.
bool beginnt_mit(std::span<const std::uint8_t> d, std::initializer_list<int> bytes) {
  if (d.size() < bytes.size()) return false;
  std::size_t i = 0;
  for (int b : bytes) {
    if (b >= 0 && d[i] != static_cast<std::uint8_t>(b)) return false;
    ++i;
  }
  return true;
}

std::string zu_gross() { return text_nach_sprache("Das Bild ist zu gross.", "The picture is too large."); }

bool masse_gut(std::uint64_t b, std::uint64_t h) {
  // With both sides at most 30000 the product is at most 900,000,000, far inside 64 bits. 20000 by
  // 10000 is just allowed, 20000 by 10001 is not.
  return b > 0 && h > 0 && b <= GROESSTE_SEITE && h <= GROESSTE_SEITE && b * h <= GROESSTE_FLAECHE;
}

std::expected<Rgba, std::string> png_lesen(std::span<const std::uint8_t> d) {
  png_image bild{};
  bild.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&bild, d.data(), d.size())) return std::unexpected(std::string(bild.message));
  if (!masse_gut(bild.width, bild.height)) {
    // An image that was begun but not finished still holds libpng's read state, which is released
    // here.
    png_image_free(&bild);
    return std::unexpected(zu_gross());
  }
  // Has to be set before PNG_IMAGE_SIZE, which computes the buffer from it: 100 by 50 pixels need
  // 20,000 bytes. libpng converts palette, grey and RGB files to this layout.
  bild.format = PNG_FORMAT_RGBA;
  Rgba out{bild.width, bild.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(bild))};
  if (!png_image_finish_read(&bild, nullptr, out.pixel.data(), 0, nullptr)) {
    std::string t = bild.message;
    png_image_free(&bild);
    return std::unexpected(t);
  }
  return out;
}

struct JpegFehler {
  // Must stay the first member: libjpeg knows only the pointer to mgr, and jpeg_abbruch casts it
  // back to the whole struct.
  jpeg_error_mgr mgr;
  std::jmp_buf sprung;
  char text[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which ends the process. It must not return to the library,
// so it saves the message and jumps to the caller's setjmp.
void jpeg_abbruch(j_common_ptr c) {
  auto* f = reinterpret_cast<JpegFehler*>(c->err);
  (*c->err->format_message)(c, f->text);
  std::longjmp(f->sprung, 1);
}

std::expected<Rgba, std::string> jpeg_lesen(std::span<const std::uint8_t> d) {
  jpeg_decompress_struct c{};
  JpegFehler f{};
  c.err = jpeg_std_error(&f.mgr);
  f.mgr.error_exit = jpeg_abbruch;
  Rgba out;
  // setjmp yields 0 on the first pass; a libjpeg error further down returns here with 1. It stands
  // ahead of jpeg_create_decompress because that call can fail as well.
  if (setjmp(f.sprung)) {
    jpeg_destroy_decompress(&c);
    return std::unexpected(std::string(f.text));
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, d.data(), static_cast<unsigned long>(d.size()));
  jpeg_read_header(&c, TRUE);
  if (!masse_gut(c.image_width, c.image_height)) {
    jpeg_destroy_decompress(&c);
    return std::unexpected(zu_gross());
  }
  // jpeg_read_header sets a default colour space and jpeg_start_decompress acts on it, so the
  // choice belongs between them. JPEG has no alpha; libjpeg-turbo fills it with 255.
  c.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&c);
  out.breite = c.output_width;
  out.hoehe = c.output_height;
  out.pixel.resize(std::size_t(out.breite) * out.hoehe * 4);
  while (c.output_scanline < c.output_height) {
    JSAMPROW z = out.pixel.data() + std::size_t(c.output_scanline) * out.breite * 4;
    jpeg_read_scanlines(&c, &z, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return out;
}

std::expected<Rgba, std::string> webp_lesen(std::span<const std::uint8_t> d) {
  int b = 0, h = 0;
  if (!WebPGetInfo(d.data(), d.size(), &b, &h)) return std::unexpected(std::string("WebP: invalid data"));
  if (!masse_gut(static_cast<std::uint64_t>(b), static_cast<std::uint64_t>(h))) return std::unexpected(zu_gross());
  Rgba out{static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(h), std::vector<std::uint8_t>(std::size_t(b) * h * 4)};
  if (!WebPDecodeRGBAInto(d.data(), d.size(), out.pixel.data(), out.pixel.size(), b * 4))
    return std::unexpected(std::string("WebP: decoding failed"));
  return out;
}

}  // namespace

std::expected<Rgba, std::string> bild_dekodieren(std::span<const std::uint8_t> datei) {
  if (beginnt_mit(datei, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return png_lesen(datei);
  if (beginnt_mit(datei, {0xFF, 0xD8, 0xFF})) return jpeg_lesen(datei);
  // Bytes 4 to 7 hold the RIFF size, which differs from file to file.
  if (beginnt_mit(datei, {'R', 'I', 'F', 'F', -1, -1, -1, -1, 'W', 'E', 'B', 'P'})) return webp_lesen(datei);
  return std::unexpected(text_nach_sprache("Unbekanntes Bildformat.", "Unknown picture format."));
}

std::expected<std::vector<std::uint8_t>, std::string> png_kodieren(const Rgba& bild) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  p.width = bild.breite;
  p.height = bild.hoehe;
  p.format = PNG_FORMAT_RGBA;
  png_alloc_size_t groesse = 0;
  // This first pass only measures; the second writes into a buffer of that size, and groesse then
  // holds the bytes written.
  if (!png_image_write_get_memory_size(p, groesse, 0, bild.pixel.data(), 0, nullptr))
    return std::unexpected(std::string(p.message));
  std::vector<std::uint8_t> out(groesse);
  if (!png_image_write_to_memory(&p, out.data(), &groesse, 0, bild.pixel.data(), 0, nullptr))
    return std::unexpected(std::string(p.message));
  out.resize(groesse);
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> jpeg_kodieren(const Rgba& bild, int qualitaet) {
  jpeg_compress_struct c{};
  JpegFehler f{};
  c.err = jpeg_std_error(&f.mgr);
  f.mgr.error_exit = jpeg_abbruch;
  unsigned char* puffer = nullptr;
  unsigned long laenge = 0;
  if (setjmp(f.sprung)) {
    jpeg_destroy_compress(&c);
    std::free(puffer);
    return std::unexpected(std::string(f.text));
  }
  jpeg_create_compress(&c);
  // Given a null pointer and length 0, libjpeg allocates and grows the buffer with malloc and
  // leaves it to this function, hence free() rather than delete.
  jpeg_mem_dest(&c, &puffer, &laenge);
  c.image_width = bild.breite;
  c.image_height = bild.hoehe;
  c.input_components = 4;
  c.in_color_space = JCS_EXT_RGBX;  // the alpha byte is skipped: dropped, not blended
  // The defaults depend on in_color_space and would overwrite a quality set earlier, which fixes
  // the order of these calls.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, qualitaet, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW z = const_cast<std::uint8_t*>(bild.pixel.data()) + std::size_t(c.next_scanline) * bild.breite * 4;
    jpeg_write_scanlines(&c, &z, 1);
  }
  // Writes out what is still buffered and settles puffer and laenge, so the copy has to wait for
  // it.
  jpeg_finish_compress(&c);
  std::vector<std::uint8_t> out(puffer, puffer + laenge);
  jpeg_destroy_compress(&c);
  std::free(puffer);
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> webp_verlustfrei(const Rgba& bild) {
  WebPConfig konfig;
  WebPPicture bildbuffer;
  if (!WebPConfigInit(&konfig) || !WebPPictureInit(&bildbuffer)) return std::unexpected(std::string("WebP: version mismatch"));
  konfig.lossless = 1;
  konfig.exact = 1;  // transparent pixels keep their colour: the file reads back pixel for pixel
  bildbuffer.use_argb = 1;
  // WebP allows at most 16383 pixels a side, so a picture 20000 wide can pass masse_gut and still
  // end in the error return below.
  bildbuffer.width = static_cast<int>(bild.breite);
  bildbuffer.height = static_cast<int>(bild.hoehe);
  WebPMemoryWriter schreiber;
  WebPMemoryWriterInit(&schreiber);
  bildbuffer.writer = WebPMemoryWrite;
  bildbuffer.custom_ptr = &schreiber;
  const bool ok = WebPPictureImportRGBA(&bildbuffer, bild.pixel.data(), static_cast<int>(bild.breite * 4)) &&
                  WebPEncode(&konfig, &bildbuffer);
  const int fehler = bildbuffer.error_code;
  // The encoded bytes live in schreiber, not in the picture, so they outlast this call.
  WebPPictureFree(&bildbuffer);
  if (!ok) {
    WebPMemoryWriterClear(&schreiber);
    return std::unexpected("WebP: encoding failed (" + std::to_string(fehler) + ")");
  }
  std::vector<std::uint8_t> out(schreiber.mem, schreiber.mem + schreiber.size);
  WebPMemoryWriterClear(&schreiber);
  return out;
}

}  // namespace kv::bilder
