// The section "💬 Chat": the service's chat account (created here with a chat
// password of its own), the chat window, the phone app and the links to other
// messengers.
import { useCallback, useEffect, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { satz, text } from '../lib/antwort';
import { kennwortFormPruefen } from '../lib/regeln';
import { t } from '../lib/sprache';
import { CHAT_APP } from '../support/bauwerte';
import { Bruecken } from './Bruecken';
import { chat } from './befehle';
import { chatKontoLesen, type ChatKonto } from './formen';
import './chat.css';

/** A chat password, typed twice, under the account's password rules. */
function PasswortFelder({ benutzer, knopf, senden }: { benutzer: string; knopf: string; senden: (passwort: string) => Promise<void> }) {
  const [passwort, setPasswort] = useState('');
  const [wiederholung, setWiederholung] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const regel = kennwortFormPruefen(passwort, wiederholung, benutzer);
  const bereit = !!passwort && !!wiederholung && regel === null && !laeuft;
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        if (!bereit) return;
        setLaeuft(true);
        setFehler('');
        senden(passwort).then(
          () => setLaeuft(false),
          (f) => {
            setLaeuft(false);
            setFehler(fehlerText(f));
          },
        );
      }}
    >
      <label htmlFor="chat-pw">{t('Chat-Passwort wählen', 'Choose a chat password')}</label>
      <input id="chat-pw" type="password" autoComplete="new-password" value={passwort} onChange={(e) => setPasswort(e.target.value)} />
      <label htmlFor="chat-pw-wdh">{t('Chat-Passwort wiederholen', 'Repeat the chat password')}</label>
      <input id="chat-pw-wdh" type="password" autoComplete="new-password" value={wiederholung} onChange={(e) => setWiederholung(e.target.value)} />
      <p className="leise">
        {t(
          'Mindestens 10 Zeichen, höchstens 128, mindestens 5 verschiedene Zeichen, ohne deinen Benutzernamen.',
          'At least 10 characters, at most 128, at least 5 different characters, without your user name.',
        )}
      </p>
      <Fehlerzeile text={regel ?? fehler} />
      <div className="knoepfe">
        <button type="submit" className="haupt" disabled={!bereit}>
          {knopf}
        </button>
      </div>
    </form>
  );
}

function PasswortAendern({ benutzer, schliessen }: { benutzer: string; schliessen: () => void }) {
  const [fertig, setFertig] = useState<string | null>(null);
  return (
    <Dialog titel={t('Chat-Passwort ändern', 'Change the chat password')}>
      {fertig === null ? (
        <>
          <p className="leise">
            {t(
              'Das Chat-Passwort gilt nur für den Chat, auch in der App auf dem Handy.',
              'The chat password is for the chat only, also in the app on your phone.',
            )}
          </p>
          <PasswortFelder
            benutzer={benutzer}
            knopf={t('Speichern', 'Save')}
            senden={async (passwort) => {
              const a = satz(await chat.passwortSetzen(passwort));
              setFertig(text(a.meldung) || t('Chat-Passwort gespeichert.', 'Chat password saved.'));
            }}
          />
          <div className="knoepfe">
            <button onClick={schliessen}>{t('Abbrechen', 'Cancel')}</button>
          </div>
        </>
      ) : (
        <>
          <p>{fertig}</p>
          <p>{t('Im Chat-Fenster ggf. ab- und neu anmelden.', 'Sign out and in again in the chat window if needed.')}</p>
          <div className="knoepfe">
            <button className="haupt" onClick={schliessen}>
              {t('Fertig', 'Done')}
            </button>
          </div>
        </>
      )}
    </Dialog>
  );
}

