// The notes dialog of the SSH section: one notes text for all devices, saved
// 1200 ms after the last change, kept in the personal area or encrypted in
// the vault. A save never overwrites a text changed elsewhere since loading;
// the user picks the other text or keeps both.
import { useEffect, useRef, useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { fehlerText } from '../bruecke';
import { useAktion } from '../lib/aktion';
import { ja, satz } from '../lib/antwort';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import { notizLesen, notizSchreiben, persoAblage, tresorAblage, tresorNotizFinden, tresorNotizLesen, tresorNotizSchreiben } from './notizablage';
import { beideBehalten, Nachlauf, NOTIZ_PAUSE_MS, pruefendSpeichern, TRESOR_MARKER, type Ablage } from './notizspeicher';
import './begleiter.css';

type Ort = 'perso' | 'tresor';
type Zustand = 'laden' | 'gesperrt' | 'bereit';

export function Notizen({ schliessen }: { schliessen: () => void }) {
  const [zustand, setZustand] = useState<Zustand>('laden');
  const [ort, setOrt] = useState<Ort>('perso');
  const [text, setText] = useState('');
  const [speicherstand, setSpeicherstand] = useState<'' | 'speichere' | 'gespeichert'>('');
  const [konflikt, setKonflikt] = useState<string | null>(null);
  const [frage, setFrage] = useState(false);
  const { laeuft, fehler, setFehler, ausfuehren } = useAktion();

  const textRef = useRef('');
  const geladen = useRef('');
  const ortRef = useRef<Ort>('perso');
  const eintragId = useRef<string | null>(null);
  const konfliktRef = useRef(false);
  const lebt = useRef(true);
  const kette = useRef<Promise<void>>(Promise.resolve());

  const ablage = (): Ablage => (ortRef.current === 'tresor' ? tresorAblage(eintragId) : persoAblage);
  const uebernehmen = (ortNeu: Ort, inhalt: string) => {
    ortRef.current = ortNeu;
    geladen.current = inhalt;
    textRef.current = inhalt;
    setOrt(ortNeu);
    setText(inhalt);
  };

  // One save at a time, each checking the stored text first.
  const speichern = (): Promise<void> => {
    kette.current = kette.current.then(async () => {
      if (konfliktRef.current) return;
      const stand = textRef.current;
      if (lebt.current) setSpeicherstand('speichere');
      try {
        const r = await pruefendSpeichern(ablage(), geladen.current, stand);
        if (r.art === 'konflikt') {
          konfliktRef.current = true;
          if (lebt.current) {
            setKonflikt(r.andere);
            setSpeicherstand('');
          }
          return;
        }
        geladen.current = stand;
        if (lebt.current) setSpeicherstand('gespeichert');
      } catch (e) {
        if (lebt.current) {
          setFehler(fehlerText(e));
          setSpeicherstand('');
        }
      }
    });
    return kette.current;
  };
  const nachlauf = useRef<Nachlauf | null>(null);
  nachlauf.current ??= new Nachlauf(NOTIZ_PAUSE_MS, () => void speichern());

  const laden = async () => {
    setZustand('laden');
    setFehler('');
    try {
      const roh = await notizLesen();
      if (roh !== TRESOR_MARKER) {
        uebernehmen('perso', roh);
        return setZustand('bereit');
      }
      ortRef.current = 'tresor';
      setOrt('tresor');
      if (!ja(satz(await tresor.status()).open)) return setZustand('gesperrt');
      eintragId.current = await tresorNotizFinden();
      uebernehmen('tresor', await tresorNotizLesen(eintragId.current));
      setZustand('bereit');
    } catch (e) {
      setFehler(fehlerText(e));
    }
  };

  useEffect(() => {
    lebt.current = true;
    void laden();
    const gesperrt = () => ortRef.current === 'tresor' && (nachlauf.current?.anhalten(), setZustand('gesperrt'));
    window.addEventListener('korvane:tresor-gesperrt', gesperrt);
    return () => {
      lebt.current = false;
      window.removeEventListener('korvane:tresor-gesperrt', gesperrt);
      // A change still waiting is saved on the way out (never over another text).
      nachlauf.current?.sofort();
    };
  }, []);

  const tippen = (neu: string) => {
    textRef.current = neu;
    setText(neu);
    setSpeicherstand('');
    nachlauf.current?.anstossen();
  };

  /** Saves what waits; false when the stored text changed elsewhere. */
  const ausstehendSpeichern = async (): Promise<boolean> => {
    nachlauf.current?.anhalten();
    await speichern();
    return !konfliktRef.current;
  };

  const konfliktLoesen = (inhalt: string, neuerStand: string) => {
    konfliktRef.current = false;
    setKonflikt(null);
    geladen.current = neuerStand;
    textRef.current = inhalt;
    setText(inhalt);
  };

  const inDenTresor = () =>
    ausfuehren(async () => {
      const s = satz(await tresor.status());
      if (!ja(s.exists))
        return setFehler(t('Es gibt noch keinen Passwort-Tresor – unter 🏠 Persönlicher Bereich → 🔐 Passwörter anlegen.', 'There is no password vault yet – create one under 🏠 Personal area → 🔐 Passwords.'));
      if (!ja(s.open)) return setFehler(t('Bitte zuerst den Tresor entsperren (🏠 Persönlicher Bereich → 🔐 Passwörter).', 'Please unlock the vault first (🏠 Personal area → 🔐 Passwords).'));
      if (!(await ausstehendSpeichern())) return;
      // The notes file must still hold what this dialog shows.
      const r = await pruefendSpeichern(persoAblage, geladen.current, textRef.current);
      if (r.art === 'konflikt') {
        konfliktRef.current = true;
        return setKonflikt(r.andere);
      }
      eintragId.current = await tresorNotizSchreiben(await tresorNotizFinden(), textRef.current);
      await notizSchreiben(TRESOR_MARKER);
      uebernehmen('tresor', textRef.current);
      setSpeicherstand('gespeichert');
    });

  const zurueckInsPerso = () =>
    ausfuehren(async () => {
      setFrage(false);
      if (!(await ausstehendSpeichern())) return;
      await notizSchreiben(textRef.current);
      if (eintragId.current) await tresor.eintragLoeschen(eintragId.current);
      eintragId.current = null;
      uebernehmen('perso', textRef.current);
      setSpeicherstand('gespeichert');
    });

  const zumachen = () =>
    ausfuehren(async () => {
      if (nachlauf.current?.wartet() && !(await ausstehendSpeichern())) return;
      schliessen();
    });

  return (
    <Dialog titel={t('📝 Notizen', '📝 Notes')} breit>
      {zustand === 'laden' && !fehler && <p className="leise">{t('Lade …', 'Loading …')}</p>}
      {zustand === 'gesperrt' && (
        <p className="warnung">
          {t(
            'Deine Notizen liegen im Passwort-Tresor. Bitte zuerst den Tresor entsperren (🏠 Persönlicher Bereich → 🔐 Passwörter) und dann hier „Neu laden“ klicken.',
            'Your notes are in the password vault. Please unlock the vault first (🏠 Personal area → 🔐 Passwords) and then click “Reload” here.',
          )}
        </p>
      )}
      {zustand === 'bereit' && (
        <>
          <textarea
            className="notizen-feld"
            aria-label={t('Notizen', 'Notes')}
            placeholder={t('Notizen, Befehle, Adressen … (wird automatisch gespeichert)', 'Notes, commands, addresses … (saved automatically)')}
            rows={16}
            value={text}
            onChange={(e) => tippen(e.target.value)}
          />
          <p className="notizen-stand leise" role="status">
            {speicherstand === 'speichere' ? t('speichere …', 'saving …') : speicherstand === 'gespeichert' ? t('✓ gespeichert', '✓ saved') : ''}
          </p>
          <fieldset>
            <legend>{t('Notizen sind kritisch → im Tresor speichern 🔐', 'Notes are sensitive → keep them in the vault 🔐')}</legend>
            <label>
              <input
                type="checkbox"
                checked={ort === 'tresor'}
                disabled={laeuft}
                onChange={(e) => (e.target.checked ? void inDenTresor() : setFrage(true))}
              />{' '}
              {t('Kritische Notizen verschlüsselt im Passwort-Tresor ablegen', 'Keep sensitive notes encrypted in the password vault')}
            </label>
            <p className="leise">
              {ort === 'tresor'
                ? t('Verschlüsselt im Passwort-Tresor – nur lesbar, wenn der Tresor entsperrt ist.', 'Encrypted in the password vault – readable only while the vault is unlocked.')
                : t('Liegt unverschlüsselt im persönlichen Bereich (Ordner „Notizen“) – auf allen deinen Geräten gleich.', 'Kept unencrypted in the personal area (folder “Notizen”) – the same on all your devices.')}
            </p>
          </fieldset>
        </>
      )}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        {zustand !== 'bereit' && (
          <button type="button" onClick={() => void laden()}>
            {t('Neu laden', 'Reload')}
          </button>
        )}
        <button type="button" disabled={laeuft} onClick={() => void zumachen()}>
          {t('Schliessen', 'Close')}
        </button>
      </div>
      {frage && (
        <Dialog titel={t('Tresor verlassen?', 'Leave the vault?')}>
          <p>{t('Notizen wieder unverschlüsselt im persönlichen Bereich speichern?', 'Save the notes unencrypted in the personal area again?')}</p>
          <div className="knoepfe">
            <button type="button" onClick={() => setFrage(false)}>
              {t('Abbrechen', 'Cancel')}
            </button>
            <button type="button" className="haupt" onClick={() => void zurueckInsPerso()}>
              {t('Unverschlüsselt speichern', 'Save unencrypted')}
            </button>
          </div>
        </Dialog>
      )}
      {konflikt !== null && (
        <Dialog titel={t('Notizen anderswo geändert', 'Notes changed elsewhere')}>
          <p>
            {t(
              'Seit dem Laden wurden die Notizen anderswo geändert (auf einem anderen Gerät oder in einem anderen Fenster). Es wurde nichts überschrieben.',
              'Since loading, the notes were changed elsewhere (on another device or in another window). Nothing was overwritten.',
            )}
          </p>
          <pre className="notizen">{konflikt}</pre>
          <div className="knoepfe">
            <button type="button" onClick={() => konfliktLoesen(konflikt, konflikt)}>
              {t('Anderen Text laden', 'Load the other text')}
            </button>
            <button
              type="button"
              className="haupt"
              onClick={() => {
                konfliktLoesen(beideBehalten(konflikt, textRef.current), konflikt);
                void speichern();
              }}
            >
              {t('Beide behalten', 'Keep both')}
            </button>
          </div>
        </Dialog>
      )}
    </Dialog>
  );
}
