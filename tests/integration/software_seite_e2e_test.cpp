// End-to-end run of the real window program against the fake service with a
// scripted flatpak: the software tab installs a program until its card says
// "✓ installiert", and a favourite is kept in the personal area.
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "software_hilfen.hpp"
#include "util/datei.hpp"

namespace {

using namespace kve2e;

const std::string SOFTWARE_HILFEN = EINGABE_HILFEN +
    "const karte = (id) => q('.sw-karte[data-id=\"' + id + '\"]');"
    "const knopf = (text, wo) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);";

bool schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(SOFTWARE_HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

class SoftwareSeite : public Fenster {};

TEST_F(SoftwareSeite, InstallsAProgramThroughFlatpakAndKeepsAFavourite) {
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  kvfake::Nutzer anna{"geheim-1", false, "", "perso_quota=1073741824", false};
  anna.software_recht = R"({"erlaubt":true})";
  dienst.nutzer_anlegen("anna", anna);
  dienst.client_datei("software-katalog.json", kvtest::software_katalog(dienst.basis()));
  const fs::path bin = daten_.pfad() / "bin";
  fs::create_directories(bin);
  ASSERT_TRUE(kv::datei::atomar_schreiben(bin / "flatpak", kvtest::FLATPAK_SKRIPT));
  fs::permissions(bin / "flatpak", fs::perms::owner_all);
  ASSERT_TRUE(kv::datei::atomar_schreiben(bin / "remotes", "flathub\n"));
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  auto umgebung = kvtest::fenster_umgebung(dienst, sitzung);
  const char* pfad = std::getenv("PATH");
  umgebung.push_back("PATH=" + bin.string() + ":" + (pfad ? pfad : "/usr/bin:/bin"));
  umgebung.push_back("KORVANE_SOFTWARE_NACHMELDEN_MS=100");
  Treiber t(daten_.pfad(), {"--automation"}, umgebung);
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(300s));

  ASSERT_TRUE(schritt(t, deutsch_anmelden("anna", "geheim-1") + reiter_oeffnen("Persönlicher Bereich", "Software") +
                             warten_auf("karte('gimp') && knopf('Installieren', karte('gimp'))") +
                             "if (document.body.innerText.includes('Speicherort auf diesem PC')) throw new Error('the Windows folder line on Linux');"));
  foto(t, "e2e-software-katalog");
  ASSERT_TRUE(schritt(t, "knopf('Installieren', karte('gimp')).click();" +
                             warten_auf("karte('gimp').textContent.includes('✓ installiert 9.9')") +
                             warten_auf("karte('gimp').textContent.includes('Installiert – im Startmenü bzw. in der Programmübersicht zu finden.')")));
  ASSERT_TRUE(schritt(t, "karte('gimp').querySelector('.sw-favorit').click();" +
                             warten_auf("karte('gimp').querySelector('.sw-favorit').getAttribute('aria-pressed') === 'true'")));
  std::optional<std::string> favoriten;
  for (int i = 0; i < 400 && !favoriten; ++i, std::this_thread::sleep_for(25ms))
    favoriten = dienst.baum().inhalt("/Persoenlich/Software/favoriten.json");
  EXPECT_EQ(favoriten, "{\n  \"format\": 1,\n  \"ids\": [\n    \"gimp\"\n  ]\n}");
  foto(t, "e2e-software-installiert");
  // The scripted tool got the Flathub set-up and the per-user install.
  const auto aufrufe = kv::datei::lesen(bin / "aufrufe").value_or("");
  EXPECT_NE(aufrufe.find("C|install --user -y --noninteractive flathub org.gimp.GIMP\n"), std::string::npos) << aufrufe;
}

}  // namespace
