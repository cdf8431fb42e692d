#pragma once
// The demo account of the fake service: a moderator and admin with a quota,
// the archive right and every other right the service grants, and a sample tree
// to look around in.
#include <string>

#include "fake_dienst.hpp"

namespace kvfake {

// Archive: films, music, pictures, documents, an audio book folder of several
// files and one large file whose download can be watched. Personal area:
// folders, a Windows-1252 and a UTF-8 ".txt", a picture. The pictures are
// 640 × 400 pixels. Administration: users, blocked addresses, support
// requests, logs, a help session with a report, download accounts and
// assistant usage (FakeAdmin::beispiel_einrichten).
void demo_einrichten(FakeDienst& dienst, const std::string& nutzer, const std::string& passwort);

}  // namespace kvfake
