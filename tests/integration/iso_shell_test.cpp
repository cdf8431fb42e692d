// ISO downloads through the headless program against the fake service: the
// catalogue and the images lie under /client/; plain images with SHA-256,
// zip archives with SHA-512, cancel and resume, the folder's list and
// deletion, and the entries and archives that are refused.
#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "dienst_hilfen.hpp"
#include "download_hilfen.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::Json;

// One entry of a test archive. A set verweis wins over inhalt: the entry is then written as a link
// and its content is ignored.
struct ZipEintrag {
  std::string pfad;
  std::string inhalt;
  std::string verweis;  // a symbolic link to this target when set
};

// Builds the whole archive in memory and returns its bytes, so the same string can be hashed and
// served. Paths are written as given, which is how the tests get entries such as ../x.iso.
std::string zip_bauen(const std::vector<ZipEintrag>& eintraege) {
  // The 8 MiB are the upper limit for the finished archive. libarchive writes straight into this
  // buffer, so it has to live until the writer is closed.
  std::vector<char> puffer(8 << 20);
  std::size_t benutzt = 0;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_memory(a, puffer.data(), puffer.size(), &benutzt);
  for (const auto& e : eintraege) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.pfad.c_str());
    if (!e.verweis.empty()) {
      archive_entry_set_filetype(en, AE_IFLNK);
      archive_entry_set_symlink(en, e.verweis.c_str());
      archive_entry_set_perm(en, 0777);
      archive_write_header(a, en);
    } else {
      archive_entry_set_filetype(en, AE_IFREG);
      archive_entry_set_perm(en, 0644);
      // The size belongs in the header, which is written before the data. A path such as rettung/
      // takes this branch too, as an entry of size 0.
      archive_entry_set_size(en, static_cast<la_int64_t>(e.inhalt.size()));
      archive_write_header(a, en);
      archive_write_data(a, e.inhalt.data(), e.inhalt.size());
    }
    archive_entry_free(en);
  }
  // Closing writes the zip's central directory at the end of the buffer, so benutzt holds the full
  // length only after this call.
  archive_write_close(a);
  archive_write_free(a);
  // The length is passed along because zip data contains zero bytes, at which a plain C string
  // would end.
  return std::string(puffer.data(), benutzt);
}

// Returns the digest as 128 lower-case hex digits, two per byte with the high half first: the byte
// 0xAF becomes z[10] and z[15], "af".
std::string sha512(const std::string& s) {
  unsigned char d[64];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_sha512(), nullptr);
  static const char* z = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += z[d[i] >> 4];
    out += z[d[i] & 15];
  }
  return out;
}

