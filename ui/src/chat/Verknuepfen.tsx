// Linking a messenger: the way to sign in, then the service's steps. The page
// asks for the next step every 2 s; a QR step is drawn in the page, an input
// step waits for the user and sends what was typed. A failed step ends the
// dialog with its error.
import { useEffect, useRef, useState } from 'react';
import QRCode from 'qrcode';
import { fehlerText } from '../bruecke';
import { Dialog } from '../Dialog';
import { t } from '../lib/sprache';
import { bruecke } from './befehle';
import { dienstName, istEingabe, schrittLesen, type Bruecke, type Dienst, type Eingabe, type Schritt, type Weg } from './formen';

export const ABFRAGE_MS = 2000;
const QR_PIXEL = 260;

function QrCode({ text }: { text: string }) {
  const flaeche = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (flaeche.current) void QRCode.toCanvas(flaeche.current, text, { margin: 1, width: QR_PIXEL, errorCorrectionLevel: 'M' }).catch(() => undefined);
  }, [text]);
  return <canvas ref={flaeche} className="chat-qr" width={QR_PIXEL} height={QR_PIXEL} data-text={text} aria-label={t('QR-Code zum Scannen', 'QR code to scan')} />;
}

const koppeln = (d: Dienst): string =>
  d === 'signal'
    ? t(
        'Signal auf dem Handy: Einstellungen → Gekoppelte Geräte → „Gerät koppeln“, dann diesen Code scannen.',
        'Signal on your phone: Settings → Linked devices → “Link a device”, then scan this code.',
      )
    : t(
        'Telegram auf dem Handy: Einstellungen → Geräte → „Desktop-Gerät verbinden“, dann diesen Code scannen.',
        'Telegram on your phone: Settings → Devices → “Link Desktop Device”, then scan this code.',
      );

function eingabeText(art: Eingabe, d: Dienst): string {
  const name = dienstName(d);
  if (art === 'telefon')
    return t(`Deine Telefonnummer bei ${name} (mit Landesvorwahl, z. B. +41 79 123 45 67)`, `Your phone number at ${name} (with country code, e.g. +44 7700 900123)`);
  if (art === 'code') return t(`Der Code aus der ${name}-App oder per SMS`, `The code from the ${name} app or by SMS`);
  return t(`Das Passwort deiner zweistufigen Bestätigung bei ${name}`, `The password of your two-step verification at ${name}`);
}

function EingabeSchritt({ schritt, dienst, senden }: { schritt: Extract<Schritt, { art: Eingabe }>; dienst: Dienst; senden: (wert: string) => Promise<void> }) {
  const [wert, setWert] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const gesendet = schritt.art === 'passwort' ? wert : wert.trim();
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        if (!gesendet || laeuft) return;
        setLaeuft(true);
        void senden(gesendet).finally(() => setLaeuft(false));
      }}
    >
      <label htmlFor="chat-schritt">{eingabeText(schritt.art, dienst)}</label>
      <input
        id="chat-schritt"
        type={schritt.art === 'passwort' ? 'password' : 'text'}
        inputMode={schritt.art === 'passwort' ? undefined : schritt.art === 'code' ? 'numeric' : 'tel'}
        autoComplete="off"
        autoFocus
        value={wert}
        onChange={(e) => setWert(e.target.value)}
      />
      <div className="knoepfe">
        <button type="submit" className="haupt" disabled={!gesendet || laeuft}>
          {t('Weiter', 'Continue')}
        </button>
      </div>
    </form>
  );
}

const WEG_TEXT: Record<Weg, () => string> = {
  qr: () => t('📷 QR-Code scannen', '📷 Scan a QR code'),
  telefon: () => t('📞 Mit Telefonnummer', '📞 With phone number'),
};

