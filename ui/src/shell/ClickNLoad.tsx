// Links that a web page sent through Click'n'Load, offered to the moderator.
import { Dialog } from '../Dialog';
import { satz, text, textOderNull, texte } from '../lib/antwort';
import { t } from '../lib/sprache';

export interface CnlEmpfang {
  quelle: string;
  links: string[];
  dlc: string | null;
  passwoerter: string[];
}

/** The payload of `cnl-empfang`, whatever of it arrived. */
export function cnlEmpfangLesen(nutzlast: unknown): CnlEmpfang {
  const n = satz(nutzlast);
  return { quelle: text(n.quelle), links: texte(n.links), dlc: textOderNull(n.dlc), passwoerter: texte(n.passwoerter) };
}

export function ClickNLoad({ daten, verwerfen, uebernehmen }: { daten: CnlEmpfang; verwerfen: () => void; uebernehmen: () => void }) {
  const was = daten.dlc
    ? t('einen DLC-Container', 'a DLC container')
    : t(`${daten.links.length} Links`, `${daten.links.length} links`);
  const mitPasswort = daten.passwoerter.length ? t(' (mit Archiv-Passwort)', ' (with archive password)') : '';
  return (
    <Dialog titel="Click'n'Load">
      <p>
        <b>{daten.quelle}</b> {t(`möchte ${was} an das Programm senden`, `wants to send ${was} to the program`)}
        {mitPasswort}.
      </p>
      <p className="leise">{t('Die Herkunft meldet der Browser; sie ist nicht geprüft.', 'The origin is reported by the browser and not verified.')}</p>
      <p className="leise">
        {t(
          'Übernehmen öffnet den Hoster-Tab – geladen wird erst nach „Prüfen“ und „Herunterladen“.',
          'Accept opens the Hoster tab – nothing is downloaded until “Check” and “Download”.',
        )}
      </p>
      <div className="knoepfe">
        <button onClick={verwerfen}>{t('Verwerfen', 'Discard')}</button>
        <button className="haupt" onClick={uebernehmen}>
          {t('Übernehmen', 'Accept')}
        </button>
      </div>
    </Dialog>
  );
}