function KontoVorhanden({ benutzer, konto }: { benutzer: string; konto: ChatKonto }) {
  const [meldung, setMeldung] = useState('');
  const [aendern, setAendern] = useState(false);
  const [handy, setHandy] = useState(false);
  const oeffnen = () => {
    setMeldung('');
    chat.oeffnen(null).then(
      () => setMeldung(t('Der Chat ist in seinem eigenen Fenster offen.', 'The chat is open in its own window.')),
      (e) => setMeldung(fehlerText(e)),
    );
  };
  return (
    <>
      <p>
        {t('Dein Chat-Name: ', 'Your chat name: ')}
        <strong>{konto.kennung || konto.name}</strong>
      </p>
      <div className="chat-knoepfe">
        <button className="haupt" onClick={oeffnen}>
          {t('💬 Chat öffnen', '💬 Open chat')}
        </button>
        <button onClick={() => setAendern(true)}>{t('Chat-Passwort vergessen / ändern', 'Forgot / change chat password')}</button>
        <button aria-expanded={handy} onClick={() => setHandy((h) => !h)}>
          {t('📱 Auf dem Handy', '📱 On your phone')}
        </button>
      </div>
      {meldung && (
        <p className="chat-meldung" role="status">
          {meldung}
        </p>
      )}
      {handy && (
        <div className="karte chat-handy">
          <p>
            {t(
              `Installiere die App „${CHAT_APP}“ (Android oder iPhone) und melde dich dort mit deinem Chat-Namen ${konto.kennung || konto.name} und deinem Chat-Passwort an.`,
              `Install the app “${CHAT_APP}” (Android or iPhone) and sign in there with your chat name ${konto.kennung || konto.name} and your chat password.`,
            )}
          </p>
        </div>
      )}
      <Bruecken />
      {aendern && <PasswortAendern benutzer={benutzer} schliessen={() => setAendern(false)} />}
    </>
  );
}

export function Chat({ benutzer }: { benutzer: string }) {
  const [konto, setKonto] = useState<ChatKonto | null>(null);
  const [fehler, setFehler] = useState('');
  const folge = useRef(0);
  const laden = useCallback(() => {
    const nummer = ++folge.current;
    chat.status().then(
      (a) => {
        if (nummer !== folge.current) return;
        setKonto(chatKontoLesen(a, benutzer));
        setFehler('');
      },
      (e) => nummer === folge.current && setFehler(fehlerText(e)),
    );
  }, [benutzer]);
  useEffect(() => {
    laden();
    return () => void folge.current++;
  }, [laden]);

  return (
    <div className="chat">
      <h2>💬 Chat</h2>
      {!konto ? (
        fehler ? (
          <p className="fehler" role="alert">
            {fehler}
          </p>
        ) : (
          <p className="leise">{t('Lade …', 'Loading …')}</p>
        )
      ) : konto.gesperrt ? (
        <p className="warnung">
          {t(`Dein Chat-Konto ${konto.name} ist gesperrt. Bitte einen Admin fragen.`, `Your chat account ${konto.name} is locked. Please ask an admin.`)}
        </p>
      ) : konto.vorhanden ? (
        <KontoVorhanden benutzer={benutzer} konto={konto} />
      ) : !konto.nameGueltig ? (
        <p className="warnung">
          {t(
            `Dein Kontoname „${konto.name}“ ist als Chat-Name nicht möglich (erlaubt sind nur a–z, 0–9 und . _ -). Bitte einen Admin fragen.`,
            `Your account name “${konto.name}” can't be a chat name (only a–z, 0–9 and . _ - are allowed). Please ask an admin.`,
          )}
        </p>
      ) : (
        <div className="karte chat-anlegen">
          <h3>{t('Chat-Konto anlegen', 'Create a chat account')}</h3>
          <p>
            {t(
              `Dein Chat-Name wird ${konto.name}. Der Chat hat ein eigenes Passwort: damit meldest du dich in der App auf dem Handy an; im Programm geschieht das von selbst.`,
              `Your chat name will be ${konto.name}. The chat has a password of its own: you sign in with it in the app on your phone; in the program this happens by itself.`,
            )}
          </p>
          <PasswortFelder
            benutzer={benutzer}
            knopf={t('Chat-Konto anlegen', 'Create a chat account')}
            senden={async (passwort) => {
              await chat.anlegen(passwort);
              laden();
            }}
          />
        </div>
      )}
      {konto && fehler && (
        <p className="fehler" role="alert">
          {fehler}
        </p>
      )}
    </div>
  );
}
