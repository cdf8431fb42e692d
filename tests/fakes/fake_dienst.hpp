#pragma once
// A fake of the online service for tests: an HTTPS server on loopback with a
// test CA, answering the service's routes as the client expects them (token,
// account and download-service routes, second factor with the x-kv-2fa header,
// password reset and support request behind a proof of work, the update
// manifest, checksum lists and packages). Faults can be injected per route:
// a status with headers and body, a delay, a broken body.
//
// Options a test sets (all on a running fake, in any order):
// - users: nutzer_anlegen(name, {passwort, gesperrt, zwei_faktor,
//   "perso_quota=<bytes> moderator=1", archiv}); moderator=1 opens the archive's
//   change routes and "mod/groesse" / "mod/suche"; archiv grants the archive
//   through "konto/player"; ssh_recht sets the body of the SSH console's right.
// - files: baum().datei(pfad, inhalt[, nutzer]) and baum().ordner(pfad) for the
//   archive ("/Filme/…") and a user's personal area ("/Persoenlich/…"); a folder
//   of several files is what a folder download needs, and
//   baum().datei_verzoegerung(ms) holds every file GET that long so its rows
//   can be watched in the panel; viele_dateien() fills a big listing; shared
//   links live in the tree and start empty.
// - earlier container versions: baum().vorfassungen() (fake_vorfassungen.hpp)
//   keeps them and has the clock their 24 hours run on.
// - demo: demo_einrichten(dienst, name, kennwort) of fake_demo.hpp makes the
//   demo account (moderator, quota, archive right) with a sample tree.
// - update notice: update_anbieten("9.9.9") serves a newer latest.json under
//   /client/ (pflicht=true makes it mandatory through its mindestversion).
// - faults: stoerung("/api/v2/user/<route>", {...}); laenge announces more
//   bytes than the body holds and then breaks off, ohne_laenge sends the body
//   in chunks without Content-Length; trennen cuts the connection before any
//   answer; nach_dienst serves the request first (an upload is stored) and
//   answers with the fault in place of the usual reply.
// - container and assistant: begleiter() (fake_begleiter.hpp).
// - chat account and messenger links: chat() (fake_chat_konto.hpp).
// - administration: admin() (fake_admin.hpp), for users with alle_rechte or admin.
// - remote help between users: hilfe() (fake_hilfe.hpp), for the accounts it registers.
// The program korvane-fake-dienst runs the same fake on its own (see there).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_admin.hpp"
#include "fake_begleiter.hpp"
#include "fake_chat_konto.hpp"
#include "fake_dateibaum.hpp"
#include "fake_hilfe.hpp"
#include "fake_mod.hpp"

namespace kvfake {

struct Zertifikate {
  std::filesystem::path ca;          // the test CA's certificate (PEM)
  std::filesystem::path zertifikat;  // the server's certificate for 127.0.0.1
  std::filesystem::path schluessel;  // the server's key
};

// Makes a CA and a server certificate for 127.0.0.1, localhost and the given
// host names with the openssl command. Throws std::runtime_error when openssl
// is missing or fails.
Zertifikate test_ca_erzeugen(const std::filesystem::path& ordner, const std::string& name = "Korvane Test CA",
                             const std::vector<std::string>& dns_namen = {});

struct Nutzer {
  std::string passwort;
  bool gesperrt = false;        // the token endpoint answers 403
  std::string zwei_faktor;      // "": none; "erforderlich": device must be confirmed; "einrichten": must set up
  std::string beschreibung;     // the profile's description ("perso_quota=<bytes>", "moderator=1")
  bool archiv = false;          // "konto/player" grants the archive
  // Every right the service grants: "konto/ich" names an admin, and
  // "konto/backup", "mail", "integrationen", "hilfe", "ssh" and "software" allow.
  bool alle_rechte = false;
  // The body (JSON text) that "konto/ssh" answers with status 200; none: as above.
  std::optional<std::string> ssh_recht;
  // The admin right alone: "konto/ich" names an admin and the "admin/" routes answer.
  bool admin = false;
  // The body (JSON text) that "konto/software" answers with status 200; none: as above.
  std::optional<std::string> software_recht;
  // The computer-backup right: "konto/backup" answers {erlaubt, zwei_faktor_noetig}
  // (the latter true while the account has no second factor), and
  // "konto/backup/protokoll" records entries only with it (403 without).
  bool backup_recht = false;
};

// A prepared answer that replaces the normal one for a number of requests.
struct Stoerung {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> kopf;
  std::string koerper;
  std::string typ = "application/json";
  std::chrono::milliseconds verzoegerung{0};  // before the status is sent
  std::chrono::milliseconds stocken{0};       // after half the body is sent
  int anzahl = 1;                             // how many requests it answers (-1: all)
  int auslassen = 0;                          // how many requests pass untouched before it answers
  std::optional<std::uint64_t> laenge;        // announced length; the connection breaks after the body
  bool ohne_laenge = false;                   // chunked, no Content-Length
  bool trennen = false;                       // the connection is cut, nothing is answered
  bool nach_dienst = false;                   // applied after the request was served as usual
};

// Every request is recorded with its method, path, query, headers (an empty
// value included) and body.
struct Mitschnitt {
  std::string methode;
  std::string pfad;   // without the query
  std::map<std::string, std::string> query;
  std::multimap<std::string, std::string> kopf;  // names in lower case
  std::string koerper;
  int client_port = -1;  // tells the client's connections apart
};

class FakeDienst {
 public:
  // Starts the server with certificates from (or made in) the folder.
  explicit FakeDienst(const std::filesystem::path& ordner);
  ~FakeDienst();
  FakeDienst(const FakeDienst&) = delete;
  FakeDienst& operator=(const FakeDienst&) = delete;

