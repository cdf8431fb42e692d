// The signature pad: strokes drawn with the mouse, handed over as a PNG picture.
import { useEffect, useRef } from 'react';
import { t } from '../../lib/sprache';
import { START_FARBE } from './objekte';

export const PAD_BREITE = 320;
export const PAD_HOEHE = 120;

export function Unterschrift({ uebernehmen, schliessen }: { uebernehmen: (png: Uint8Array) => void; schliessen: () => void }) {
  const leinwand = useRef<HTMLCanvasElement>(null);
  const zieht = useRef(false);
  useEffect(() => {
    const ctx = leinwand.current?.getContext('2d');
    if (!ctx) return;
    ctx.lineWidth = 2.2;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.strokeStyle = START_FARBE;
  }, []);
  const punkt = (e: React.MouseEvent) => {
    const r = leinwand.current!.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top] as const;
  };
  const ctx = () => leinwand.current?.getContext('2d') ?? null;
  return (
    <div className="dialog-grund" onMouseDown={(e) => e.target === e.currentTarget && schliessen()}>
      <div className="dialog pdfedit-unterschrift" role="dialog" aria-modal="true" aria-label={t('Unterschrift', 'Signature')}>
        <canvas
          ref={leinwand}
          width={PAD_BREITE}
          height={PAD_HOEHE}
          aria-label={t('Unterschriftenfeld', 'Signature pad')}
          onMouseDown={(e) => {
            const c = ctx();
            if (e.button !== 0 || !c) return;
            zieht.current = true;
            const [x, y] = punkt(e);
            c.beginPath();
            c.moveTo(x, y);
            c.lineTo(x + 0.01, y);
            c.stroke();
          }}
          onMouseMove={(e) => {
            const c = ctx();
            if (!zieht.current || !c) return;
            const [x, y] = punkt(e);
            c.lineTo(x, y);
            c.stroke();
          }}
          onMouseUp={() => (zieht.current = false)}
          onMouseLeave={() => (zieht.current = false)}
        />
        <p className="office-hinweis">
          {t(
            'Sichtbare Unterschrift – keine kryptografische Signatur (PKCS#7/PAdES). Alles bleibt lokal auf diesem Gerät.',
            'Visible signature – not a cryptographic signature (PKCS#7/PAdES). Everything stays on this device.',
          )}
        </p>
        <div className="knoepfe">
          <button onClick={() => ctx()?.clearRect(0, 0, PAD_BREITE, PAD_HOEHE)}>{t('Löschen', 'Clear')}</button>
          <button onClick={schliessen}>{t('Abbrechen', 'Cancel')}</button>
          <button
            className="haupt"
            onClick={() => {
              const url = leinwand.current!.toDataURL('image/png');
              uebernehmen(Uint8Array.from(atob(url.slice(url.indexOf(',') + 1)), (c) => c.charCodeAt(0)));
            }}
          >
            {t('Übernehmen', 'Use')}
          </button>
        </div>
      </div>
    </div>
  );
}
