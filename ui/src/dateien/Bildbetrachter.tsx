// The image viewer over the pictures of the shown folder.
import { useEffect, useMemo, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';
import { dateien } from '../lib/befehle';
import { groesse, namenSortieren } from '../lib/format';
import { t } from '../lib/sprache';
import { BILD_GRENZE, Bildcache, zoomStufe } from './bildcache';
import { istBearbeitbaresBild, istBildFuerBetrachter, vollerPfad, type Bereich, type Eintrag } from './regeln';

interface Props {
  bereich: Bereich;
  ordner: string;
  eintraege: Eintrag[];
  start: string;
  schliessen: () => void;
  herunterladen: (e: Eintrag) => void;
  bearbeiten: (e: Eintrag) => void;
}

const zuGross = (e: Eintrag) => e.size > BILD_GRENZE;
/** Keys typed into a field belong to the field. */
const ausEingabe = (z: EventTarget | null) =>
  z instanceof HTMLElement && (z.isContentEditable || z.tagName === 'INPUT' || z.tagName === 'TEXTAREA' || z.tagName === 'SELECT');

/** Whether a viewer over these entries has a picture to show. */
export const hatBilder = (eintraege: Eintrag[]) => eintraege.some((e) => !e.isDir && istBildFuerBetrachter(e.name));

export function Bildbetrachter(p: Props) {
  const bilder = useMemo(() => namenSortieren(p.eintraege.filter((e) => !e.isDir && istBildFuerBetrachter(e.name)), (e) => e.name), [p.eintraege]);
  const [i, setI] = useState(Math.max(0, bilder.findIndex((b) => b.name === p.start)));
  const [url, setUrl] = useState<string | null>(null);
  const [fehler, setFehler] = useState('');
  const [zoom, setZoom] = useState<number | null>(null); // null: fitted
  const [passend, setPassend] = useState(1);
  const [natur, setNatur] = useState<{ w: number; h: number } | null>(null);
  const cache = useRef<Bildcache | null>(null);
  const buehne = useRef<HTMLDivElement>(null);
  // The viewer takes the focus, so its keys work whatever field had it.
  const rahmen = useRef<HTMLDivElement>(null);
  useEffect(() => rahmen.current?.focus(), []);
  // One cache per mount: closing releases its pictures, those still loading too.
  useEffect(() => {
    const c = new Bildcache(async (pfad) => {
      const a = await dateien.bildLaden(p.bereich, pfad);
      if (!(a instanceof Uint8Array)) throw t('Die Antwort ist kein Bild.', 'The answer is not an image.');
      return a;
    });
    cache.current = c;
    return () => c.leeren();
    // The area is fixed for a viewer's lifetime.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const bild = bilder[i];
  useEffect(() => {
    setUrl(null);
    setFehler('');
    setZoom(null);
    setNatur(null);
    if (!bild) return;
    if (zuGross(bild)) {
      setFehler(
        t(
          `Das Bild ist zu gross für die Vorschau (${groesse(bild.size)}, höchstens 50 MB) – bitte herunterladen.`,
          `The picture is too large for the preview (${groesse(bild.size)}, at most 50 MB) – please download it.`,
        ),
      );
      return;
    }
    let aktuell = true;
    cache.current!.holen(vollerPfad(p.ordner, bild.name)).then(
      (u) => aktuell && setUrl(u),
      (e) => aktuell && setFehler(fehlerText(e)),
    );
    const naechstes = bilder[i + 1];
    if (naechstes && !zuGross(naechstes)) void cache.current!.holen(vollerPfad(p.ordner, naechstes.name)).catch(() => undefined);
    return () => {
      aktuell = false;
    };
  }, [bild, i, bilder, p.ordner]);

  const weiter = (d: number) => setI((x) => Math.min(bilder.length - 1, Math.max(0, x + d)));
  const massstab = zoom ?? passend;
  const zoomen = (groesser: boolean) => setZoom(zoomStufe(massstab, groesser));

  useEffect(() => {
    const taste = (e: KeyboardEvent) => {
      if (!bild || ausEingabe(e.target)) return;
      if (e.key === 'Escape') p.schliessen();
      else if (e.key === 'ArrowLeft' || e.key === 'PageUp') weiter(-1);
      else if (e.key === 'ArrowRight' || e.key === 'PageDown' || e.key === ' ') weiter(1);
      else if (e.key === '+' || e.key === '=') zoomen(true);
      else if (e.key === '-') zoomen(false);
      else if (e.key === '0') setZoom(null);
      else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', taste);
    return () => window.removeEventListener('keydown', taste);
  });

  const geladen = (img: HTMLImageElement) => {
    const b = buehne.current;
    if (!b || !img.naturalWidth) return;
    setNatur({ w: img.naturalWidth, h: img.naturalHeight });
    setPassend(Math.min(1, b.clientWidth / img.naturalWidth, b.clientHeight / img.naturalHeight));
  };

  if (!bild) return null;
  return (
    <div className="bildbetrachter" role="dialog" aria-label={bild.name} tabIndex={-1} ref={rahmen}>
      <div className="bildleiste">
        <span className="fuell" title={bild.name}>
          {bild.name} · {groesse(bild.size)} · {t(`${i + 1} von ${bilder.length}`, `${i + 1} of ${bilder.length}`)}
        </span>
        <button title={t('Zurück', 'Back')} disabled={i === 0} onClick={() => weiter(-1)}>
          ⏮
        </button>
        <button title={t('Weiter', 'Next')} disabled={i >= bilder.length - 1} onClick={() => weiter(1)}>
          ⏭
        </button>
        <button onClick={() => zoomen(false)}>−</button>
        <button onClick={() => setZoom(null)}>{zoom === null ? t('Einpassen', 'Fit') : `${Math.round(zoom * 100)} %`}</button>
        <button onClick={() => zoomen(true)}>+</button>
        {p.bereich === 'perso' && istBearbeitbaresBild(bild.name) && <button onClick={() => p.bearbeiten(bild)}>{t('🎨 Bearbeiten', '🎨 Edit')}</button>}
        <button onClick={() => p.herunterladen(bild)}>{t('⬇ Herunterladen', '⬇ Download')}</button>
        <button title={t('Schliessen', 'Close')} onClick={p.schliessen}>
          ✕
        </button>
      </div>
      <div
        className="buehne"
        ref={buehne}
        onClick={(e) => e.target === e.currentTarget && p.schliessen()}
        onWheel={(e) => url && zoomen(e.deltaY < 0)}
      >
        {fehler && <p className="fehler">{fehler}</p>}
        {url && (
          <img
            src={url}
            alt={bild.name}
            style={natur ? { width: natur.w * massstab, height: natur.h * massstab } : { maxWidth: '100%', maxHeight: '100%' }}
            onLoad={(e) => geladen(e.currentTarget)}
            onError={() => {
              setUrl(null);
              setFehler(t('Dieses Format kann die Vorschau nicht anzeigen – bitte herunterladen.', 'The preview cannot show this format – please download it.'));
            }}
            onClick={() => setZoom(zoom === null ? 1 : null)}
          />
        )}
      </div>
    </div>
  );
}
