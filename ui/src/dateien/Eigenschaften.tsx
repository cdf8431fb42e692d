// Properties of an archive folder for moderators: sizes counted by the
// download service, the children with their share.
import { useEffect, useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { fehlerText } from '../bruecke';
import { ja, liste, satz, text, zahl } from '../lib/antwort';
import { modKi } from '../lib/befehle';
import { groesse } from '../lib/format';
import { t } from '../lib/sprache';
import { sichtbareEintraege, vollerPfad } from './regeln';

export interface Groessen {
  bytes: number;
  dateien: number;
  ordner: number;
  kinder: { name: string; bytes: number; dateien: number; istOrdner: boolean }[];
  unvollstaendig: boolean;
  dauer: number;
}

export function groessenLesen(a: unknown): Groessen {
  const s = satz(a);
  return {
    bytes: zahl(s.bytes),
    dateien: zahl(s.dateien),
    ordner: zahl(s.ordner),
    kinder: liste(s.kinder, (k) => {
      const x = satz(k);
      return text(x.name) ? { name: text(x.name), bytes: zahl(x.bytes), dateien: zahl(x.dateien), istOrdner: ja(x.ist_ordner) } : null;
    }),
    unvollstaendig: ja(s.unvollstaendig),
    dauer: zahl(s.dauer_s),
  };
}

/** Seconds to two decimals; a count quicker than that reads "< 0.01". */
export function sekunden(s: number): string {
  const zahl = (n: number) => n.toLocaleString(t('de-CH', 'en-GB'), { maximumFractionDigits: 2 });
  return s > 0 && s < 0.005 ? `< ${zahl(0.01)}` : zahl(s);
}

export const groessenAbfragen = async (pfad: string) => groessenLesen(await modKi('POST', 'groesse', { pfad }));

export function Eigenschaften({ pfad, oeffnen, schliessen }: { pfad: string; oeffnen: (p: string) => void; schliessen: () => void }) {
  const [g, setG] = useState<Groessen | null>(null);
  const [fehler, setFehler] = useState('');
  useEffect(() => {
    let lebt = true;
    groessenAbfragen(pfad).then((x) => lebt && setG(x), (e) => lebt && setFehler(fehlerText(e)));
    return () => {
      lebt = false;
    };
  }, [pfad]);
  const zahlText = (n: number) => n.toLocaleString(t('de-CH', 'en-GB'));
  return (
    <Dialog titel={t('ℹ Eigenschaften', 'ℹ Properties') + ' – ' + pfad} breit>
      {!g && !fehler && <p className="leise">{t('Zähle Dateien … (bei grossen Ordnern bis zu einer Minute)', 'Counting files … (up to a minute for large folders)')}</p>}
      <Fehlerzeile text={fehler} />
      {g && (
        <>
          <p>
            {groesse(g.bytes)} · {t(`${zahlText(g.dateien)} Dateien`, `${zahlText(g.dateien)} files`)} ·{' '}
            {t(`${zahlText(g.ordner)} Unterordner`, `${zahlText(g.ordner)} sub-folders`)}
          </p>
          {g.unvollstaendig && (
            <p className="hinweis">
              {t(
                'Nicht alles gezählt (sehr grosser Ordner oder nicht lesbare Unterordner) – die Werte sind Mindestwerte.',
                'Not everything was counted (very large folder or unreadable sub-folders) – the values are minimums.',
              )}
            </p>
          )}
          <table className="eigenschaften">
            <tbody>
              {sichtbareEintraege(pfad, g.kinder).slice(0, 200).map((k) => (
                <tr key={k.name}>
                  <td>
                    {k.istOrdner ? (
                      <button
                        className="link"
                        onClick={() => {
                          oeffnen(vollerPfad(pfad, k.name));
                          schliessen();
                        }}
                      >
                        📁 {k.name}
                      </button>
                    ) : (
                      k.name
                    )}
                  </td>
                  <td>{groesse(k.bytes)}</td>
                  <td>{zahlText(k.dateien)}</td>
                  <td>{g.bytes > 0 ? `${((k.bytes / g.bytes) * 100).toFixed(1)} %` : ''}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p className="leise">{t(`Gezählt in ${sekunden(g.dauer)} s.`, `Counted in ${sekunden(g.dauer)} s.`)}</p>
        </>
      )}
      <div className="knoepfe">
        <button onClick={schliessen}>{t('Schliessen', 'Close')}</button>
      </div>
    </Dialog>
  );
}
