// The drive card "💽 Als Laufwerk einbinden": the personal area (or the whole
// account) as a folder of this computer, through the back end's mount. The
// status is read when the card shows and every 10 s, which is when a lost
// mount or a rejected sign-in comes to light.
import { useCallback, useEffect, useRef, useState } from 'react';
import { dialog, fehlerText } from '../bruecke';
import { laufwerk } from '../lib/befehle';
import { t } from '../lib/sprache';
import { laufwerkStatusLesen, type LaufwerkStatus } from './logik';

const STATUS_MS = 10_000;

export function Laufwerk() {
  const [status, setStatus] = useState<LaufwerkStatus | null>(null);
  const [ordner, setOrdner] = useState<string | null>(null);
  const [scope, setScope] = useState<'perso' | 'alles' | null>(null);
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const lebt = useRef(true);
  const folge = useRef(0);

  const annehmen = (roh: unknown) => {
    folge.current++;
    setStatus(laufwerkStatusLesen(roh));
  };
  const lesen = useCallback(async () => {
    const nummer = ++folge.current;
    const roh = await laufwerk.status().catch((e) => {
      if (lebt.current && nummer === folge.current) setFehler(fehlerText(e));
      return null;
    });
    if (roh !== null && lebt.current && nummer === folge.current) setStatus(laufwerkStatusLesen(roh));
  }, []);

  useEffect(() => {
    lebt.current = true;
    void lesen();
    const uhr = window.setInterval(() => void lesen(), STATUS_MS);
    return () => {
      lebt.current = false;
      window.clearInterval(uhr);
    };
  }, [lesen]);

  const ausfuehren = async (fn: () => Promise<unknown>) => {
    setLaeuft(true);
    setFehler('');
    try {
      const roh = await fn();
      if (lebt.current && roh !== null && roh !== undefined) annehmen(roh);
    } catch (e) {
      if (lebt.current) setFehler(fehlerText(e));
    } finally {
      if (lebt.current) setLaeuft(false);
    }
  };

  const s = status;
  const ziel = ordner ?? s?.config.target ?? '';
  const inhalt = scope ?? s?.config.scope ?? 'perso';
  const ordnerWaehlen = async () => {
    try {
      const wahl = await dialog.open({ directory: true, title: t('Leeren Ordner für das Laufwerk wählen', 'Choose an empty folder for the drive'), defaultPath: ziel || undefined });
      const pfad = Array.isArray(wahl) ? wahl[0] : wahl;
      if (pfad) setOrdner(pfad);
    } catch (e) {
      setFehler(fehlerText(e));
    }
  };

  return (
    <section className="karte laufwerk">
      <h2>{t('💽 Als Laufwerk einbinden', '💽 Mount as a drive')}</h2>
      <p className="leise">
        {t('Dein Speicher erscheint als Ordner – Dateien direkt öffnen, speichern, verschieben.', 'Your storage appears as a folder – open, save and move files directly.')}{' '}
        {t(
          'Änderungen gehen sofort auf den Server; die Speichergrenze und der Virenscan gelten wie beim Hochladen.',
          'Changes go to the server at once; the storage limit and the virus scan apply as for uploads.',
        )}
      </p>
      {!s ? (
        <p className="leise">{t('Lade …', 'Loading …')}</p>
      ) : !s.driverOk ? (
        <div>
          <p className="hinweis">{s.driverHint}</p>
          <button onClick={() => void lesen()}>{t('Erneut prüfen', 'Check again')}</button>
        </div>
      ) : s.mounted ? (
        <div className="zeile-mit-knopf">
          <span className="fuell">
            ✓ <span className="pfad">{s.target}</span> ·{' '}
            {s.scope === 'alles' ? t('ganzes Konto', 'whole account') : t('persönlicher Bereich', 'personal area')}
          </span>
          <button disabled={laeuft} onClick={() => void ausfuehren(laufwerk.trennen)}>
            {t('Trennen', 'Disconnect')}
          </button>
        </div>
      ) : (
        <div className="laufwerk-form">
          <div className="zeile-mit-knopf">
            <span className="fuell">
              {t('Ordner: ', 'Folder: ')}
              <span className="pfad">{ziel || '~/Korvane'}</span>
            </span>
            <button onClick={() => void ordnerWaehlen()}>{t('Leeren Ordner für das Laufwerk wählen', 'Choose an empty folder for the drive')}</button>
          </div>
          <label className="zeile">
            {t('Inhalt', 'Contents')}
            <select value={inhalt} onChange={(e) => setScope(e.target.value === 'alles' ? 'alles' : 'perso')}>
              <option value="perso">{t('Persönlicher Bereich', 'Personal area')}</option>
              <option value="alles">{t('Ganzes Konto (Archiv nur lesen)', 'Whole account (archive read-only)')}</option>
            </select>
          </label>
          <div className="knoepfe links">
            <button className="haupt" disabled={laeuft} onClick={() => void ausfuehren(() => laufwerk.einbinden({ target: ziel, scope: inhalt, auto: s.config.auto }))}>
              {laeuft ? t('Verbinde …', 'Connecting …') : t('Einbinden', 'Mount')}
            </button>
          </div>
          <label className="haken">
            <input
              type="checkbox"
              checked={s.config.auto}
              onChange={(e) => {
                const auto = e.target.checked;
                setStatus({ ...s, config: { ...s.config, auto } });
                void laufwerk.automatisch(auto).then(
                  () => lesen(),
                  (f) => {
                    setFehler(fehlerText(f));
                    void lesen();
                  },
                );
              }}
            />{' '}
            {t('Nach dem Anmelden automatisch einbinden', 'Mount automatically after signing in')}
          </label>
        </div>
      )}
      {s?.message && <p className="hinweis">{s.message}</p>}
      {fehler && (
        <p className="fehler" role="alert">
          {fehler}
        </p>
      )}
    </section>
  );
}
