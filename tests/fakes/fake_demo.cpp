#include "fake_demo.hpp"

#include <openssl/evp.h>

namespace kvfake {

namespace {

// A 1 × 1 PNG.
std::string kleines_png() {
  static const char b64[] =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
  std::string out(sizeof b64, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(b64),
                          static_cast<int>(sizeof b64 - 1));
  out.resize(static_cast<std::size_t>(n > 2 ? n - 2 : 0));  // two padding characters
  return out;
}

std::string muster(std::size_t groesse, const std::string& zeile) {
  std::string s;
  s.reserve(groesse);
  while (s.size() < groesse) s += zeile;
  s.resize(groesse);
  return s;
}

}  // namespace

void demo_einrichten(FakeDienst& dienst, const std::string& nutzer, const std::string& passwort) {
  dienst.nutzer_anlegen(nutzer, {passwort, false, "", "perso_quota=5368709120 moderator=1", true});
  auto& b = dienst.baum();
  const std::string png = kleines_png();
  b.datei("/Filme/Beispielfilm (2024).mp4", muster(3'000'000, "film-"));
  b.datei("/Filme/Kurzfilm.mkv", muster(1'500'000, "kurz-"));
  b.datei("/Musik/Beispielband - Album/01 Anfang.mp3", muster(400'000, "mp3-"));
  b.datei("/Musik/Beispielband - Album/02 Mitte.mp3", muster(450'000, "mp3-"));
  b.datei("/Musik/Beispielband - Album/03 Ende.flac", muster(900'000, "flac"));
  b.datei("/Bilder/Berg.png", png);
  b.datei("/Bilder/See.png", png);
  b.datei("/Dokumente/Handbuch.pdf", "%PDF-1.4\n% Beispiel\n%%EOF\n");
  b.datei("/Dokumente/Liste.csv", "Name;Anzahl\r\nÄpfel;3\r\nBirnen;5\r\n");
  b.datei("/Dokumente/Liesmich.txt", "Willkommen im Archiv.\r\n");
  for (int i = 1; i <= 6; ++i)
    b.datei("/Hoerbuecher/Beispiel-Hoerbuch/Kapitel " + std::to_string(i) + ".m4b", muster(2'000'000 + i * 1000, "kapitel-"));
  b.datei("/Gross/Grosse Datei.bin", muster(200u * 1024 * 1024, "0123456789abcdef"));
  b.ordner("/Upload");
  // The moderators' trash exists on the service; the file browser never lists it.
  b.ordner("/_Papierkorb-Moderation");

  b.datei("/Persoenlich/Notizen.txt", "Gr\xFC\xDF" "e aus Z\xFCrich\r\nS\xE4tze mit \xC4, \xD6 und \xDC.\r\n", nutzer);
  b.datei("/Persoenlich/Texte/Einkauf.txt", "Milch\nBrot\nK\xC3\xA4se\n", nutzer);
  b.datei("/Persoenlich/Fotos/Sonne.png", png, nutzer);
  b.ordner("/Persoenlich/Projekte", nutzer);
}

}  // namespace kvfake
