// The card "☁ Mein Container": the user's containers at the service with
// their state, start and restart, and a console on a running one.
import { useEffect, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';
import { konto } from '../lib/befehle';
import { gebietsschema } from '../lib/format';
import { t } from '../lib/sprache';
import { aktionAusfuehren, containerKonsoleOeffnen, containerStandLesen, tresorHindernis, type Aktion, type Container, type ContainerStand } from './container';
import type { SshSteuerung } from './steuerung';
import './begleiter.css';

const TAKT_MS = 60_000;
const NACH_AKTION_MS = 2_000;

function loeschDatum(wert: string): string {
  const d = new Date(wert);
  return Number.isNaN(d.getTime()) ? wert : d.toLocaleDateString(gebietsschema(), { day: '2-digit', month: '2-digit', year: 'numeric' });
}

function zustandText(c: Container): string {
  const zustand = !c.laeuft
    ? t('○ gestoppt', '○ stopped')
    : c.erreichbar
      ? t('● läuft', '● running')
      : t('● läuft · nicht erreichbar · startet vielleicht noch – sonst „⟳ Neustart“ versuchen', '● running · not reachable · may still be starting – otherwise try “⟳ Restart”');
  return c.loeschenAm ? zustand + t(` · wird gelöscht am ${loeschDatum(c.loeschenAm)}`, ` · will be deleted on ${loeschDatum(c.loeschenAm)}`) : zustand;
}

export function MeinContainer({ steuerung }: { steuerung: SshSteuerung }) {
  const [stand, setStand] = useState<ContainerStand | null>(null);
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState('');
  const lebt = useRef(true);
  const nachlesen = useRef<ReturnType<typeof setTimeout> | null>(null);

  const laden = () =>
    konto('GET', 'konto/ct').then(
      (a) => lebt.current && setStand(containerStandLesen(a)),
      () => undefined, // a background check fails silently
    );
  useEffect(() => {
    lebt.current = true;
    void laden();
    const uhr = setInterval(laden, TAKT_MS);
    return () => {
      lebt.current = false;
      clearInterval(uhr);
      if (nachlesen.current) clearTimeout(nachlesen.current);
    };
  }, []);

  const ausfuehren = async (id: string, fn: () => Promise<void>) => {
    setLaeuft(id);
    setFehler('');
    try {
      await fn();
    } catch (e) {
      if (lebt.current) setFehler(fehlerText(e));
    }
    if (lebt.current) setLaeuft('');
  };
  const aktion = (c: Container, a: Aktion) =>
    ausfuehren(c.id, async () => {
      await aktionAusfuehren(c.id, a);
      if (nachlesen.current) clearTimeout(nachlesen.current);
      nachlesen.current = setTimeout(() => void laden(), NACH_AKTION_MS);
    });
  const terminal = (c: Container) =>
    ausfuehren(c.id, async () => {
      const hindernis = await tresorHindernis();
      if (hindernis) return setFehler(hindernis);
      await containerKonsoleOeffnen(c, steuerung);
      await laden();
    });

  if (!stand || (!stand.erlaubt && !stand.zweiFaktorNoetig)) return null;
  return (
    <section className="karte ct-karte" aria-label={t('Mein Container', 'My container')}>
      <h3>{t('☁ Mein Container', '☁ My container')}</h3>
      {stand.zweiFaktorNoetig ? (
        <p className="warnung">{t('Für Container ist die 2-Faktor-Anmeldung nötig (Konto → 2-Faktor).', 'Containers need the two-factor sign-in (Account → Two-factor).')}</p>
      ) : (
        stand.container.map((c) => (
          <div key={c.id} className="ct-zeile">
            <div>
              <strong>{c.hostname || c.id}</strong> <span className="leise">{[c.paket, c.os].filter(Boolean).join(' · ')}</span>
            </div>
            <div className={c.laeuft ? (c.erreichbar ? 'ct-zustand an' : 'ct-zustand warnung') : 'ct-zustand leise'}>{zustandText(c)}</div>
            <div className="knoepfe links">
              {c.laeuft && (
                <button type="button" className="haupt" disabled={laeuft !== ''} onClick={() => void terminal(c)}>
                  {t('⌨ Terminal', '⌨ Terminal')}
                </button>
              )}
              {c.laeuft ? (
                <button type="button" disabled={laeuft !== ''} onClick={() => void aktion(c, 'reboot')}>
                  {t('⟳ Neustart', '⟳ Restart')}
                </button>
              ) : (
                <button type="button" disabled={laeuft !== ''} onClick={() => void aktion(c, 'start')}>
                  {t('▶ Starten', '▶ Start')}
                </button>
              )}
            </div>
          </div>
        ))
      )}
      {stand.fehler && <p className="fehler">{stand.fehler}</p>}
      {fehler && (
        <p className="fehler" role="alert">
          {fehler}
        </p>
      )}
    </section>
  );
}