  std::string basis() const;            // "https://127.0.0.1:<port>"
  const Zertifikate& zertifikate() const { return zert_; }
  int port() const { return port_; }

  void nutzer_anlegen(const std::string& name, Nutzer n);
  void nutzer_aendern(const std::string& name, const std::function<void(Nutzer&)>& fn);

  // Routes are full paths, e.g. "/api/v2/user/konto/ich".
  void stoerung(const std::string& pfad, Stoerung s);
  // Drops the faults of this route that no request has used up yet.
  void stoerungen_leeren(const std::string& pfad);

  // Every request received, in order.
  std::vector<Mitschnitt> mitschnitt() const;
  std::size_t anzahl(const std::string& pfad) const;
  void mitschnitt_leeren();

  // Second factor: the code the fake accepts.
  std::string zwei_faktor_code = "424242";
  // Proof of work: the difficulty handed out (0 to 32).
  void aufgabe_bits(unsigned bits);
  void reset_verfuegbar(bool ja);
  // Date header offset from the real clock; absent: no Date header.
  void datum_versatz(std::optional<std::chrono::seconds> v);

  // Files below "/client/" (manifest, checksum lists, packages); a name
  // "freistellen/<name>" is served at "/client/freistellen/<name>".
  void client_datei(const std::string& name, std::string inhalt, bool mit_laenge = true);

  // A newer update manifest "latest.json" for the update check.
  void update_anbieten(const std::string& version, bool pflicht = false);

  // The file tree behind "dirs", "files", "files/upload" and "profile".
  Dateibaum& baum();
  // The reply (JSON text) of "konto/player/format" for a server path; other
  // paths get {"bekannt": false}.
  void medien_format(const std::string& pfad, std::string antwort);
  // Upload bodies are written to files as they arrive; one over 64 MiB enters
  // the tree as that file, unread: its file and length, by server path.
  std::optional<std::pair<std::filesystem::path, std::uint64_t>> grosser_upload(const std::string& pfad) const;

  // The access tokens the fake issued to a user, oldest first.
  std::vector<std::string> zugangs_tokens(const std::string& nutzer) const;

  // The bodies (JSON texts) of the backup protocol entries it recorded, with
  // their users, oldest first.
  std::vector<std::pair<std::string, std::string>> backup_protokoll() const;

  // A device token the fake issued, by user.
  std::vector<std::string> geraete_tokens(const std::string& nutzer) const;

  // The container and assistant routes ("konto/ct", "konto/ki"), see fake_begleiter.hpp.
  FakeBegleiter& begleiter();

  // The chat account and bridge routes ("konto/matrix", "konto/bruecke"), see fake_chat_konto.hpp.
  FakeChatKonto& chat();

  // The administration routes ("admin/…", "mod/konten…"), see fake_admin.hpp.
  FakeAdmin& admin();
  // The users' remote-help routes ("konto/hilfe/…"), see fake_hilfe.hpp.
  FakeHilfe& hilfe();
  // The download service's routes below "mod/", see fake_mod.hpp.
  FakeMod& mod();

 private:
  struct Innen;
  std::unique_ptr<Innen> innen_;
  Zertifikate zert_;
  int port_ = 0;
  std::thread thread_;
};

// SHA-256 over "<task>:<n>" has the given number of leading zero bits.
bool arbeit_gueltig(const std::string& aufgabe, const std::string& loesung, unsigned bits);

}  // namespace kvfake