/** beendet: null when the dialog closes after success or cancel, else the error that ended it. */
export function Verknuepfen({ bruecke: b, beendet }: { bruecke: Bruecke; beendet: (fehler: string | null) => void }) {
  const [schritt, setSchritt] = useState<Schritt | null>(null);
  const [gestartet, setGestartet] = useState(false);
  // The running linking: its id, the pending poll, and whether it has ended.
  const lauf = useRef<{ id: string; zeitgeber: ReturnType<typeof setTimeout> | null; aus: boolean } | null>(null);
  const geschlossen = useRef(false);
  const name = dienstName(b.dienst);

  const anhalten = () => {
    const l = lauf.current;
    if (!l) return null;
    l.aus = true;
    if (l.zeitgeber !== null) clearTimeout(l.zeitgeber);
    lauf.current = null;
    return l;
  };
  const scheitern = (e: unknown) => {
    anhalten();
    beendet(fehlerText(e));
  };
  // An answer of start or of a step; answers of an ended linking are dropped.
  const anwenden = (l: NonNullable<typeof lauf.current>, s: Schritt) => {
    if (l.aus) return;
    if (s.art === 'fehler') return scheitern(s.meldung);
    setSchritt(s);
    if (s.art === 'fertig') return void anhalten();
    if (istEingabe(s)) return;
    l.zeitgeber = setTimeout(() => {
      l.zeitgeber = null;
      bruecke.schritt(b.dienst, l.id).then(
        (a) => anwenden(l, schrittLesen(a).schritt),
        (e) => !l.aus && scheitern(e),
      );
    }, ABFRAGE_MS);
  };

  const starten = async (weg: Weg) => {
    setGestartet(true);
    setSchritt({ art: 'warten' });
    try {
      const { id, schritt: erster } = schrittLesen(await bruecke.start(b.dienst, weg));
      if (geschlossen.current) return void (id && bruecke.abbrechen(b.dienst, id).catch(() => undefined));
      if (!id && erster.art !== 'fehler') return scheitern(t('Der Dienst hat das Verknüpfen nicht begonnen.', 'The service did not begin the linking.'));
      const l = { id, zeitgeber: null, aus: false };
      lauf.current = l;
      anwenden(l, erster);
    } catch (e) {
      if (!geschlossen.current) scheitern(e);
    }
  };

  const eingeben = async (art: Eingabe, wert: string) => {
    const l = lauf.current;
    if (!l) return;
    try {
      anwenden(l, schrittLesen(await bruecke.schritt(b.dienst, l.id, { [art]: wert })).schritt);
    } catch (e) {
      if (!l.aus) scheitern(e);
    }
  };

  const abbrechen = () => {
    const l = anhalten();
    if (l) void bruecke.abbrechen(b.dienst, l.id).catch(() => undefined);
    beendet(null);
  };

  // Leaving the section ends a linking that is still running.
  useEffect(() => {
    geschlossen.current = false;
    return () => {
      geschlossen.current = true;
      const l = anhalten();
      if (l) void bruecke.abbrechen(b.dienst, l.id).catch(() => undefined);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <Dialog titel={t(`${name} verknüpfen`, `Link ${name}`)}>
      {!gestartet ? (
        <>
          <p>{t(`Wie möchtest du dich bei ${name} anmelden?`, `How do you want to sign in to ${name}?`)}</p>
          <div className="knoepfe">
            {b.wege.map((w) => (
              <button key={w} className="haupt" onClick={() => void starten(w)}>
                {WEG_TEXT[w]()}
              </button>
            ))}
            <button onClick={() => beendet(null)}>{t('Abbrechen', 'Cancel')}</button>
          </div>
        </>
      ) : schritt?.art === 'fertig' ? (
        <>
          <p className="chat-fertig">
            {t(
              `✓ ${name} ist verknüpft. Deine Chats erscheinen in den nächsten Minuten im Chat-Fenster (💬 Chat öffnen).`,
              `✓ ${name} is linked. Your chats appear in the chat window within the next minutes (💬 Open chat).`,
            )}
          </p>
          <div className="knoepfe">
            <button className="haupt" onClick={() => beendet(null)}>
              {t('Schliessen', 'Close')}
            </button>
          </div>
        </>
      ) : (
        <>
          {schritt?.art === 'qr' ? (
            <div className="chat-qr-schritt">
              <QrCode text={schritt.qr} />
              <p>{koppeln(b.dienst)}</p>
              <p className="leise">
                {t(
                  'Der Code erneuert sich von selbst. Dieses Fenster schliesst sich nicht, bis du fertig bist.',
                  'The code renews itself. This window does not close until you are done.',
                )}
              </p>
            </div>
          ) : schritt && istEingabe(schritt) ? (
            <EingabeSchritt key={schritt.art} schritt={schritt} dienst={b.dienst} senden={(wert) => eingeben(schritt.art, wert)} />
          ) : (
            <p className="leise">{t('Verbindung wird aufgebaut …', 'Connecting …')}</p>
          )}
          <div className="knoepfe">
            <button onClick={abbrechen}>{t('Abbrechen', 'Cancel')}</button>
          </div>
        </>
      )}
    </Dialog>
  );
}