// The service lives in the base class, so it is up before the shell starts and still there while
// the shell is being destroyed.
struct IsoUmfeld : kvtest::Umfeld {
  IsoUmfeld() : kvtest::Umfeld(false), sh(shell()) {
    // The folder is asked of the program rather than built here, so later calls pass exactly the
    // path that it uses itself.
    ordner_iso = sh.rufen("iso_standard_ordner")["ok"].get<std::string>();
  }
  // Puts the content on the service and returns the catalogue entry that fits it, with size and
  // checksum taken from the same bytes. Tests that need a broken entry alter the returned object
  // afterwards.
  Json eintrag(const std::string& id, const std::string& datei, const std::string& inhalt, bool zip = false) {
    dienst.client_datei(datei, inhalt);
    return {{"id", id}, {"name", "System " + id}, {"version", "1.0"}, {"gruppe", "🐧 Linux"}, {"groesse", inhalt.size()},
            {"pruefsumme", zip ? sha512(inhalt) : kvtest::sha256(inhalt)}, {"algo", zip ? "sha512" : "sha256"}, {"zip", zip},
            {"url", dienst.basis() + "/client/" + datei}, {"datei", datei}};
  }
  void katalog(const std::vector<Json>& systeme) {
    dienst.client_datei("iso-katalog.json", Json{{"format", 1}, {"erstellt", "2026-12-01"}, {"systeme", Json(systeme)}}.dump());
  }
  // Only starts the job. OK_NULL means it was accepted; how it went comes from ende().
  Json laden(const std::string& id) { return sh.rufen("iso_laden", {{"id", id}, {"ordner", ordner_iso}, {"sku", nullptr}}); }
  // Polls the jobs until this one has ended.
  Json ende(const std::string& id) {
    // 600 rounds with pauses of 50 ms give a job at least 30 seconds. A state other than laden,
    // pruefen or entpacken counts as an end, so failures and cancels come back too.
    for (int i = 0; i < 600; ++i) {
      const Json auftraege = sh.rufen("iso_auftraege")["ok"];
      for (const auto& j : auftraege)
        if (j["id"] == id && j["zustand"] != "laden" && j["zustand"] != "pruefen" && j["zustand"] != "entpacken") return j;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the ISO job " << id << " did not end";
    return nullptr;
  }
  // The job's states in order, with equal neighbours merged: events laden, laden, pruefen give
  // {laden, pruefen}. A state that came back later would show up a second time.
  std::vector<std::string> zustaende(const std::string& id) const {
    std::vector<std::string> z;
    for (const auto& e : sh.ereignisse)
      if (e["event"] == "iso-fortschritt" && e["payload"]["id"] == id && (z.empty() || z.back() != e["payload"]["zustand"]))
        z.push_back(e["payload"]["zustand"]);
    return z;
  }
  // Sorted, because a directory is read in no fixed order. With the error code a folder that does
  // not exist gives an empty list instead of an exception.
  std::vector<std::string> dateien() const {
    std::vector<std::string> d;
    std::error_code ec;
    for (fs::directory_iterator it(ordner_iso, ec), ende; !ec && it != ende; it.increment(ec)) d.push_back(it->path().filename().string());
    std::sort(d.begin(), d.end());
    return d;
  }

  kvtest::Shell sh;
  std::string ordner_iso;
};

TEST(IsoShell, LoadsAPlainImageAndOneFromAZipListsAndDeletesThem) {
  IsoUmfeld u;
  const std::string debian(300000, 'd');
  const std::string bild(200000, 'r');
  // The folder entry and the text file come before the image, so the program has to search for the
  // .iso. The result is named after the entry, without rettung/ and not after the archive.
  const std::string zip = zip_bauen({{"rettung/", ""}, {"rettung/liesmich.txt", "hallo"}, {"rettung/rettung-1.0.iso", bild}});
  Json rettung = u.eintrag("rettung", "rettung.zip", zip, true);
  // This flag shows up again only in the hint of iso_lokal, which then speaks of checksum and
  // signature.
  rettung["signiert"] = true;
  // The third entry has nothing but id and name, which makes it the probe for the default values.
  u.katalog({u.eintrag("debian", "debian-12.iso", debian), rettung, {{"id", "knapp"}, {"name", "Knapp"}}});
  EXPECT_EQ(u.sh.rufen("iso_standard_ordner"), Json({{"ok", (u.ordner.pfad() / "home/Downloads/Korvane-ISO").string()}}));

  const Json k = u.sh.rufen("iso_katalog", {{"neu", true}})["ok"];
  ASSERT_EQ(k["systeme"].size(), 3u);
  // Written out again with every key in order, defaults filled in.
  std::vector<std::string> schluessel;
  // The raw text is parsed again as ordered_json, which keeps the keys in the order they arrived.
  // It has to happen before the next rufen, since it reads the last answer.
  const auto geordnet = nlohmann::ordered_json::parse(u.sh.letzte_antwort);
  for (auto& [key, v] : geordnet["ok"]["systeme"][2].items()) schluessel.push_back(key);
  EXPECT_EQ(schluessel, (std::vector<std::string>{"id", "name", "version", "beschreibung", "gruppe", "groesse", "signiert",
                                                  "microsoft", "zip", "seite", "pruefsumme", "algo", "url", "datei"}));
  EXPECT_EQ(k["systeme"][2]["groesse"], 0);

  ASSERT_EQ(u.laden("debian"), kvtest::OK_NULL);
  EXPECT_EQ(u.ende("debian")["zustand"], "fertig");
  ASSERT_EQ(u.laden("rettung"), kvtest::OK_NULL);
  const Json r = u.ende("rettung");
  EXPECT_EQ(r["zustand"], "fertig") << r.dump();
  // The checksum of the archive is checked before anything is unpacked from it.
  EXPECT_EQ(u.zustaende("rettung"), (std::vector<std::string>{"laden", "pruefen", "entpacken", "fertig"}));
  // The archive is gone; the image and the two meta files remain.
  EXPECT_EQ(u.dateien(), (std::vector<std::string>{"debian-12.iso", "debian-12.iso.korvane.json", "rettung-1.0.iso",
                                                   "rettung-1.0.iso.korvane.json"}));
  // A file placed by hand has no meta file and is therefore listed without id and as unchecked.
  // The temporary stream closes at the end of the statement, so its 5 bytes are on disk before the
  // listing.
  std::ofstream(fs::path(u.ordner_iso) / "eigen.iso") << "eigen";
  // The size for rettung is that of the unpacked image, 200000, not that of the archive.
  EXPECT_EQ(u.sh.rufen("iso_lokal", {{"ordner", u.ordner_iso}}),
            Json({{"ok",
                   {{{"id", "debian"}, {"datei", "debian-12.iso"}, {"groesse", debian.size()}, {"geprueft", true},
                     {"hinweis", "Prüfsumme des Herstellers bestätigt"}},
                    {{"id", nullptr}, {"datei", "eigen.iso"}, {"groesse", 5}, {"geprueft", false}, {"hinweis", nullptr}},
                    {{"id", "rettung"}, {"datei", "rettung-1.0.iso"}, {"groesse", bild.size()}, {"geprueft", true},
                     {"hinweis", "Prüfsumme + Signatur des Herstellers bestätigt"}}}}}));

  EXPECT_EQ(u.sh.rufen("iso_loeschen", {{"ordner", u.ordner_iso}, {"datei", "debian-12.iso"}}), kvtest::OK_NULL);
  // A path out of the folder, a meta file and a leading dot. Two of these files do not exist, yet
  // the answer is about the name: it is checked before the disk is looked at.
  for (const char* schlecht : {"../debian-12.iso", "rettung-1.0.iso.korvane.json", ".eigen.iso"})
    EXPECT_EQ(u.sh.rufen("iso_loeschen", {{"ordner", u.ordner_iso}, {"datei", schlecht}}),
              kvtest::fehler("other", "Ungültiger Dateiname."))
        << schlecht;
  EXPECT_EQ(u.sh.rufen("iso_loeschen", {{"ordner", u.ordner_iso}, {"datei", "debian-12.iso"}}),
            kvtest::fehler("other", "Datei nicht gefunden."));
  // The meta file of debian-12.iso went together with its image, while the refused names changed
  // nothing.
  EXPECT_EQ(u.dateien(), (std::vector<std::string>{"eigen.iso", "rettung-1.0.iso", "rettung-1.0.iso.korvane.json"}));
  EXPECT_EQ(u.sh.beenden(), 0);
}

TEST(IsoShell, ACanceledDownloadResumesWhereItStopped) {
  IsoUmfeld u;
  const std::string inhalt(4 << 20, 'g');
  // The test never calls iso_katalog, so iso_laden has to get hold of the catalogue by itself.
  u.katalog({u.eintrag("gross", "gross.iso", inhalt)});
  kvfake::Stoerung s;
  // The disturbed answer carries the same bytes as the entry, so size and checksum still hold for
  // the finished file.
  s.koerper = inhalt;
  s.typ = "application/octet-stream";
  s.stocken = std::chrono::milliseconds(3000);
  u.dienst.stoerung("/client/gross.iso", s);
  ASSERT_EQ(u.laden("gross"), kvtest::OK_NULL);
  const fs::path teil = fs::path(u.ordner_iso) / "gross.iso.part";
  // Waits up to about 4 seconds until 2 of the 4 MiB are in the part file. exists comes first
  // because file_size throws for a missing file.
  for (int i = 0; i < 400 && !(fs::exists(teil) && fs::file_size(teil) >= inhalt.size() / 2); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Has to be asked while the first job still runs, so it stands before the cancel.
  EXPECT_EQ(u.laden("gross"), kvtest::fehler("other", "Läuft bereits."));
  EXPECT_EQ(u.sh.rufen("iso_abbrechen", {{"id", "gross"}}), kvtest::OK_NULL);
  const Json abgebrochen = u.ende("gross");
  EXPECT_EQ(abgebrochen["zustand"], "abgebrochen");
  EXPECT_EQ(abgebrochen["meldung"], "Abgebrochen.");
  // Read only once the job has ended, when the file no longer grows. This size is the offset
  // expected from the resumed request.
  const auto halb = fs::file_size(teil);
  EXPECT_GT(halb, 0u);
  EXPECT_LT(halb, inhalt.size());

  ASSERT_EQ(u.laden("gross"), kvtest::OK_NULL);
  EXPECT_EQ(u.ende("gross")["zustand"], "fertig");
  std::vector<std::string> bereiche;
  for (const auto& m : u.dienst.mitschnitt())
    if (m.pfad == "/client/gross.iso") bereiche.push_back(m.kopf.count("range") ? m.kopf.find("range")->second : "");
  // The first request asks for the whole file, the second from the first missing byte on: with
  // 2097152 bytes on disk the header reads bytes=2097152-.
  EXPECT_EQ(bereiche, (std::vector<std::string>{"", "bytes=" + std::to_string(halb) + "-"}));
  std::ifstream in(fs::path(u.ordner_iso) / "gross.iso", std::ios::binary);
  // Compared inside EXPECT_TRUE so that a failure does not print 4 MiB of text.
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == inhalt);
  EXPECT_EQ(u.sh.beenden(), 0);
}

TEST(IsoShell, RefusesIncompleteEntriesAndHostileArchivesLeavingNoImage) {
  IsoUmfeld u;
  const std::string bild(5000, 'x');
  // Works on a copy, so basis stays valid and the calls can be nested: the inner one sets the id,
  // the outer one the field under test.
  auto mit = [&](Json e, const char* k, Json v) {
    e[k] = std::move(v);
    return e;
  };
  Json basis = u.eintrag("basis", "basis.iso", bild);
  const std::string sha = basis["pruefsumme"];
  // The first four entries each spoil one field: http instead of https, 63 digits instead of 64,
  // the algorithm in capitals, a file name with a path. basis itself stays complete.
  u.katalog({
      mit(mit(basis, "id", "http"), "url", "http://127.0.0.1/x.iso"),
      mit(mit(basis, "id", "kurz"), "pruefsumme", sha.substr(1)),
      mit(mit(basis, "id", "gross-geschrieben"), "algo", "SHA512"),
      mit(mit(basis, "id", "pfad"), "datei", "../x.iso"),
      mit(mit(basis, "id", "ms"), "microsoft", true),
      basis,
      u.eintrag("zip-pfad", "a.zip", zip_bauen({{"../x.iso", bild}}), true),
      u.eintrag("zip-absolut", "b.zip", zip_bauen({{"/tmp/x.iso", bild}}), true),
      u.eintrag("zip-verweis", "c.zip", zip_bauen({{"x.iso", "", "/etc/passwd"}}), true),
      u.eintrag("zip-leer", "d.zip", zip_bauen({{"liesmich.txt", "keine ISO"}}), true),
  });
  // These are refused by iso_laden itself, before there is a job to poll.
  for (const char* id : {"http", "kurz", "gross-geschrieben", "pfad"})
    EXPECT_EQ(u.laden(id), kvtest::fehler("other", "Katalogeintrag unvollständig.")) << id;
  EXPECT_EQ(u.laden("ms"), kvtest::fehler("other", "Windows-Abbilder von Microsoft sind in dieser Version nicht verfügbar."));
  // The entry basis is complete, so the set sku alone leads to the refusal.
  EXPECT_EQ(u.sh.rufen("iso_laden", {{"id", "basis"}, {"ordner", u.ordner_iso}, {"sku", "de-de"}}),
            kvtest::fehler("other", "Windows-Abbilder von Microsoft sind in dieser Version nicht verfügbar."));
  EXPECT_EQ(u.sh.rufen("iso_windows_sprachen", {{"id", "ms"}}),
            kvtest::fehler("other", "Windows-Abbilder von Microsoft sind in dieser Version nicht verfügbar."));
  EXPECT_EQ(u.laden("fehlt"), kvtest::fehler("not_found", "Nicht gefunden: fehlt"));
  ASSERT_TRUE(u.sh.rufen("sprache_setzen", {{"sprache", "en"}}).contains("ok"));
  EXPECT_EQ(u.laden("kurz"), kvtest::fehler("other", "Catalogue entry incomplete."));
  EXPECT_EQ(u.sh.rufen("usb_ventoy", {{"isos", Json::array()}, {"laufwerk", "/dev/x"}, {"installieren", true}, {"rettung", false},
                                      {"schluesseldatei", nullptr}}),
            kvtest::fehler("other", "Ventoy is not available in this version."));
  // Back to German, because the messages compared below are German.
  ASSERT_TRUE(u.sh.rufen("sprache_setzen", {{"sprache", "de"}}).contains("ok"));
  EXPECT_TRUE(u.dateien().empty());

  // The message names the entry inside the archive. For the link that is x.iso, not the target it
  // points to.
  const std::map<std::string, std::string> meldungen = {
      {"zip-pfad", "Die ZIP-Datei enthält einen unsicheren Eintrag: ../x.iso"},
      {"zip-absolut", "Die ZIP-Datei enthält einen unsicheren Eintrag: /tmp/x.iso"},
      {"zip-verweis", "Die ZIP-Datei enthält einen unsicheren Eintrag: x.iso"},
      {"zip-leer", "In der ZIP-Datei ist keine ISO."},
  };
  // The entries themselves are complete, so each job starts and fails only at its archive.
  for (const auto& [id, meldung] : meldungen) {
    ASSERT_EQ(u.laden(id), kvtest::OK_NULL);
    const Json e = u.ende(id);
    EXPECT_EQ(e["zustand"], "fehler") << id;
    EXPECT_EQ(e["meldung"], meldung) << id;
  }
  // Only the archives, under their names; no image, no leftover, nothing outside.
  EXPECT_EQ(u.dateien(), (std::vector<std::string>{"a.zip", "b.zip", "c.zip", "d.zip"}));
  // Where ../x.iso would have landed if it had been unpacked relative to the folder.
  EXPECT_FALSE(fs::exists(fs::path(u.ordner_iso).parent_path() / "x.iso"));
  EXPECT_FALSE(fs::exists("/tmp/x.iso"));
  EXPECT_EQ(u.sh.rufen("iso_lokal", {{"ordner", u.ordner_iso}}), Json({{"ok", Json::array()}}));
  EXPECT_EQ(u.sh.beenden(), 0);
}

TEST(IsoShell, AnUnreadableCatalogueIsAnErrorAndKeepsTheCachedOne) {
  IsoUmfeld u;
  u.katalog({Json{{"id", "a"}, {"name", "A"}}});
  ASSERT_TRUE(u.sh.rufen("iso_katalog", {{"neu", true}}).contains("ok"));
  // All four are readable as JSON but have the wrong shape: erstellt is missing, format is 1.0
  // instead of 1, a name is null, a key appears twice.
  for (const std::string text : {R"({"format":1})", R"({"format":1.0,"erstellt":"x"})",
                                 R"({"format":1,"erstellt":"x","systeme":[{"id":"a","name":null}]})",
                                 R"({"format":1,"erstellt":"x","erstellt":"y"})"}) {
    u.dienst.client_datei("iso-katalog.json", text);
    EXPECT_EQ(u.sh.rufen("iso_katalog", {{"neu", true}}), kvtest::fehler("other", "ISO-Liste unlesbar: error decoding response body"))
        << text;
  }
  // Without neu the answer comes from the cache, which still holds the entry a after four failed
  // fetches.
  EXPECT_EQ(u.sh.rufen("iso_katalog", {{"neu", false}})["ok"]["systeme"][0]["id"], "a");
  kvfake::Stoerung s;
  s.status = 404;
  u.dienst.stoerung("/client/iso-katalog.json", s);
  // A bad status has its own code, http, while an unreadable body is reported as other.
  EXPECT_EQ(u.sh.rufen("iso_katalog", {{"neu", true}})["err"]["code"], "http");
  EXPECT_EQ(u.sh.beenden(), 0);
}

}  // namespace
