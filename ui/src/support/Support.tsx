// The section "🛟 Support": three ways to reach the support (mail, chat,
// ticket) and the information that helps it.
import { useEffect, useState } from 'react';
import { fehlerText } from '../bruecke';
import { text } from '../lib/antwort';
import { aktualisierung } from '../lib/befehle';
import { kopieren } from '../lib/kopieren';
import { t } from '../lib/sprache';
import { chat } from '../chat/befehle';
import { chatKontoLesen, type ChatKonto } from '../chat/formen';
import { angabenZeilen, supportMail, systemAusKennung, type Angaben } from './angaben';
import { KUNDENPORTAL, SUPPORT_CHAT, SUPPORT_MAIL } from './bauwerte';
import { linkOeffnen } from './befehle';
import './support.css';

export function Support({ benutzer, zumChat }: { benutzer: string; zumChat: () => void }) {
  const [version, setVersion] = useState('');
  const [konto, setKonto] = useState<ChatKonto | null>(null);
  const [ohneMailProgramm, setOhneMailProgramm] = useState(false);
  const [meldung, setMeldung] = useState('');

  useEffect(() => {
    let lebt = true;
    aktualisierung.version().then((v) => lebt && setVersion(text(v)), () => undefined);
    // Which chat button fits; without an answer the chat is offered as usual.
    chat.status().then((a) => lebt && setKonto(chatKontoLesen(a, benutzer)), () => undefined);
    return () => {
      lebt = false;
    };
  }, [benutzer]);

  const angaben: Angaben = { benutzer, version, system: systemAusKennung(navigator.userAgent, navigator.platform) };
  const zeilen = angabenZeilen(angaben);
  const melden = (p: Promise<unknown>, erfolg = '') => {
    setMeldung('');
    p.then(
      () => setMeldung(erfolg),
      (e) => setMeldung(fehlerText(e)),
    );
  };

  return (
    <div className="support">
      <h2>🛟 Support</h2>
      <div className="support-wege">
        <section className="karte">
          <h3>{t('✉ E-Mail', '✉ E-mail')}</h3>
          <p>{t('Dein Mail-Programm öffnet eine vorbereitete Nachricht mit den Angaben unten.', 'Your mail program opens a prepared message with the information below.')}</p>
          <button
            className="haupt"
            onClick={() => {
              setMeldung('');
              linkOeffnen(supportMail(angaben)).then(
                () => setOhneMailProgramm(false),
                () => setOhneMailProgramm(true),
              );
            }}
          >
            {t('E-Mail schreiben', 'Write an e-mail')}
          </button>
          {ohneMailProgramm && (
            <div className="support-ohne-mail">
              <p>{t('Kein Mail-Programm gefunden. Schreib uns an:', 'No mail program found. Write to us at:')}</p>
              <p>
                <strong>{SUPPORT_MAIL}</strong>{' '}
                <button onClick={() => melden(kopieren(SUPPORT_MAIL), t('Adresse kopiert.', 'Address copied.'))}>
                  {t('Adresse kopieren', 'Copy address')}
                </button>
              </p>
            </div>
          )}
        </section>
        <section className="karte">
          <h3>💬 Chat</h3>
          {konto?.gesperrt ? (
            <p className="warnung">
              {t(`Dein Chat-Konto ${konto.name} ist gesperrt. Bitte einen Admin fragen.`, `Your chat account ${konto.name} is locked. Please ask an admin.`)}
            </p>
          ) : konto && !konto.vorhanden ? (
            <>
              <p>{t('Für den Chat brauchst du ein Chat-Konto.', 'For the chat you need a chat account.')}</p>
              <button className="haupt" onClick={zumChat}>
                {t('Chat-Konto anlegen', 'Create a chat account')}
              </button>
            </>
          ) : (
            <>
              <p>{t('Schreib dem Support im Chat – er antwortet dort.', 'Write to the support in the chat – it answers there.')}</p>
              <button className="haupt" onClick={() => melden(chat.oeffnen(SUPPORT_CHAT))}>
                {t('Chat mit dem Support öffnen', 'Open a chat with the support')}
              </button>
            </>
          )}
        </section>
        <section className="karte">
          <h3>🎫 Ticket</h3>
          <p>{t('Im Kundenportal eröffnest du ein Ticket und verfolgst seinen Stand.', 'In the customer portal you open a ticket and follow its progress.')}</p>
          <button className="haupt" onClick={() => melden(linkOeffnen(KUNDENPORTAL))}>
            {t('Kundenportal öffnen', 'Open the customer portal')}
          </button>
        </section>
      </div>
      {meldung && (
        <p className="support-meldung" role="status">
          {meldung}
        </p>
      )}
      <section className="karte">
        <h3>{t('Diese Angaben helfen uns beim Helfen', 'This information helps us help you')}</h3>
        <p className="support-angaben">{zeilen.join('\n')}</p>
        <button onClick={() => melden(kopieren(zeilen.join('\n')), t('Angaben kopiert.', 'Information copied.'))}>
          {t('Angaben kopieren', 'Copy information')}
        </button>
      </section>
    </div>
  );
}
