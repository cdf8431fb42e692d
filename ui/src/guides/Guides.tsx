// The section "📖 Guides": the grouped list on the left, the open guide on the
// right. The guide last opened is remembered on this device.
import { useEffect, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';
import { lesen, schreiben } from '../lib/speicher';
import { sprache, t } from '../lib/sprache';
import { Auszeichnung, InlineTeile } from './auszeichnung';
import { guidesLaden, guideWaehlen, nachGruppen, type Guide } from './guide';
import './guides.css';

const SCHLUESSEL = 'kv-guide';

export function Guides() {
  const [guides, setGuides] = useState<Guide[] | null>(null);
  const [fehler, setFehler] = useState('');
  const [gewaehlt, setGewaehlt] = useState<string | null>(() => lesen(SCHLUESSEL));
  const seite = useRef<HTMLElement>(null);
  const liste = useRef<HTMLElement>(null);

  useEffect(() => {
    let lebt = true;
    guidesLaden(sprache()).then(
      (g) => lebt && setGuides(g),
      (e) => lebt && setFehler(fehlerText(e)),
    );
    return () => {
      lebt = false;
    };
  }, []);

  // The guide shown, at first or through a link, may lie further down the list: bring its entry into view.
  useEffect(() => {
    liste.current?.querySelector('[aria-current="page"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [guides, gewaehlt]);

  if (fehler) return <p className="fehler">{fehler}</p>;
  if (!guides) return <p className="leise">…</p>;
  const guide = guideWaehlen(guides, gewaehlt);
  if (!guide) return null;

  const oeffnen = (id: string) => {
    const ziel = guideWaehlen(guides, id);
    if (!ziel) return;
    schreiben(SCHLUESSEL, ziel.id);
    setGewaehlt(ziel.id);
    if (seite.current) seite.current.scrollTop = 0;
  };

  return (
    <div className="guides">
      <nav className="guide-liste" ref={liste} aria-label={t('Anleitungen', 'Guides')}>
        {nachGruppen(guides).map(({ gruppe, guides: inGruppe }) => (
          <section key={gruppe}>
            <h3>{gruppe}</h3>
            {inGruppe.map((g) => (
              <button key={g.id} aria-current={g.id === guide.id ? 'page' : undefined} onClick={() => oeffnen(g.id)}>
                <span className="guide-icon">{g.icon}</span>
                <span>{g.titel}</span>
              </button>
            ))}
          </section>
        ))}
      </nav>
      <article className="guide" ref={seite}>
        <h2>
          {guide.icon} {guide.titel}
        </h2>
        <p className="guide-kurz">
          <InlineTeile text={guide.kurz} oeffnen={oeffnen} />
        </p>
        {guide.wozu.length > 0 && (
          <section className="guide-wozu">
            <h3>{t('Das bringt dir das', 'What it does for you')}</h3>
            <ul>
              {guide.wozu.map((w, i) => (
                <li key={i}>
                  <InlineTeile text={w} oeffnen={oeffnen} />
                </li>
              ))}
            </ul>
          </section>
        )}
        {guide.fuerWen && (
          <p>
            <strong>{t('Für wen: ', 'Who it is for: ')}</strong>
            <InlineTeile text={guide.fuerWen} oeffnen={oeffnen} />
          </p>
        )}
        {guide.brauchst && (
          <p>
            <strong>{t('Das brauchst du: ', 'What you need: ')}</strong>
            <InlineTeile text={guide.brauchst} oeffnen={oeffnen} />
          </p>
        )}
        <Auszeichnung text={guide.text} oeffnen={oeffnen} />
      </article>
    </div>
  );
}
