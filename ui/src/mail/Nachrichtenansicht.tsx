// The shown message: its head lines, the reply, forward and delete buttons,
// an invitation's answers, the attachments and the body (HTML in its frame,
// or the plain text escaped).
import { useEffect, useMemo, useState } from 'react';
import { t } from '../lib/sprache';
import { anhangName, einladungBeantwortbar, KB, textAlsHtml, type Nachricht } from './logik';
import { CSP_BILDER, CSP_STRENG, htmlSaeubern, rahmenAblegen, rahmenAdresse, rahmenDokument } from './saeubern';

const RAHMEN_SANDBOX = 'allow-popups allow-popups-to-escape-sandbox';

function Nachrichtenrahmen({ html, rahmen }: { html: string; rahmen: string }) {
  const [bilder, setBilder] = useState(false);
  // With an id the window serves the document itself; without one, or when
  // handing it over fails, the frame gets it inline.
  const [abgelegt, setAbgelegt] = useState<boolean | null>(rahmen ? null : false);
  const sauber = useMemo(() => htmlSaeubern(html), [html]);
  useEffect(() => {
    if (!rahmen) return;
    let gilt = true;
    rahmenAblegen(rahmen, rahmenDokument(sauber, null)).then(
      () => gilt && setAbgelegt(true),
      () => gilt && setAbgelegt(false),
    );
    return () => {
      gilt = false;
    };
  }, [rahmen, sauber]);
  const titel = t('Nachricht', 'Message');
  return (
    <>
      {!bilder && (
        <button type="button" onClick={() => setBilder(true)}>
          {t('Externe Bilder laden', 'Load external images')}
        </button>
      )}
      {abgelegt === true && <iframe key={String(bilder)} className="mail-rahmen" title={titel} sandbox={RAHMEN_SANDBOX} src={rahmenAdresse(rahmen, bilder)} />}
      {abgelegt === false && <iframe className="mail-rahmen" title={titel} sandbox={RAHMEN_SANDBOX} srcDoc={rahmenDokument(sauber, bilder ? CSP_BILDER : CSP_STRENG)} />}
    </>
  );
}

const EINLADUNG: Record<string, [string, string]> = {
  anfrage: ['Termineinladung', 'Meeting invitation'],
  absage: ['Termin abgesagt', 'Meeting cancelled'],
  antwort: ['Antwort auf deine Einladung', 'Reply to your invitation'],
};

export type EinladungsAntwort = 'annehmen' | 'vorlaeufig' | 'ablehnen';

interface Props {
  nachricht: Nachricht;
  antworten: (alle: boolean) => void;
  weiterleiten: () => void;
  loeschen: () => void;
  einladungBeantworten: (antwort: EinladungsAntwort) => void;
  zumKalender: () => void;
  anhangSpeichern: (index: number, name: string) => void;
  /** Where the last attachment was saved. */
  gespeichert: string | null;
  ordnerOeffnen: (pfad: string) => void;
}

export function Nachrichtenansicht({
  nachricht,
  antworten,
  weiterleiten,
  loeschen,
  einladungBeantworten,
  zumKalender,
  anhangSpeichern,
  gespeichert,
  ordnerOeffnen,
}: Props) {
  return (
    <article>
      <h3>{nachricht.betreff}</h3>
      <p>
        <strong>{t('Von', 'From')}:</strong> {nachricht.von}
        <br />
        <strong>{t('An', 'To')}:</strong> {nachricht.an}
        {nachricht.cc && (
          <>
            <br />
            <strong>CC:</strong> {nachricht.cc}
          </>
        )}
        <br />
        <span className="leise">{nachricht.datum}</span>
      </p>
      <div className="knopfzeile">
        <button type="button" onClick={() => antworten(false)}>
          {t('Antworten', 'Reply')}
        </button>
        <button type="button" onClick={() => antworten(true)}>
          {t('Allen antworten', 'Reply all')}
        </button>
        <button type="button" onClick={weiterleiten}>
          {t('Weiterleiten', 'Forward')}
        </button>
        <button type="button" onClick={loeschen}>
          {t('Löschen', 'Delete')}
        </button>
      </div>
      {nachricht.einladung && (
        <div className="mail-einladung">
          <strong>{t(...(EINLADUNG[nachricht.einladung.art] ?? EINLADUNG.anfrage))}</strong>{' '}
          {einladungBeantwortbar(nachricht.einladung) && (
            <>
              <button type="button" onClick={() => einladungBeantworten('annehmen')}>
                {t('Annehmen', 'Accept')}
              </button>
              <button type="button" onClick={() => einladungBeantworten('vorlaeufig')}>
                {t('Vorläufig', 'Tentative')}
              </button>
              <button type="button" onClick={() => einladungBeantworten('ablehnen')}>
                {t('Ablehnen', 'Decline')}
              </button>
            </>
          )}
          <button type="button" onClick={zumKalender}>
            {t('Im Kalender ansehen', 'View in calendar')}
          </button>
        </div>
      )}
      {nachricht.anhaenge.length > 0 && (
        <ul className="mail-anhaenge">
          {nachricht.anhaenge.map((a, i) => (
            <li key={i}>
              📎 {anhangName(a.name)} ({KB(a.groesse)}){' '}
              <button type="button" onClick={() => anhangSpeichern(i, a.name)}>
                {t('Anhang speichern', 'Save attachment')}
              </button>
            </li>
          ))}
        </ul>
      )}
      {gespeichert && (
        <p role="status">
          {t('Gespeichert: ', 'Saved: ')}
          {gespeichert}{' '}
          <button type="button" onClick={() => ordnerOeffnen(gespeichert.replace(/[/\\][^/\\]*$/, '') || '/')}>
            {t('Ordner öffnen', 'Open folder')}
          </button>
        </p>
      )}
      {nachricht.html ? <Nachrichtenrahmen key={nachricht.rahmen || nachricht.kennung} html={nachricht.html} rahmen={nachricht.rahmen} /> : <div className="mail-text" dangerouslySetInnerHTML={{ __html: textAlsHtml(nachricht.text) }} />}
    </article>
  );
}
