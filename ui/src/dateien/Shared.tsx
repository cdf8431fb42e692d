// Shared links of the personal area: a file is moved into "Shared", then a
// link with a password is created; without a file only the links are listed.
import { useEffect, useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { fehlerText } from '../bruecke';
import { liste, satz, text, zahl } from '../lib/antwort';
import { dateien, konto } from '../lib/befehle';
import { kopieren } from '../lib/kopieren';
import { t } from '../lib/sprache';
import { auflisten, bereichGeaendert } from './ablage';
import { SHARED, vollerPfad } from './regeln';

interface Link {
  id: string;
  name: string;
  link: string;
  ablauf: string;
}

export function kennwortPruefen(k: string): string | null {
  if (k.length < 6) return t('Das Kennwort braucht mindestens 6 Zeichen.', 'The password needs at least 6 characters.');
  if (k.length > 72) return t('Das Kennwort darf höchstens 72 Zeichen haben.', 'The password may have at most 72 characters.');
  return null;
}

/** Moves the file into "Shared" unless it is there; the name must be free there. */
export async function nachSharedVerschieben(ordner: string, name: string): Promise<void> {
  if (ordner === SHARED) return;
  await dateien.persoMkdirAll(SHARED);
  const da = await auflisten(SHARED, true);
  if (da.some((e) => e.name === name))
    throw t(`Im Ordner „Shared“ gibt es schon „${name}“ – bitte zuerst umbenennen.`, `The folder “Shared” already has “${name}” – please rename it first.`);
  await dateien.persoRename(vollerPfad(ordner, name), vollerPfad(SHARED, name), false);
  bereichGeaendert('perso');
}

function KopierKnopf({ wert, text: beschriftung }: { wert: string; text: string }) {
  const [kopiert, setKopiert] = useState(false);
  const [fehler, setFehler] = useState('');
  return (
    <>
      <button
        onClick={() =>
          kopieren(wert).then(
            () => {
              setKopiert(true);
              setTimeout(() => setKopiert(false), 2000);
            },
            () => setFehler(t('Kopieren nicht möglich – Link bitte markieren und mit Strg+C kopieren.', 'Copying is not possible – please select the link and copy it with Ctrl+C.')),
          )
        }
      >
        {kopiert ? t('✓ Kopiert', '✓ Copied') : beschriftung}
      </button>
      {fehler && <span className="fehler"> {fehler}</span>}
    </>
  );
}

/** The link dialog; `datei` is the full path of the file in "Shared", or null to list only. */
export function SharedDialog({ datei, schliessen }: { datei: string | null; schliessen: () => void }) {
  const [links, setLinks] = useState<Link[]>([]);
  const [tage, setTage] = useState<number[]>([1]);
  const [wahl, setWahl] = useState(1);
  const [kennwort, setKennwort] = useState('');
  const [neu, setNeu] = useState<string | null>(null);
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);

  const laden = () =>
    konto('GET', 'konto/shared').then(
      (a) => {
        const s = satz(a);
        setLinks(liste(s.links, (l) => {
          const x = satz(l);
          return text(x.link) ? { id: text(x.id), name: text(x.name), link: text(x.link), ablauf: text(x.ablauf) } : null;
        }));
        const wahlen = liste(s.tage, (d) => (zahl(d) > 0 ? zahl(d) : null));
        if (wahlen.length) setTage(wahlen);
      },
      (e) => setFehler(fehlerText(e)),
    );
  useEffect(() => void laden(), []);

  const erzeugen = async () => {
    const falsch = kennwortPruefen(kennwort);
    if (falsch || !datei) return setFehler(falsch ?? '');
    setLaeuft(true);
    setFehler('');
    try {
      const body: Record<string, unknown> = { pfad: datei, kennwort };
      if (wahl !== 1) body.tage = wahl;
      const a = satz(await konto('POST', 'konto/shared', body));
      setNeu(text(a.link));
      setKennwort('');
      void laden();
    } catch (e) {
      setFehler(fehlerText(e));
    } finally {
      setLaeuft(false);
    }
  };

  return (
    <Dialog titel={t('🔗 Shared', '🔗 Shared')} breit>
      {datei && !neu && (
        <>
          <p>{datei.slice(datei.lastIndexOf('/') + 1)}</p>
          <label>
            {t('Kennwort für den Link (6 bis 72 Zeichen)', 'Password for the link (6 to 72 characters)')}
            <input type="password" value={kennwort} onChange={(e) => setKennwort(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && void erzeugen()} />
          </label>
          {tage.length > 1 && (
            <label>
              {t('Gültig', 'Valid')}
              <select value={wahl} onChange={(e) => setWahl(Number(e.target.value))}>
                {tage.map((d) => (
                  <option key={d} value={d}>
                    {d === 1 ? t('1 Tag (24 Stunden)', '1 day (24 hours)') : t(`${d} Tage`, `${d} days`)}
                  </option>
                ))}
              </select>
            </label>
          )}
          <div className="knoepfe">
            <button className="haupt" disabled={laeuft} onClick={() => void erzeugen()}>
              {t('Link erzeugen', 'Create link')}
            </button>
          </div>
        </>
      )}
      {neu && (
        <p className="neuer-link">
          <code>{neu}</code> <KopierKnopf wert={neu} text={t('📋 Kopieren', '📋 Copy')} />
        </p>
      )}
      <Fehlerzeile text={fehler} />
      <h3>{t('Meine Links', 'My links')}</h3>
      {links.length === 0 ? (
        <p className="leise">{t('Keine Links.', 'No links.')}</p>
      ) : (
        <ul className="links">
          {links.map((l) => (
            <li key={l.id}>
              {l.name} <span className="leise">{l.ablauf}</span> <KopierKnopf wert={l.link} text={t('📋 Link', '📋 Link')} />{' '}
              <button
                title={t('Löschen – der Link ist sofort ungültig', 'Delete – the link stops working at once')}
                onClick={() => konto('POST', `konto/shared/${encodeURIComponent(l.id)}/loeschen`).then(laden, (e) => setFehler(fehlerText(e)))}
              >
                🗑
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="knoepfe">
        <button onClick={schliessen}>{t('Schliessen', 'Close')}</button>
      </div>
    </Dialog>
  );
}
