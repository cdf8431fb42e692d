// End-to-end run of the real window program against the fake service,
// dovecot and Radicale (one test CA for both): a vault made in the page holds
// a "gmx" account whose IMAP server is dovecot and whose CalDAV base is
// Radicale. The mail section lists the account's folders and messages; the
// calendar's week view shows the event Radicale holds. Photographs of the
// list and the week.
#include <chrono>

#include "fenster_e2e_hilfen.hpp"
#include "mail_peers.hpp"
#include "radicale_peer.hpp"

namespace {

using namespace kve2e;

const std::string MAIL_SEITE_HILFEN = EINGABE_HILFEN +
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const text = () => document.body.innerText;"
    "const haken = (teil) => [...document.querySelectorAll('label.haken')].find((l) => l.textContent.includes(teil)).querySelector('input');";

bool mail_seite_schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(MAIL_SEITE_HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

// Today's date in the local zone as "YYYYMMDD".
std::string heute_kompakt() {
  const std::time_t jetzt = std::time(nullptr);
  std::tm lokal{};
  ::localtime_r(&jetzt, &lokal);
  char b[16];
  std::strftime(b, sizeof b, "%Y%m%d", &lokal);
  return b;
}

class MailSeite : public Fenster {};

TEST_F(MailSeite, FoldersMessagesAndTheWeekFromDovecotAndRadicale) {
  const std::string anna = "anna@example.org";
  const std::string passwort = "Mail Passwort 1";
  kvtest::Radicale radicale(daten_.pfad() / "radicale");
  radicale.nutzer(anna, passwort);
  kvtest::DovecotPeer dovecot(daten_.pfad() / "dovecot", radicale.zertifikate(), {{anna, passwort}});
  dovecot.fuellen({anna, passwort},
                  {{"INBOX",
                    {{kvtest::mail_text("From: Bob <bob@example.org>\nTo: " + anna +
                                            "\nSubject: Wochenplan\nDate: Mon, 1 Dec 2025 10:00:00 +0100\n"
                                            "MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8",
                                        "<p id=\"gruss\">Hallo <b>Anna</b></p><img src=x onerror=\"document.title='boese'\">"),
                      ""},
                     {kvtest::mail_text("From: Carl <carl@example.org>\nTo: " + anna + "\nSubject: Gelesen\n"), "\\Seen"}}}});
  // Radicale makes the principal at the first request of the user.
  EXPECT_EQ(radicale.anfrage(anna, "PROPFIND", "/" + anna + "/", "", {{"Depth", "0"}}).status, 207);
  radicale.kalender_anlegen(anna, "/" + anna + "/privat/", "Privat");
  const std::string tag = heute_kompakt();
  ASSERT_EQ(radicale
                .put(anna, "/" + anna + "/privat/planung.ics",
                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//T//DE\r\nBEGIN:VEVENT\r\nUID:planung\r\nDTSTAMP:20260101T000000Z\r\n"
                     "DTSTART:" + tag + "T100000\r\nDTEND:" + tag + "T110000\r\nSUMMARY:Planung Radicale\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                .status,
            201);

  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  kvfake::Stoerung mail_recht;
  mail_recht.koerper = R"({"erlaubt":true})";
  mail_recht.anzahl = -1;
  dienst.stoerung("/api/v2/user/konto/mail", mail_recht);
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  auto umgebung = kvtest::fenster_umgebung(dienst, sitzung);
  umgebung.insert(umgebung.end(), {"KORVANE_MAIL_CA=" + radicale.zertifikate().ca.string(),
                                   "KORVANE_CALDAV_GMX=" + radicale.basis(), "TZ=Europe/Zurich"});
  Treiber t(daten_.pfad(), {"--automation"}, umgebung);
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));

  // Sign in; a vault is made under "🔐 Passwörter", then the account goes into it.
  const std::string master = "Erstes Master Passwort 1";
  ASSERT_TRUE(mail_seite_schritt(
      t, warten_auf("q('form.anmeldung #benutzer') && [...document.querySelectorAll('.sprachen button')].length") +
             "[...document.querySelectorAll('.sprachen button')].find((k) => k.textContent.trim() === 'Deutsch').click();" +
             warten_auf("document.documentElement.lang === 'de'") + "setzen(q('#benutzer'), 'anna'); setzen(q('#passwort'), 'geheim-1');" +
             warten_auf("!q('form.anmeldung button[type=\"submit\"]').disabled") + "q('form.anmeldung button[type=\"submit\"]').click();" +
             warten_auf("[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Persönlicher Bereich'))") +
             "[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Persönlicher Bereich')).click();" +
             warten_auf("[...document.querySelectorAll('.unterreiter button')].find((k) => k.textContent.includes('Passwörter'))") +
             "[...document.querySelectorAll('.unterreiter button')].find((k) => k.textContent.includes('Passwörter')).click();" +
             warten_auf("text().includes('🔐 Passwort-Tresor anlegen')") + "setzen(q('input[aria-label=\"Master-Passwort\"]'), " +
             json(master).dump() + "); setzen(q('input[aria-label=\"Wiederholen\"]'), " + json(master).dump() + ");" +
             "haken('Ich habe verstanden').click();" + warten_auf("haken('Ich habe verstanden').checked && knopf('Tresor anlegen')") +
             "knopf('Tresor anlegen').click();" + warten_auf("text().includes('0 Einträge')")));
  const json konto = {{"id", nullptr},
                      {"anbieterId", "gmx"},
                      {"anzeigename", "Anna GMX"},
                      {"adresse", anna},
                      {"imap", {{"host", "127.0.0.1"}, {"port", dovecot.port()}, {"tls", "ssl"}}},
                      {"smtp", {{"host", "127.0.0.1"}, {"port", 465}, {"tls", "ssl"}}},
                      {"auth", "password"},
                      {"passwort", passwort},
                      {"signatur", ""}};
  ASSERT_TRUE(mail_seite_schritt(t, "await b.invoke('mail_speichern', {konto: " + konto.dump() + "});"));

  // The mail section: the account's folders by role, the list with the unread message marked.
  ASSERT_TRUE(mail_seite_schritt(
      t, "[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Mail')).click();" +
             warten_auf("knopf('Anna GMX')") + "knopf('Anna GMX').click();" +
             warten_auf("knopf('Posteingang') && knopf('Gesendet') && knopf('Papierkorb')") +
             warten_auf("[...document.querySelectorAll('.mail-koepfe li')].length === 2") +
             "const neu = [...document.querySelectorAll('.mail-koepfe li')].find((l) => l.textContent.includes('Wochenplan'));"
             "if (neu.className !== 'ungelesen') throw new Error('not marked unread: ' + neu.className);"
             "if (!document.querySelector('.mail-koepfe li.gelesen').textContent.includes('Gelesen')) throw new Error('read one not marked');"
             "if (!text().includes('Mon, 1 Dec 2025 10:00:00 +0100')) throw new Error('no date in the list');"));
  foto(t, "e2e-mail-liste");

  // The calendar: the week of today with the event Radicale holds.
  ASSERT_TRUE(mail_seite_schritt(t, "[...document.querySelectorAll('.unterreiter button')].find((k) => k.textContent.trim() === 'Kalender').click();" +
                                        warten_auf("[...document.querySelectorAll('.tagspalte .termin')].some((k) => k.textContent.includes('10:00 Planung Radicale'))", "", 300)));
  foto(t, "e2e-kalender-woche");
}

}  // namespace
