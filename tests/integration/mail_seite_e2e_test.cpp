// End-to-end run of the real window program against the fake service,
// dovecot, the SMTP sink and Radicale (one test CA for all): a vault made in
// the page takes a "gmx" account added through the form, its server data
// pointing at dovecot and the sink on ports 993 and 465 of a loopback address
// of their own. An HTML message is shown in its frame (scripts and handlers
// do nothing; a remote image on a loopback server is fetched only after
// "Externe Bilder laden"), the reply reaches the sink, and an event made in
// the week view lands on Radicale. Photographs in German and English.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "fenster_e2e_hilfen.hpp"
#include "mail_peers.hpp"
#include "radicale_peer.hpp"
#include "smtp_senke.hpp"

namespace {

using namespace kve2e;

// Lookup helpers placed in front of every step. knopf wants the exact trimmed label and skips
// disabled buttons, so waiting for it also waits until the button can be clicked. haken finds a
// checkbox by a part of its label, feld an input by the start of its label.
const std::string MAIL_SEITE_HILFEN = EINGABE_HILFEN +
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const text = () => document.body.innerText;"
    "const haken = (teil) => [...document.querySelectorAll('label.haken')].find((l) => l.textContent.includes(teil)).querySelector('input');"
    "const feld = (wo, anfang) => [...document.querySelectorAll(wo + ' label')].find((l) => l.textContent.startsWith(anfang)).querySelector('input');"
    "const rahmen = () => q('iframe.mail-rahmen');";

// Runs one script in the page. The closing "return true" is reached only if nothing in koerper
// threw, so any other result counts as a failure and is printed. koerper must therefore not return
// by itself.
bool mail_seite_schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(MAIL_SEITE_HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

// Today's date in the local zone as "YYYYMMDD".
std::string heute_kompakt() {
  // The day according to the time zone of the test process, e.g. "20251201": eight characters and
  // the closing zero fit into the buffer.
  const std::time_t jetzt = std::time(nullptr);
  std::tm lokal{};
  ::localtime_r(&jetzt, &lokal);
  char b[16];
  std::strftime(b, sizeof b, "%Y%m%d", &lokal);
  return b;
}

// Tests by binding, not by connecting, so it also gives false when this user may not bind the
// port, as can happen with numbers below 1024. SO_REUSEADDR keeps old connections that are still
// running out from making a free port look taken. The test also uses the function the other way
// round, to wait until a server holds its port.
bool mail_port_frei(const std::string& adresse, int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  int ja = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, adresse.c_str(), &a.sin_addr);
  const bool frei = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return frei;
}

// A loopback address of 127.0.0.0/8 whose ports 993 and 465 are free, so
// runs side by side each get their own.
std::string freie_mail_adresse() {
  const unsigned start = static_cast<unsigned>(::getpid());
  // 250 steps visit each address of the range once.
  for (unsigned i = 0; i < 250; ++i) {
    const std::string a = "127.0.0." + std::to_string(2 + (start + i) % 250);
    if (mail_port_frei(a, 993) && mail_port_frei(a, 465)) return a;
  }
  // The caller has to check for the empty text before it uses the address.
  return "";
}

// A server certificate for 127.0.0.1 and the address, from the CA of z.
kvfake::Zertifikate mail_zertifikat(const fs::path& ordner, const kvfake::Zertifikate& z, const std::string& adresse) {
  fs::create_directories(ordner);
  // Keeps the CA of z and names a new certificate and key, so a client that trusts z also trusts
  // servers using the result.
  kvfake::Zertifikate neu{z.ca, ordner / "server.pem", ordner / "server.key"};
  std::ofstream(ordner / "server.ext") << "subjectAltName=IP:127.0.0.1,IP:" << adresse << "\nbasicConstraints=CA:FALSE\n";
  // The order matters: the first command makes the key and the request, the second signs that
  // request. The CA's key is expected as "ca.key" beside its certificate.
  for (const std::vector<std::string>& befehl :
       {std::vector<std::string>{"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                 "-keyout", neu.schluessel.string(), "-out", (ordner / "server.csr").string(), "-subj",
                                 "/CN=" + adresse},
        std::vector<std::string>{"openssl", "x509", "-req", "-in", (ordner / "server.csr").string(), "-CA", z.ca.string(),
                                 "-CAkey", (z.ca.parent_path() / "ca.key").string(), "-CAcreateserial", "-out",
                                 neu.zertifikat.string(), "-days", "2", "-extfile", (ordner / "server.ext").string()}}) {
    auto r = kv::testing::run(befehl, "", ordner);
    // A failed command is recorded with its error output and the loop goes on.
    EXPECT_EQ(r.status, 0) << r.err;
  }
  return neu;
}

// A plain HTTP server on loopback that counts the requests per path; images
// get a one-pixel PNG.
class Zaehlserver {
 public:
  Zaehlserver() {
    // One handler for all paths. It runs on the server's own threads while the test reads the
    // numbers, hence the mutex around the map.
    server_.Get(".*", [this](const httplib::Request& q, httplib::Response& a) {
      {
        std::lock_guard lock(mutex_);
        ++anzahl_[q.path];
      }
      static const std::string PIXEL = base64_dekodieren(
          "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==");
      // Paths other than images get a 404 but have been counted by then. This is what lets the
      // test see a request a script would make, and what makes the image at "/fehlt" fail.
      if (q.path.ends_with(".png")) a.set_content(PIXEL, "image/png");
      else a.status = 404;
    });
    // Binding happens here and not in the thread, so the port is known when the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    faden_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // stop() ends the loop in the thread, and join() must follow before the members go: destroying a
  // running std::thread would end the program.
  ~Zaehlserver() {
    server_.stop();
    faden_.join();
  }
  std::string basis() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Gives 0 for a path nobody asked for. The lookup then adds that path to the map, so the
  // function is not const and needs the lock too.
  int anzahl(const std::string& pfad) {
    std::lock_guard lock(mutex_);
    return anzahl_[pfad];
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread faden_;
  std::mutex mutex_;
  std::map<std::string, int> anzahl_;
};

class MailSeite : public Fenster {};

TEST_F(MailSeite, AccountMessageReplyAndEventAgainstDovecotTheSinkAndRadicale) {
  const std::string anna = "anna@example.org";
  const std::string passwort = "Mail Passwort 1";
  // The form's TLS choices name the ports 993 and 465, so both servers need exactly these numbers,
  // and an address of their own keeps parallel runs apart.
  const std::string adresse = freie_mail_adresse();
  ASSERT_FALSE(adresse.empty()) << "no loopback address with free ports 993 and 465";
  // Started first because its CA signs the certificate that dovecot and the sink share. The
  // program then needs to trust a single CA for mail and calendar.
  kvtest::Radicale radicale(daten_.pfad() / "radicale");
  radicale.nutzer(anna, passwort);
  const auto zert = mail_zertifikat(daten_.pfad() / "mailzert", radicale.zertifikate(), adresse);
  // The empty text means no OAuth origin; the argument is there only to reach the second address.
  kvtest::DovecotPeer dovecot(daten_.pfad() / "dovecot", zert, {{anna, passwort}}, "", adresse);
  kvtest::SmtpSenke senke(daten_.pfad() / "senke", zert,
                          {{"art", "ssl"}, {"nutzer", {{anna, passwort}}}, {"adresse", adresse}, {"port", 465}});
  for (int i = 0; i < 600 && mail_port_frei(adresse, 993); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Stands for the remote server of a message. Whatever the message manages to load or run shows
  // up as a count here.
  Zaehlserver bilder;
  // Each probe has its own path: "/bild.png" for a remote image, "/onerror" for an event handler
  // on a broken image and "/skript" for a script element. The counts later tell which of them took
  // effect.
  const std::string html = "<p id=\"gruss\">Hallo <b>Anna</b>,</p><p>der Plan steht.</p><img src=\"" + bilder.basis() +
                           "/bild.png\" alt=\"Bild\"><img src=x onerror=\"fetch('" + bilder.basis() + "/onerror')\">"
                           "<script>fetch('" + bilder.basis() + "/skript')</script>";
  // The exact text matters, since its hash becomes the Message-ID that the reply is checked
  // against. The quoted name with a comma tests that the address is not split when the reply is
  // addressed.
  const std::string erster_kopf = "From: \"Huber, Bob\" <bob@example.org>\nTo: " + anna +
                                  "\nSubject: Wochenplan\nDate: Mon, 1 Dec 2025 10:00:00 +0100\nMIME-Version: 1.0\n"
                                  "Content-Type: multipart/alternative; boundary=\"grenze\"";
  // The Message-ID that mail_text gives it.
  const std::string erste_kennung = "<" + std::to_string(std::hash<std::string>{}(erster_kopf)) + "@test>";
  // One message without flags and one with "\\Seen", so the list has to show two rows, one unread
  // and one read. The first carries a text and an HTML part: the frame shows the HTML, the reply
  // quotes the words.
  dovecot.fuellen({anna, passwort},
                  {{"INBOX",
                    {{kvtest::mail_text(erster_kopf,
                                        "--grenze\nContent-Type: text/plain; charset=utf-8\n\nHallo Anna,\nder Plan steht.\n"
                                        "--grenze\nContent-Type: text/html; charset=utf-8\n\n" + html + "\n--grenze--"),
                      ""},
                     {kvtest::mail_text("From: Carl <carl@example.org>\nTo: " + anna + "\nSubject: Gelesen\n"), "\\Seen"}}}});
  // Radicale makes the principal at the first request of the user.
  EXPECT_EQ(radicale.anfrage(anna, "PROPFIND", "/" + anna + "/", "", {{"Depth", "0"}}).status, 207);
  // The collection lies below the principal, which the request above brought into being.
  radicale.kalender_anlegen(anna, "/" + anna + "/privat/", "Privat");
  // The event is dated today so that it falls in the week the calendar opens with.
  const std::string tag = heute_kompakt();
  // The times have no zone, so the event stands at 10:00 in whatever zone the window runs; the
  // week view is later searched for "10:00 Planung Radicale".
  ASSERT_EQ(radicale
                .put(anna, "/" + anna + "/privat/planung.ics",
                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//T//DE\r\nBEGIN:VEVENT\r\nUID:planung\r\nDTSTAMP:20260101T000000Z\r\n"
                     "DTSTART:" + tag + "T100000\r\nDTEND:" + tag + "T110000\r\nSUMMARY:Planung Radicale\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                .status,
            201);

  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  // Replaces the service's answer at this one path, so that the user is allowed to have mail
  // accounts.
  kvfake::Stoerung mail_recht;
  mail_recht.koerper = R"({"erlaubt":true})";
  mail_recht.anzahl = -1;
  dienst.stoerung("/api/v2/user/konto/mail", mail_recht);
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  auto umgebung = kvtest::fenster_umgebung(dienst, sitzung);
  // The first variable makes the program accept the test CA for mail, the second sends the
  // calendar of a GMX account to Radicale instead of the provider, and the third fixes the
  // window's time zone.
  umgebung.insert(umgebung.end(), {"KORVANE_MAIL_CA=" + radicale.zertifikate().ca.string(),
                                   "KORVANE_CALDAV_GMX=" + radicale.basis(), "TZ=Europe/Zurich"});
  Treiber t(daten_.pfad(), {"--automation"}, umgebung);
  ASSERT_TRUE(t.offen()) << t.fehler();
  // One step can contain many waits in a row, so a script gets a far longer limit than a single
  // wait would need.
  ASSERT_TRUE(t.skript_zeitlimit(600s));

  // Sign in; a vault is made under "🔐 Passwörter".
  const std::string master = "Erstes Master Passwort 1";
  // Picks German first, because this and the following steps find their buttons and messages by
  // German text. Passwords enter the script through a JSON dump, which gives a correctly quoted
  // JavaScript string. The step ends once the new vault shows "0 Einträge"; the mail account is
  // stored in that vault next.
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

  // The GMX account through the form, its server data on the peers' address.
  ASSERT_TRUE(mail_seite_schritt(
      t, "[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Mail')).click();" +
             warten_auf("[...document.querySelectorAll('.mail-kacheln button')].find((k) => k.textContent.trim() === 'GMX')") +
             "[...document.querySelectorAll('.mail-kacheln button')].find((k) => k.textContent.trim() === 'GMX').click();" +
             warten_auf("q('.mail-konto-form input[type=email]')") + "setzen(q('.mail-konto-form input[type=email]'), " +
             json(anna).dump() + "); setzen(q('.mail-konto-form input[type=password]'), " + json(passwort).dump() + ");" +
             "setzen(feld('.mail-konto-form', 'Anzeigename'), 'Anna GMX');"
             "q('.mail-konto-form details summary').click();" +
             warten_auf("feld('.mail-konto-form', 'IMAP-Server').value === 'imap.gmx.net'") +
             "setzen(feld('.mail-konto-form', 'IMAP-Server'), " + json(adresse).dump() + ");" +
             "setzen(feld('.mail-konto-form', 'SMTP-Server'), " + json(adresse).dump() + ");" +
             warten_auf("haken('SSL (993)').checked && haken('SSL (465)').checked && feld('.mail-konto-form', 'SMTP-Server').value === " +
                        json(adresse).dump()) +
             "knopf('Speichern').click();" + warten_auf("text().includes('Konto gespeichert.')") +
             warten_auf("knopf('Posteingang') && knopf('Gesendet') && knopf('Papierkorb')") +
             warten_auf("[...document.querySelectorAll('.mail-koepfe li')].length === 2") +
             "const neu = [...document.querySelectorAll('.mail-koepfe li')].find((l) => l.textContent.includes('Wochenplan'));"
             "if (neu.className !== 'ungelesen') throw new Error('not marked unread: ' + neu.className);"
             "if (!document.querySelector('.mail-koepfe li.gelesen').textContent.includes('Gelesen')) throw new Error('read one not marked');"
             "if (!text().includes('Mon, 1 Dec 2025 10:00:00 +0100')) throw new Error('no date in the list');"));
  // Taken only after the step above has seen both rows and their read marks, so the picture shows
  // a finished list.
  foto(t, "e2e-mail-liste");

  // The message in a frame of its own origin under the strict policy: no
  // request leaves it. Frame loads are counted as they happen.
  ASSERT_TRUE(mail_seite_schritt(
      t, "window.__rahmenLadungen = 0; document.addEventListener('load', (e) => {"
         "  if (e.target.matches && e.target.matches('iframe.mail-rahmen')) window.__rahmenLadungen++; }, true);"
         "[...document.querySelectorAll('.mail-koepfe li button')].find((k) => k.textContent.includes('Wochenplan')).click();" +
             warten_auf("window.__rahmenLadungen === 1") +
             "if (!/^kv-nachricht:\\/\\/rahmen\\/[0-9a-f]{32}$/.test(rahmen().getAttribute('src'))) throw new Error('frame ' + rahmen().src);"
             "if (rahmen().getAttribute('sandbox') !== 'allow-popups allow-popups-to-escape-sandbox') throw new Error('sandbox');"
             "if (q('.mail-koepfe li[aria-current=true]').className !== 'gelesen') throw new Error('not marked read');"
             "const fremd = await fetch('/__kv/rahmen/0123456789abcdef0123456789abcdef', {method: 'POST', body: '<p>x</p>'});"
             "if (fremd.status !== 404) throw new Error('unknown id stored: ' + fremd.status);"));
  foto(t, "e2e-mail-nachricht-de");
  // The message has been shown by now, since its frame has loaded once, yet its remote image was
  // not fetched. This has to be checked before "Externe Bilder laden" is clicked.
  EXPECT_EQ(bilder.anzahl("/bild.png"), 0);

  // Even the uncleaned message, stored under the frame's id, runs no script
  // and no handler; "Externe Bilder laden" fetches the remote image.
  ASSERT_TRUE(mail_seite_schritt(
      t, "const id = rahmen().getAttribute('src').split('/').pop();"
         "const roh = await fetch('/__kv/rahmen/' + id, {method: 'POST', body: " +
             json("<!doctype html><html><body>" + html + "<img src=\"" + bilder.basis() + "/fehlt\" onerror=\"fetch('" +
                  bilder.basis() + "/onerror')\"></body></html>")
                 .dump() +
             "}); if (roh.status !== 200) throw new Error('stored: ' + roh.status);"
             "knopf('Externe Bilder laden').click();" +
             warten_auf("window.__rahmenLadungen === 2") +
             "if (!rahmen().getAttribute('src').endsWith('/bilder')) throw new Error('frame ' + rahmen().src);"));
  // The request arrives on the counting server's thread, independently of the page script, so the
  // count is polled for up to about 30 seconds.
  for (int i = 0; i < 600 && bilder.anzahl("/bild.png") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Exactly one: the first display fetched nothing and the second fetched the image once.
  EXPECT_EQ(bilder.anzahl("/bild.png"), 1);
  // This image exists only in the raw message the test stored itself. Its request proves that the
  // raw message was the one displayed, and its 404 gives the onerror handler a reason to fire.
  EXPECT_EQ(bilder.anzahl("/fehlt"), 1);
  // Together with the line above this shows that the handler did not run, and not merely that
  // nothing went wrong with an image.
  EXPECT_EQ(bilder.anzahl("/onerror"), 0);
  // A script that ran would have reached the same server, so zero means the script element had no
  // effect.
  EXPECT_EQ(bilder.anzahl("/skript"), 0);

  // The reply: to the sender, "Re: …", the text quoted.
  ASSERT_TRUE(mail_seite_schritt(t, "knopf('Antworten').click();" + warten_auf("q('.mail-verfassen .ProseMirror')") +
                                        "if (feld('.mail-verfassen', 'Betreff').value !== 'Re: Wochenplan') throw new Error('subject');"));
  foto(t, "e2e-mail-verfassen-de");
  // Sends the reply without typing anything, so the text the sink receives is just what the
  // program prepared. Waiting for the success message makes sure the sink can be read next.
  ASSERT_TRUE(mail_seite_schritt(t, "knopf('Senden').click();" + warten_auf("text().includes('Nachricht gesendet.')")));
  const auto post = senke.post();
  // ASSERT and not EXPECT, because the lines below read post[0].
  ASSERT_EQ(post.size(), 1u);
  // Sender and recipient here are those of the SMTP envelope; the header fields are checked
  // separately below.
  EXPECT_EQ(post[0]["mail_from"], anna);
  EXPECT_EQ(post[0]["rcpt_tos"], json::array({"bob@example.org"}));
  // Later fields of the same name overwrite earlier ones, which does no harm for the fields looked
  // up here.
  std::map<std::string, std::string> kopf;
  for (const auto& k : post[0]["zerlegt"]["kopf"]) kopf[k[0].get<std::string>()] = k[1].get<std::string>();
  EXPECT_EQ(kopf["Subject"], "Re: Wochenplan");
  EXPECT_NE(kopf["To"].find("bob@example.org"), std::string::npos) << kopf["To"];
  std::string klartext;
  // Searches the parts by type, so the test does not depend on their order or on how many there
  // are.
  for (const auto& teil : post[0]["zerlegt"]["teile"])
    if (teil["typ"] == "text/plain") klartext = teil["text"].get<std::string>();
  // Mail lines end in CR and LF. Without the CR the quoted lines can be compared with a plain "\n"
  // between them.
  std::erase(klartext, '\r');
  EXPECT_NE(klartext.find("schrieb \"Huber, Bob\" <bob@example.org>:"), std::string::npos) << klartext;
  // A reply in the thread of the answered message, to a name with a comma.
  EXPECT_EQ(kopf["To"], "\"Huber, Bob\" <bob@example.org>");
  // The answered message has no References of its own, so both fields hold just its Message-ID.
  EXPECT_EQ(kopf["In-Reply-To"], erste_kennung);
  EXPECT_EQ(kopf["References"], erste_kennung);
  EXPECT_TRUE(kopf["Message-ID"].ends_with("@" + anna.substr(anna.find('@') + 1) + ">")) << kopf["Message-ID"];
  // Each quoted line begins with "> ", and the words are those of the original message.
  EXPECT_NE(klartext.find("> Hallo Anna,\n> der Plan steht."), std::string::npos) << klartext;

  // The week with Radicale's event; a new event lands on Radicale.
  ASSERT_TRUE(mail_seite_schritt(
      t, "[...document.querySelectorAll('.unterreiter button')].find((k) => k.textContent.trim() === 'Kalender').click();" +
             warten_auf("[...document.querySelectorAll('.tagspalte .termin')].some((k) => k.textContent.includes('10:00 Planung Radicale'))", "",
                        300)));
  // The step above has already waited for Radicale's event, so it is in the picture.
  foto(t, "e2e-kalender-woche-de");
  // Fills the dialog field by field and waits until the page shows the values before saving, so
  // that no half-filled event is stored. "Speichern" is looked up inside the dialog only. The last
  // wait wants the new event in the calendar itself, not just the success message.
  ASSERT_TRUE(mail_seite_schritt(
      t, "knopf('＋ Termin').click();" + warten_auf("q('.dialog') && feld('.dialog', 'Titel')") +
             "setzen(feld('.dialog', 'Titel'), 'Abstimmung Fenster');" + warten_auf("feld('.dialog', 'Titel').value === 'Abstimmung Fenster'") +
             // Today at ten, so the event lies in the shown week whatever the time of the run.
             "const heute = new Date(); const heuteTag = heute.getFullYear() + '-' + String(heute.getMonth() + 1).padStart(2, '0') + '-' +"
             " String(heute.getDate()).padStart(2, '0');"
             "setzen(feld('.dialog', 'Beginn'), heuteTag + 'T10:00'); setzen(feld('.dialog', 'Ende'), heuteTag + 'T11:00');" +
             warten_auf("feld('.dialog', 'Ende').value.endsWith('T11:00')") +
             "knopf('Speichern', q('.dialog')).click();" + warten_auf("text().includes('Termin angelegt.')") +
             warten_auf("[...document.querySelectorAll('.termin')].some((k) => k.textContent.includes('Abstimmung Fenster'))", "", 300)));
  // Fetches the whole collection, because the program chooses the file name of the new event and
  // the test does not know it. Asking the server directly proves that the event left the window.
  const auto kalender = radicale.get(anna, "/" + anna + "/privat/");
  EXPECT_EQ(kalender.status, 200);
  EXPECT_NE(kalender.koerper.find("SUMMARY:Abstimmung Fenster"), std::string::npos) << kalender.koerper;

  // The same views in English; the language is picked in the settings of the personal area.
  ASSERT_TRUE(mail_seite_schritt(
      t, "[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Persönlicher Bereich')).click();" +
             warten_auf("q('.werkzeuge button[title=\"Einstellungen\"]')") + "q('.werkzeuge button[title=\"Einstellungen\"]').click();" +
             warten_auf("q('.dialog') && q('.dialog').querySelectorAll('input[name=sprache]').length === 2") +
             "q('.dialog').querySelectorAll('input[name=sprache]')[1].click(); knopf('Speichern', q('.dialog')).click();" +
             warten_auf("document.documentElement.lang === 'en' && !q('.dialog')") +
             warten_auf("[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Mail'))") +
             "[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Mail')).click();" +
             warten_auf("knopf('Anna GMX')") + "knopf('Anna GMX').click();" +
             warten_auf("[...document.querySelectorAll('.mail-koepfe li button')].find((k) => k.textContent.includes('Wochenplan'))") +
             // Counted from here: the reply and the calendar before may have shown the frame again.
             "window.__rahmenLadungen = 0;"
             "[...document.querySelectorAll('.mail-koepfe li button')].find((k) => k.textContent.includes('Wochenplan')).click();" +
             warten_auf("window.__rahmenLadungen >= 1 && knopf('Load external images')")));
  // The step above waited for "Load external images", so both the message and the English texts
  // are on screen.
  foto(t, "e2e-mail-nachricht-en");
  // The form is opened for the picture only; nothing is sent.
  ASSERT_TRUE(mail_seite_schritt(t, "knopf('Reply').click();" + warten_auf("q('.mail-verfassen .ProseMirror') && knopf('Send')")));
  foto(t, "e2e-mail-verfassen-en");
  // In English the tab and the buttons have other names, but the event title was typed by the test
  // and stays as it is, so it shows that the week has loaded.
  ASSERT_TRUE(mail_seite_schritt(
      t, "[...document.querySelectorAll('.unterreiter button')].find((k) => k.textContent.trim() === 'Calendar').click();" +
             warten_auf("knopf('Week') && [...document.querySelectorAll('.tagspalte .termin')].some((k) => k.textContent.includes('Abstimmung Fenster'))",
                        "", 300)));
  foto(t, "e2e-kalender-woche-en");
}

}  // namespace
