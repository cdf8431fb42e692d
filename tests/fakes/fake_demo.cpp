/*
 * Fills the fake service with one demo user and a sample tree whose contents are computed here
 * instead of read from disk. The user is registered first, then files and folders go into the
 * service's tree, those of the personal area with the user's name, and the moderator and admin
 * samples follow. Pictures come from a function per pixel, packed as PNG by the checksum, chunk
 * and zlib helpers; larger files repeat a short text.
 */
#include "fake_demo.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace kvfake {

namespace {

// PNG pieces: CRC-32 of chunks and Adler-32 of the zlib stream.
std::uint32_t crc32(const std::string& daten) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : daten) {
    c ^= b;
    // 0u - (c & 1u) is all ones for an odd c and zero otherwise, so the polynomial is applied
    // without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

void be32(std::string& aus, std::uint32_t v) {
  // Most significant byte first, as PNG wants it: 640 becomes 00 00 02 80.
  for (int s = 24; s >= 0; s -= 8) aus.push_back(static_cast<char>((v >> s) & 0xFF));
}

void chunk(std::string& png, const char* art, const std::string& daten) {
  // The length counts the data alone, while the CRC below also covers the four letters of the
  // type.
  be32(png, static_cast<std::uint32_t>(daten.size()));
  const std::string mit_art = std::string(art) + daten;
  png += mit_art;
  be32(png, crc32(mit_art));
}

// The bytes as a zlib stream of stored (uncompressed) blocks.
std::string zlib_gespeichert(const std::string& roh) {
  std::string z = "\x78\x01";
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : roh) {
    // Reducing at every byte keeps the sums far from overflow. For the single byte "a" (97) both a
    // and b end at 98.
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  for (std::size_t pos = 0;;) {
    // A stored block has a 16-bit length. The 768,400 bytes of a picture take 11 full blocks and
    // one of 47,515; empty input still gives one empty final block.
    const std::size_t n = std::min<std::size_t>(65535, roh.size() - pos);
    const bool letzter = pos + n == roh.size();
    z.push_back(letzter ? 1 : 0);
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z.append(roh, pos, n);
    pos += n;
    if (letzter) break;
  }
  be32(z, (b << 16) | a);
  return z;
}

struct Farbe {
  unsigned char r, g, b;
};

// A picture of 640 × 400 RGB pixels, each from farbe(x, y), as a PNG.
std::string bild_png(const std::function<Farbe(int x, int y)>& farbe) {
  constexpr int BREITE = 640, HOEHE = 400;
  std::string roh;
  roh.reserve(static_cast<std::size_t>(HOEHE) * (1 + 3 * BREITE));
  for (int y = 0; y < HOEHE; ++y) {
    roh.push_back('\0');  // no filter
    for (int x = 0; x < BREITE; ++x) {
      const Farbe f = farbe(x, y);
      roh += {static_cast<char>(f.r), static_cast<char>(f.g), static_cast<char>(f.b)};
    }
  }
  std::string kopf;
  be32(kopf, BREITE);
  be32(kopf, HOEHE);
  // The explicit length 5 is needed because the zero bytes would otherwise end the literal.
  kopf += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", kopf);
  chunk(png, "IDAT", zlib_gespeichert(roh));
  chunk(png, "IEND", "");
  return png;
}

// Linear step from von at i = 0 to bis at i = n, cut to whole numbers: stufe(90, 200, 100, 400) is
// 90 + 27 = 117.
unsigned char stufe(int von, int bis, int i, int n) { return static_cast<unsigned char>(von + (bis - von) * i / n); }

// A sky over a snowy mountain.
Farbe berg(int x, int y) {
  // The ridge is at y = 90 in the middle column and falls to y = 370 at x = 0.
  const int gipfel = 90 + std::abs(x - 320) * 7 / 8;
  if (y < gipfel) return {stufe(90, 200, y, 400), stufe(150, 225, y, 400), 245};
  if (y < gipfel + 40 && y < 200) return {245, 245, 250};
  return {stufe(110, 60, y, 400), stufe(100, 80, y, 400), stufe(95, 70, y, 400)};
}

// Hills around a lake.
Farbe see(int x, int y) {
  if (y < 150) return {stufe(120, 190, y, 150), stufe(170, 220, y, 150), 250};
  // The shore is a zigzag 160 pixels wide between y = 190 (x = 0) and y = 210 (x = 80).
  if (y < 190 + (x % 160 < 80 ? x % 80 : 80 - x % 80) / 4) return {70, stufe(140, 110, x, 640), 70};
  return {30, stufe(90, 60, y, 400), stufe(170, 120, y, 400)};
}

// The sun on a blue sky.
Farbe sonne(int x, int y) {
  const int dx = x - 320, dy = y - 200;
  if (dx * dx + dy * dy < 90 * 90) return {255, 210, 60};
  return {stufe(60, 150, y, 400), stufe(120, 200, y, 400), 240};
}

std::string muster(std::size_t groesse, const std::string& zeile) {
  std::string s;
  s.reserve(groesse);
  while (s.size() < groesse) s += zeile;
  // Cuts the last repetition: 7 bytes of "film-" are "film-fi". zeile must not be empty, or the
  // loop would not advance.
  s.resize(groesse);
  return s;
}

}  // namespace

