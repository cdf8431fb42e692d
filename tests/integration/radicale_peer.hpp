/*
 * Starts a real CalDAV server for a test and talks to it over HTTPS. The constructor writes
 * certificate, rights and configuration into the given folder, starts the process and waits for
 * its port. After that a test sets users with their passwords, and the calendar and object helpers
 * go through one shared request method that signs in as the named user. The read-only calendar is
 * the exception: it is written straight into the server's storage folder. The server is told to
 * stop when the object is destroyed.
 */
#pragma once
// Radicale on a free loopback port over HTTPS with a test-CA certificate,
// htpasswd users (plain), a rights file that makes every "<user>/lesen"
// calendar read-only, and helpers to make calendars (MKCALENDAR), put
// fixtures (PUT) and read objects back, as another client would.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dienst_hilfen.hpp"
#include "fake_dienst.hpp"
#include "http/http.hpp"
#include "nginx_peer.hpp"
#include "util/base64.hpp"

namespace kvtest {

class Radicale {
 public:
  explicit Radicale(const std::filesystem::path& ordner) : ordner_(ordner) {
    std::filesystem::create_directories(ordner / "sammlungen");
    zert_ = kvfake::test_ca_erzeugen(ordner / "zert", "Kalender Test CA");
    port_ = kv::testing::freier_port();
    // Radicale takes the first section that matches, so [lesen] has to stand before [kalender],
    // whose pattern fits "<user>/lesen" too and would make it writable. Capital letters give
    // rights on plain collections, small ones on calendars and address books.
    std::ofstream(ordner / "rechte") << "[wurzel]\nuser: .+\ncollection:\npermissions: R\n\n"
                                        "[haupt]\nuser: .+\ncollection: {user}\npermissions: RW\n\n"
                                        "[lesen]\nuser: .+\ncollection: {user}/lesen\npermissions: r\n\n"
                                        "[kalender]\nuser: .+\ncollection: {user}/[^/]+\npermissions: rw\n";
    // Creates the empty user file, so the path named in the configuration exists before the first
    // user is set.
    std::ofstream(ordner / "nutzer");
    std::ofstream(ordner / "konfig") << "[server]\nhosts = 127.0.0.1:" << port_ << "\nssl = True\ncertificate = "
                                     << zert_.zertifikat.string() << "\nkey = " << zert_.schluessel.string()
                                     << "\n[auth]\ntype = htpasswd\nhtpasswd_filename = " << (ordner / "nutzer").string()
                                     << "\nhtpasswd_encryption = plain\ndelay = 0\n[rights]\ntype = from_file\nfile = "
                                     << (ordner / "rechte").string() << "\n[storage]\nfilesystem_folder = "
                                     << (ordner / "sammlungen").string() << "\n[web]\ntype = none\n"
                                     << "[logging]\nlevel = warning\n";
    if (!std::filesystem::exists("/usr/bin/radicale")) {
      ADD_FAILURE() << "Radicale is missing; install it with: apt-get install radicale";
      return;
    }
    // The files above were written through temporary streams, which closed with their statements,
    // so the server finds them complete.
    kind_ = std::make_unique<Kind>(
        std::vector<std::string>{"/usr/bin/radicale", "--config", (ordner / "konfig").string()}, Umgebung{}, false);
    // Waits up to 200 * 50 ms = 10 seconds and ends early once the port answers.
    for (int i = 0; i < 200 && !port_offen(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(port_offen(port_)) << "Radicale did not start";
    // The client is given the test CA, since the server's certificate comes from it and from no
    // public authority.
    auto c = kv::http::Client::bauen({.ca_datei = zert_.ca.string()});
    if (c) client_ = std::make_unique<kv::http::Client>(std::move(*c));
  }
  ~Radicale() {
    // `kind_` is null when the constructor left early because Radicale is missing. The signal is
    // sent here, before the members are destroyed.
    if (kind_) ::kill(kind_->pid(), SIGTERM);
  }

  std::string basis() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const kvfake::Zertifikate& zertifikate() const { return zert_; }

  // Sets a user's password (plain htpasswd line); Radicale reads the file at every login.
  void nutzer(const std::string& name, const std::string& passwort) {
    // The map keeps all users and the file is rewritten as a whole, so a new password replaces the
    // old line.
    nutzer_[name] = passwort;
    std::ofstream f(ordner_ / "nutzer", std::ios::trunc);
    for (const auto& [n, p] : nutzer_) f << n << ":" << p << "\n";
  }

  // Sends one request as `nutzer` with the password last given to `nutzer()`, so that call comes
  // first. Only a request without any answer fails here. The HTTP status is left to the caller,
  // which lets a test look at refusals as well.
  kv::http::Antwort anfrage(const std::string& nutzer, const std::string& methode, const std::string& pfad,
                            const std::string& koerper = "", kv::http::Kopfzeilen kopf = {}) {
    kv::http::Anfrage a;
    a.methode = methode;
    a.url = basis() + pfad;
    const std::string roh = nutzer + ":" + nutzer_[nutzer];
    kopf.emplace_back("Authorization",
                      "Basic " + kv::base64::kodieren({reinterpret_cast<const std::uint8_t*>(roh.data()), roh.size()}));
    a.kopf = std::move(kopf);
    // An empty text leaves the request without a body, as for GET.
    if (!koerper.empty()) a.koerper = koerper;
    auto r = client_->senden(a);
    EXPECT_TRUE(r) << methode << " " << pfad << ": " << (r ? "" : r.error());
    return r ? *r : kv::http::Antwort{};
  }

  // The name goes into the XML as it is, so it must not contain characters such as & or <.
  void kalender_anlegen(const std::string& nutzer, const std::string& pfad, const std::string& name) {
    auto r = anfrage(nutzer, "MKCALENDAR", pfad,
                     R"(<?xml version="1.0"?><c:mkcalendar xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:set><d:prop><d:displayname>)" +
                         name + "</d:displayname></d:prop></d:set></c:mkcalendar>");
    // 201 is the answer for a newly created calendar, so making the same one twice fails the test.
    EXPECT_EQ(r.status, 201) << pfad << ": " << r.koerper;
  }
  // A calendar that the rights file keeps read-only, made in the storage itself.
  void lesekalender_anlegen(const std::string& nutzer, const std::string& ics_name, const std::string& ics) {
    // Creating it by request would be refused, as the rights file gives only reading here. The
    // path follows Radicale's storage layout.
    auto ordner = ordner_ / "sammlungen" / "collection-root" / nutzer / "lesen";
    std::filesystem::create_directories(ordner);
    // The tag makes the folder a calendar. Without it Radicale would treat it as a plain
    // collection.
    std::ofstream(ordner / ".Radicale.props") << R"({"D:displayname": "Lesen", "tag": "VCALENDAR"})";
    std::ofstream(ordner / ics_name, std::ios::binary) << ics;
  }
  kv::http::Antwort put(const std::string& nutzer, const std::string& pfad, const std::string& ics) {
    return anfrage(nutzer, "PUT", pfad, ics, {{"Content-Type", "text/calendar; charset=utf-8"}});
  }
  kv::http::Antwort get(const std::string& nutzer, const std::string& pfad) { return anfrage(nutzer, "GET", pfad); }

 private:
  std::filesystem::path ordner_;
  kvfake::Zertifikate zert_;
  int port_ = 0;
  // Passwords by user name, the source for both the htpasswd file and the sign-in of each request.
  std::map<std::string, std::string> nutzer_;
  std::unique_ptr<Kind> kind_;
  std::unique_ptr<kv::http::Client> client_;
};

}  // namespace kvtest
