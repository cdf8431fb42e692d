// The drop-down of recently opened or saved documents.
import { useEffect, useState } from 'react';
import { kurzeZeit } from '../lib/format';
import { schreiben } from '../lib/speicher';
import { t } from '../lib/sprache';
import { verlaufLeeren, verlaufLesen, type VerlaufEintrag } from '../lib/verlauf';
import { PERSO, symbol } from './regeln';

/** "Persönlicher Bereich › a › b" or "Archiv › a". */
export function ortText(e: { bereich: string; ordner: string }): string {
  const innen = e.bereich === 'perso' && e.ordner.startsWith(PERSO) ? e.ordner.slice(PERSO.length) : e.ordner;
  const teile = innen.split('/').filter(Boolean);
  return [e.bereich === 'perso' ? t('Persönlicher Bereich', 'Personal area') : t('Archiv', 'Archive'), ...teile].join(' › ');
}

export function Verlauf({ oeffnen, schliessen }: { oeffnen: (e: VerlaufEintrag) => void; schliessen: () => void }) {
  const [eintraege, setEintraege] = useState(verlaufLesen());
  useEffect(() => {
    const neu = () => setEintraege(verlaufLesen());
    window.addEventListener('focus', neu);
    window.addEventListener('storage', neu);
    return () => {
      window.removeEventListener('focus', neu);
      window.removeEventListener('storage', neu);
    };
  }, []);
  const entfernen = (e: VerlaufEintrag) => {
    const rest = verlaufLesen().filter((x) => !(x.bereich === e.bereich && x.ordner === e.ordner && x.datei === e.datei));
    schreiben('kv-office-verlauf', JSON.stringify(rest));
    setEintraege(rest);
  };
  return (
    <div className="verlauf" role="menu" aria-label={t('Zuletzt bearbeitet', 'Recently edited')}>
      <p className="leise">{t('Dokumente, die du hier zuletzt geöffnet oder gespeichert hast', 'Documents you recently opened or saved here')}</p>
      {eintraege.length === 0 ? (
        <p className="leise">{t('Noch nichts – öffne oder speichere ein PDF, eine Tabelle oder ein Textdokument.', 'Nothing yet – open or save a PDF, a spreadsheet or a text document.')}</p>
      ) : (
        <ul>
          {eintraege.map((e) => (
            <li key={`${e.bereich}|${e.ordner}|${e.datei}`}>
              <button
                className="verlauf-eintrag"
                onClick={() => {
                  oeffnen(e);
                  schliessen();
                }}
              >
                {symbol({ name: e.datei, isDir: false })} {e.datei} <span className="leise">{ortText(e)}</span>{' '}
                <span className="leise">
                  {e.aktion === 'gespeichert' ? t('gespeichert', 'saved') : t('geöffnet', 'opened')} {kurzeZeit(e.zeit)}
                </span>
              </button>
              <button title={t('Aus der Liste entfernen', 'Remove from the list')} onClick={() => entfernen(e)}>
                ✕
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="knoepfe">
        {eintraege.length > 0 && (
          <button
            onClick={() => {
              verlaufLeeren();
              setEintraege([]);
            }}
          >
            {t('Liste leeren', 'Clear list')}
          </button>
        )}
        <button onClick={schliessen}>{t('Schliessen', 'Close')}</button>
      </div>
    </div>
  );
}
