// The settings dialog: download settings, language, version and update check.
import { useEffect, useState } from 'react';
import { dialog as dateiDialog, fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { satz, text, zahl } from '../lib/antwort';
import { aktualisierung, downloads, konto } from '../lib/befehle';
import { entfernen } from '../lib/speicher';
import { sprache, spracheWaehlen, t, type Sprache } from '../lib/sprache';

export interface Settings {
  targetMode: 'downloads' | 'desktop' | 'custom' | 'ask';
  customDir: string;
  onConflict: 'rename' | 'skip' | 'replace';
  parallel: number;
  bandwidthKbps: number;
}

export function settingsLesen(a: unknown): Settings {
  const s = satz(a);
  const wahl = <T extends string>(x: unknown, erlaubt: T[], standard: T): T => (erlaubt.includes(x as T) ? (x as T) : standard);
  return {
    targetMode: wahl(s.targetMode, ['downloads', 'desktop', 'custom', 'ask'], 'downloads'),
    customDir: text(s.customDir),
    onConflict: wahl(s.onConflict, ['rename', 'skip', 'replace'], 'rename'),
    parallel: Math.min(5, Math.max(1, Math.round(zahl(s.parallel, 2)))),
    bandwidthKbps: Math.max(0, zahl(s.bandwidthKbps)),
  };
}

/** Negative or empty input becomes 0. */
export const bandbreiteLesen = (roh: string): number => {
  const n = Math.floor(Number(roh));
  return Number.isFinite(n) && n > 0 ? n : 0;
};

export function Einstellungen({ schliessen }: { schliessen: () => void }) {
  const [s, setS] = useState<Settings | null>(null);
  const [bandbreite, setBandbreite] = useState('0');
  const [spr, setSpr] = useState<Sprache>(sprache());
  const [version, setVersion] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);

  useEffect(() => {
    let lebt = true;
    downloads.einstellungen().then(
      (a) => {
        if (!lebt) return;
        const x = settingsLesen(a);
        setS(x);
        setBandbreite(String(x.bandwidthKbps));
      },
      (e) => lebt && setFehler(fehlerText(e)),
    );
    aktualisierung.version().then((v) => lebt && setVersion(text(v)), () => undefined);
    return () => {
      lebt = false;
    };
  }, []);

  if (!s)
    return fehler ? (
      <Dialog titel={t('Einstellungen', 'Settings')}>
        <Fehlerzeile text={fehler} />
        <div className="knoepfe">
          <button onClick={schliessen}>{t('Schliessen', 'Close')}</button>
        </div>
      </Dialog>
    ) : null;

  const zielWaehlen = async (): Promise<string | null> => {
    const w = await dateiDialog.open({ directory: true, title: t('Zielordner wählen', 'Choose target folder') }).catch(() => null);
    return typeof w === 'string' && w ? w : null;
  };
  const modusSetzen = async (m: Settings['targetMode']) => {
    if (m === 'custom' && !s.customDir) {
      const ordner = await zielWaehlen();
      if (!ordner) return;
      setS({ ...s, targetMode: m, customDir: ordner });
    } else setS({ ...s, targetMode: m });
  };
  const speichern = async () => {
    setLaeuft(true);
    setFehler('');
    try {
      await downloads.einstellungenSpeichern({ ...s, bandwidthKbps: bandbreiteLesen(bandbreite) });
      schliessen();
      if (spr !== sprache()) {
        spracheWaehlen(spr);
        konto('POST', 'konto/sprache', { sprache: spr }).then(() => entfernen('kv-sprache-offen'), () => undefined);
      }
    } catch (e) {
      setFehler(fehlerText(e));
      setLaeuft(false);
    }
  };

  const modi: [Settings['targetMode'], string][] = [
    ['downloads', 'Downloads'],
    ['desktop', 'Desktop'],
    ['custom', t('Eigener Ordner', 'Own folder')],
    ['ask', t('Jedes Mal fragen', 'Ask every time')],
  ];
  const konflikte: [Settings['onConflict'], string][] = [
    ['rename', t('Umbenennen mit „(1)“', 'Rename with “(1)”')],
    ['skip', t('Überspringen', 'Skip')],
    ['replace', t('Ersetzen', 'Replace')],
  ];
  return (
    <div onMouseDown={(e) => e.target === e.currentTarget.firstChild && schliessen()}>
      <Dialog titel={t('Einstellungen', 'Settings')}>
        <fieldset>
          <legend>{t('Sprache', 'Language')}</legend>
          {(['de', 'en'] as Sprache[]).map((x) => (
            <label key={x} className="zeile">
              <input type="radio" name="sprache" checked={spr === x} onChange={() => setSpr(x)} />
              {x === 'de' ? 'Deutsch' : 'English'}
            </label>
          ))}
        </fieldset>
        <fieldset>
          <legend>{t('Zielordner', 'Target folder')}</legend>
          {modi.map(([m, name]) => (
            <label key={m} className="zeile">
              <input type="radio" name="ziel" checked={s.targetMode === m} onChange={() => void modusSetzen(m)} />
              {name}
            </label>
          ))}
          {s.targetMode === 'custom' && s.customDir && (
            <p className="zeile">
              <code>{s.customDir}</code>{' '}
              <button
                onClick={async () => {
                  const ordner = await zielWaehlen();
                  if (ordner) setS({ ...s, customDir: ordner });
                }}
              >
                {t('Ändern …', 'Change …')}
              </button>
            </p>
          )}
        </fieldset>
        <fieldset>
          <legend>{t('Wenn die Datei schon existiert', 'When the file already exists')}</legend>
          {konflikte.map(([k, name]) => (
            <label key={k} className="zeile">
              <input type="radio" name="konflikt" checked={s.onConflict === k} onChange={() => setS({ ...s, onConflict: k })} />
              {name}
            </label>
          ))}
        </fieldset>
        <label>
          {t('Gleichzeitige Downloads', 'Simultaneous downloads')}: {s.parallel}
          <input type="range" min={1} max={5} value={s.parallel} onChange={(e) => setS({ ...s, parallel: Number(e.target.value) })} />
        </label>
        <label>
          {t('Bandbreitenlimit', 'Bandwidth limit')}
          <span className="zeile">
            <input
              type="number"
              min={0}
              step={100}
              value={bandbreite}
              aria-label={t('Bandbreitenlimit', 'Bandwidth limit')}
              onChange={(e) => setBandbreite(e.target.value.trim().startsWith('-') ? '0' : e.target.value)}
            />
            {t('KB/s (0 = unbegrenzt)', 'KB/s (0 = unlimited)')}
          </span>
        </label>
        <p className="zeile">
          {t('Version', 'Version')}: Korvane Download {version}{' '}
          <button onClick={() => window.dispatchEvent(new Event('kv-update-check'))}>{t('Nach Updates suchen', 'Check for updates')}</button>
        </p>
        <Fehlerzeile text={fehler} />
        <div className="knoepfe">
          <button onClick={schliessen}>{t('Abbrechen', 'Cancel')}</button>
          <button className="haupt" disabled={laeuft} onClick={() => void speichern()}>
            {t('Speichern', 'Save')}
          </button>
        </div>
      </Dialog>
    </div>
  );
}
