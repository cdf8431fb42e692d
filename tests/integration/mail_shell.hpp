#pragma once
// The mail commands through the headless shell: a local vault file holding
// mail accounts, the shell's environment (own home, no service, the test
// CA) and opening the vault in it.
#include "mail_peers.hpp"
#include "tresor/tresor_datei.hpp"
#include "util/datei.hpp"

namespace kvtest {

inline const std::string MAIL_MASTER = "Master Passwort 1";

// Writes the vault file; the accounts' ids in order.
inline std::vector<std::string> mail_tresor_datei(const fs::path& datei, const std::vector<MailKontoDaten>& konten) {
  namespace kdbx = kv::tresor::kdbx;
  auto db = kdbx::new_database("Root", kdbx::test::at(1600000000));
  db.settings.kdf = kdbx::test::tiny_kdf();
  auto ids = mail_konten_anlegen(db, konten);
  kv::tresor::TresorSchluessel schluessel;
  schluessel.master.assign(MAIL_MASTER);
  EXPECT_TRUE(kv::datei::atomar_schreiben(datei, kdbx::as_text(*kv::tresor::tresor_serialisieren(db, schluessel))));
  return ids;
}

inline Umgebung mail_shell_umgebung(const fs::path& ordner, const kvfake::Zertifikate& z) {
  const auto home = ordner / "home";
  return {{"HOME", home.string()},
          {"XDG_DATA_HOME", (home / ".local/share").string()},
          {"KORVANE_DIENST_BASIS", "https://127.0.0.1:9"},
          {"KORVANE_MAIL_CA", z.ca.string()}};
}

// Points the shell at the vault file and opens it; false (with the
// failure reported) when either step is refused.
inline bool mail_tresor_oeffnen(Shell& sh, const fs::path& datei) {
  auto ort = sh.rufen("tresor_ort", {{"pfad", datei.string()}});
  EXPECT_TRUE(ort.contains("ok")) << ort.dump();
  auto offen = sh.rufen("tresor_open", {{"master", MAIL_MASTER}, {"keyfile", nullptr}});
  EXPECT_TRUE(offen.contains("ok")) << offen.dump();
  return ort.contains("ok") && offen.contains("ok");
}

}  // namespace kvtest
