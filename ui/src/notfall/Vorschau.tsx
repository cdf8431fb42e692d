// The sheet as a rescuer sees it, in the sheet's language: without PIN, or all of it.
import { useState } from 'react';
import { datumPunkte, label } from '../pdf/beschriftung';
import { abschnitte, sichtbar, verbinden, vollerName } from '../pdf/inhalt';
import { t } from '../lib/sprache';
import type { Blatt } from './blatt';

export function Vorschau({ blatt, dokumente }: { blatt: Blatt; dokumente: string[] }) {
  const [ohnePin, setOhnePin] = useState(true);
  const s = blatt.sprache;
  const L = (k: string) => label(k, s);
  const teile = abschnitte(blatt, s, ohnePin, dokumente);
  const versteckt = ohnePin && blatt.pinGesetzt && abschnitte(blatt, s, false, dokumente).length > teile.length;
  const p = blatt.person;
  return (
    <aside className="blatt-vorschau" aria-label={t('Vorschau', 'Preview')}>
      <div className="unterreiter" role="tablist">
        <button role="tab" aria-selected={ohnePin} onClick={() => setOhnePin(true)}>
          {t('Ohne PIN', 'Without PIN')}
        </button>
        <button role="tab" aria-selected={!ohnePin} onClick={() => setOhnePin(false)}>
          {t('Alles', 'All')}
        </button>
      </div>
      <div className="blatt-karte" lang={s}>
        <header className="blatt-kopf">
          <div>
            <div className="blatt-titel">+ {L('titel')}</div>
            <div className="blatt-name">{vollerName(blatt) || '—'}</div>
            <div>
              {verbinden(
                p.geburtsdatum.trim() ? `${L('geboren')} ${datumPunkte(p.geburtsdatum.trim())}` : '',
                `${L('blutgruppe')}: ${p.blutgruppe.trim() || L('unbekannt')}`,
              )}
            </div>
          </div>
          {p.foto && sichtbar(blatt, ohnePin, 'foto') && <img className="blatt-foto" src={p.foto} alt="" />}
        </header>
        {teile.map((a) => (
          <section key={a.schluessel} data-abschnitt={a.schluessel}>
            <h4 className={a.warnung ? 'blatt-balken warn' : 'blatt-balken'}>{a.titel.toUpperCase()}</h4>
            {a.zeilen.map((z, i) => (
              <p key={i} className={[z.bold ? 'fett' : '', z.red ? 'rot' : ''].join(' ').trim() || undefined}>
                {z.text}
              </p>
            ))}
          </section>
        ))}
        {versteckt && (
          <button className="blatt-pin" onClick={() => setOhnePin(false)}>
            {L('pinKnopf')}
          </button>
        )}
        <footer className="leise">{verbinden(blatt.stand ? `${L('stand')}: ${datumPunkte(blatt.stand)}` : '', L('erstellt'))}</footer>
      </div>
    </aside>
  );
}