void demo_einrichten(FakeDienst& dienst, const std::string& nutzer, const std::string& passwort) {
  // The quota is 5 GiB in bytes; "moderator=1" is the text the service searches for to treat the
  // user as a moderator.
  dienst.nutzer_anlegen(nutzer, {passwort, false, "", "perso_quota=5368709120 moderator=1", true, true});
  auto& b = dienst.baum();
  b.datei("/Filme/Beispielfilm (2024).mp4", muster(3'000'000, "film-"));
  b.datei("/Filme/Kurzfilm.mkv", muster(1'500'000, "kurz-"));
  b.datei("/Musik/Beispielband - Album/01 Anfang.mp3", muster(400'000, "mp3-"));
  b.datei("/Musik/Beispielband - Album/02 Mitte.mp3", muster(450'000, "mp3-"));
  b.datei("/Musik/Beispielband - Album/03 Ende.flac", muster(900'000, "flac"));
  b.datei("/Bilder/Berg.png", bild_png(berg));
  b.datei("/Bilder/See.png", bild_png(see));
  b.datei("/Dokumente/Handbuch.pdf", "%PDF-1.4\n% Beispiel\n%%EOF\n");
  b.datei("/Dokumente/Liste.csv", "Name;Anzahl\r\nÄpfel;3\r\nBirnen;5\r\n");
  b.datei("/Dokumente/Liesmich.txt", "Willkommen im Archiv.\r\n");
  for (int i = 1; i <= 6; ++i)
    b.datei("/Hoerbuecher/Beispiel-Hoerbuch/Kapitel " + std::to_string(i) + ".m4b", muster(2'000'000 + i * 1000, "kapitel-"));
  // The pattern has 16 bytes, so the byte expected at an offset follows from offset % 16.
  b.datei("/Gross/Grosse Datei.bin", muster(200u * 1024 * 1024, "0123456789abcdef"));
  b.ordner("/Upload");
  // The moderators' trash exists on the service; the file browser never lists it.
  b.ordner("/_Papierkorb-Moderation");
  b.datei("/_Papierkorb-Moderation/2026-12-01/Alter Film.mkv", muster(200'000, "alt-"));
  b.datei("/Serien/Beispielserie/folge1.mkv", muster(300'000, "s1e1"));
  b.datei("/Serien/Beispielserie/folge2.mkv", muster(300'000, "s1e2"));
  b.datei("/Serien/Beispielserie/liesmich.txt", "Episodenliste folgt.\n");
  dienst.mod().beispiele_anlegen();

  // Windows-1252 bytes. The literal is split after \xDF because the following "e" would be read as
  // another hex digit.
  b.datei("/Persoenlich/Notizen.txt", "Gr\xFC\xDF" "e aus Z\xFCrich\r\nS\xE4tze mit \xC4, \xD6 und \xDC.\r\n", nutzer);
  b.datei("/Persoenlich/Texte/Einkauf.txt", "Milch\nBrot\nK\xC3\xA4se\n", nutzer);
  b.datei("/Persoenlich/Fotos/Sonne.png", bild_png(sonne), nutzer);
  b.ordner("/Persoenlich/Projekte", nutzer);

  dienst.admin().beispiel_einrichten(nutzer);
}

}  // namespace kvfake
